/*
 * Gives tests their temporary trees, files with known bytes and times, program runs and expected
 * text, so that what tarnix prints can be compared whole. A run started through run_tarnix or
 * run_on ends in run_program, which sends the child's output to files in a directory of its own,
 * waits for it, and hands back status and text. testing_windows() steers the rest: it picks the
 * binary, the drive letter and whether CR LF is turned into LF. The expected text is built from
 * small pieces, partly through the listing library's own writer, while check values are worked out
 * here bit by bit. The last functions look into Linux's /proc to see what running processes have
 * open.
 */
#include "test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "listing/listing_line.h"
#include "listing/listing_text.h"

std::string temp_tree_make() {
  // Upper case and digits only: among names alike but for case it is first
  // in byte order, so it keeps its name as its DOS name whatever else /tmp
  // holds. Drawn here rather than by mkdtemp, whose names are all of that
  // kind only once in some 26 tries, each a directory made and removed.
  static const char characters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // One engine for each thread, seeded once, so that threads share no state and need no lock.
  thread_local std::mt19937 engine{std::random_device{}()};
  // Both bounds are included: the array holds 36 characters and a NUL, so 37 - 2 = 35 is the index
  // of '9' and the NUL is never drawn.
  std::uniform_int_distribution<size_t> pick(0, sizeof characters - 2);
  for (;;) {
    std::string path = "/tmp/T";
    for (int i = 0; i < 6; ++i) path += characters[pick(engine)];
    // mkdir both tests and takes the name in one step, so two processes drawing the same name
    // cannot both get it. Only EEXIST draws again; another error would repeat for ever, so it
    // throws.
    if (mkdir(path.c_str(), 0700) == 0) return path;
    if (errno != EEXIST) throw std::runtime_error("mkdir " + path);
  }
}

// Does nothing when path is not there, and a failure to remove is not reported, so cleaning up
// does not fail a test. Symbolic links are removed, not followed.
void temp_tree_remove(const std::string &path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

// With letter 0 on the host, /tmp/TAB12CD gives C:\TMP\TAB12CD. The whole path is put in upper
// case, so it names the tree only as DOS sees it, not as the host does.
std::string temp_tree_dos_path(const std::string &path, char letter) {
  // Drive C: is / unless given; under wine the system's Z: is.
  if (letter == 0) letter = testing_windows() ? 'Z' : 'C';
  std::string dos = std::string(1, letter) + ":" + path;
  for (char &c : dos)
    if (c == '/') c = '\\';
  return upper(dos);
}

// Month counts from 1 and the seconds are 0: 1994, 3 becomes tm_year 94, tm_mon 2. timegm reads
// the fields as UTC, so the test process's own TZ has no effect.
time_t utc_time(int year, int month, int day, int hour, int minute) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  return timegm(&t);
}

// Makes missing parents too and accepts a directory already there; other failures throw.
void make_directory(const std::string &path) { std::filesystem::create_directories(path); }

// A file that cannot be opened reads as empty, with no error, so a caller that must tell the two
// apart has to check for itself.
std::string read_whole_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Makes the parent directories as needed and replaces what the file held.
void write_whole_file(const std::string &path, const std::string &bytes) {
  std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // Closed before the test of the stream, since buffered bytes may reach the disk, and fail to,
  // only here.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

// The time is set last because writing the bytes sets it to now.
void write_file(const std::string &path, const std::string &bytes, time_t modified) {
  write_whole_file(path, bytes);
  set_modified(path, modified);
}

// Sets access and modification time alike, to the whole second.
void set_modified(const std::string &path, time_t modified) {
  struct timespec times[2] = {{modified, 0}, {modified, 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("utimensat");
}

// ASCII letters only, whatever the locale; bytes from 0x80 up stay as they are.
std::string upper(std::string text) {
  for (char &c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The same seed gives the same bytes on every run, and a shorter result is the start of a longer
// one. The arithmetic is meant to wrap at 32 bits, so state must stay a uint32_t.
std::string pattern_bytes(const std::string &seed, size_t size) {
  // FNV-1a of the seed (offset basis and prime from its definition) starts
  // a linear congruential generator (the C standard's example constants);
  // each byte is from the state's high bits, which vary the most.
  uint32_t state = 2166136261u;
  // Taken as unsigned char, so that a byte from 0x80 up is not sign-extended into the high bits of
  // state.
  for (unsigned char c : seed) state = (state ^ c) * 16777619u;
  std::string bytes(size, '\0');
  for (char &b : bytes) {
    state = state * 1103515245u + 12345u;
    // The shift leaves 9 bits and the cast keeps the low 8 of them, bits 23 to 30 of state.
    b = static_cast<char>(state >> 23);
  }
  return bytes;
}

// Returns the exit status, or -1 when the pipe could not be made or the shell was ended by a
// signal. Output is appended to what *output already holds.
int run_shell(const std::string &command, std::string *output) {
  FILE *pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  size_t n;
  // Read to the end even when output is null, so that the command neither blocks on a full pipe
  // nor is stopped by a closed one.
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    if (output) output->append(buffer, n);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Nothing is special to the shell between single quotes but the quote itself, which is written by
// closing, adding an escaped quote and opening again: it's becomes 'it'\''s'. Empty text becomes
// '', still one argument.
std::string shell_quoted(const std::string &text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Both variables are needed: the platform alone, without a binary to run, leaves the tests on the
// host's build.
bool testing_windows() {
  const char *platform = getenv("TARNIX_TEST_PLATFORM");
  return platform != nullptr && strcmp(platform, "windows") == 0 &&
         getenv("TARNIX_TEST_BINARY") != nullptr;
}

const char *tarnix_binary() {
  return testing_windows() ? TARNIX_SOURCE_DIR "/scripts/wine-tarnix.sh" : TARNIX_BINARY;
}

std::string root_drive() { return testing_windows() ? "Z:" : "C:"; }

// /tmp/a becomes Z:\tmp\a under wine, its case kept, unlike in temp_tree_dos_path. On the host,
// and for a path that is empty or not absolute, the text comes back unchanged.
std::string shown(const std::string &host_path) {
  if (!testing_windows() || host_path.empty() || host_path[0] != '/') return host_path;
  std::string path = "Z:" + host_path;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// The child gets these two settings and not the test's own environment, so results do not hang on
// the caller's time zone or locale; run_program adds a few more under wine. tz must not be null.
run_result run_tarnix(const std::string &cwd, const std::vector<std::string> &args,
                      const char *tz, const char *stdout_path) {
  return run_program(tarnix_binary(), cwd, args, {std::string("TZ=") + tz, "LC_ALL=C"},
                     stdout_path);
}

// Runs tarnix with image mounted as a drive: letter D and image /x give -m D:=/x ahead of args. It
// goes through timeout, which ends a run after 20 seconds with status 124, so a hang fails one
// test and does not stop them all.
run_result run_on(const std::string &cwd, char letter, const std::string &image,
                  const std::vector<std::string> &args, const char *tz, const char *stdout_path) {
  std::vector<std::string> all = {"20", tarnix_binary(), "-m",
                                  std::string(1, letter) + ":=" + image};
  all.insert(all.end(), args.begin(), args.end());
  return run_program("/usr/bin/timeout", cwd, all, {std::string("TZ=") + tz}, stdout_path);
}

namespace {

// Under wine: what the stand-in and wine need besides the test's own
// settings.
void add_wine_environment(std::vector<std::string> *env) {
  for (const char *name : {"TARNIX_TEST_BINARY", "WINEPREFIX", "HOME", "PATH"}) {
    const char *value = getenv(name);
    // The = is part of what is compared, so that a longer name with the same start does not count
    // as given.
    const std::string prefix = std::string(name) + "=";
    const bool given = std::any_of(env->begin(), env->end(), [&](const std::string &setting) {
      return setting.compare(0, prefix.size(), prefix) == 0;
    });
    // A setting the test passed itself wins, and a variable not set here stays unset in the child
    // rather than becoming empty.
    if (value != nullptr && !given) env->push_back(prefix + value);
  }
}

// tarnix.exe's text with its CR LF line ends as LF: a line end without its
// CR fails the test.
std::string lf_line_ends(const std::string &text, const char *which) {
  std::string lf;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a CR right before an LF is dropped; one standing alone is kept, so that a comparison
    // still shows it.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    // Looks back in text, not in lf, where the CR has already been left out.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
      ADD_FAILURE() << which << " has a line end without CR at " << i << ": " << text;
    lf += text[i];
  }
  return lf;
}

}  // namespace

std::string read_listing(const std::string &path) {
  const std::string text = read_whole_file(path);
  return testing_windows() ? lf_line_ends(text, path.c_str()) : text;
}

// Runs binary in cwd with exactly env, plus wine's needs, and waits for it. Without stdout_path
// the output is returned in out; with it, out is empty and the caller reads the file. The
// descriptors in closed are closed in the child. Throws when the program cannot be started.
// Capturing in files rather than pipes lets the child write any amount to both streams with nobody
// reading meanwhile.
run_result run_program(const char *binary, const std::string &cwd,
                       const std::vector<std::string> &args, std::vector<std::string> env,
                       const char *stdout_path, const std::vector<int> &closed) {
  char capture[] = "/tmp/tarnix-capture-XXXXXX";
  if (mkdtemp(capture) == nullptr) throw std::runtime_error("mkdtemp");
  const std::string out_path = std::string(capture) + "/out";
  const std::string err_path = std::string(capture) + "/err";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, stdout_path ? stdout_path : out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // File actions run in the order added: closing comes after the opens, so that closed may name 0,
  // 1 or 2, and the change of directory comes last, so that a relative stdout_path is taken from
  // the test's directory, not from cwd.
  for (int fd : closed) posix_spawn_file_actions_addclose(&actions, fd);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  // True also when tarnix is an argument, as in run_on, where binary is timeout. Output of other
  // programs must not go through lf_line_ends, which would fail the test at their plain LF.
  const bool runs_tarnix =
      testing_windows() &&
      (strcmp(binary, tarnix_binary()) == 0 ||
       std::find(args.begin(), args.end(), std::string(tarnix_binary())) != args.end());
  // Has to come before envp is filled: adding to env may move its strings and leave the pointers
  // dangling.
  if (testing_windows()) add_wine_environment(&env);
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(binary));
  for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char *> envp;
  for (std::string &setting : env) envp.push_back(setting.data());
  envp.push_back(nullptr);

  pid_t pid;
  run_result result;
  if (posix_spawn(&pid, binary, &actions, nullptr, argv.data(), envp.data()) != 0)
    throw std::runtime_error("posix_spawn");
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // The files are read only after the child has ended, when all it wrote is in them.
  waitpid(pid, &status, 0);
  // -1 stands for a child ended by a signal, which no exit status can equal.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = stdout_path ? std::string() : read_whole_file(out_path);
  result.err = read_whole_file(err_path);
  if (runs_tarnix) {
    result.out = lf_line_ends(result.out, "standard output");
    result.err = lf_line_ends(result.err, "standard error");
  }
  temp_tree_remove(capture);
  return result;
}

#ifndef TARNIX_VERSION
#error "TARNIX_VERSION comes from the build: project() in CMakeLists.txt"
#endif

const std::string banner = "Tarnix version " TARNIX_VERSION " (c) the tarnix developers\n";
const std::string usage =
    "\nUsage: TARNIX  [drive:][path][filename]\nNote:  Wildcards are allowed.\n";

// A blank line parts a header from what is before it, so only the first on standard output goes
// without.
std::string header(const std::string &directory, bool first) {
  std::string text = first ? "" : "\n";
  return text.append("Directory of ").append(directory).append("\n\n");
}

std::string count_line(int files) {
  return "\n\t" + std::to_string(files) + " file(s) were tarnixed\n";
}

// What a run gives when mount, as in d:=/x, fails for reason: one message for the mount, then for
// each spec a header and a message, a count of 0 and status 1.
run_result unmounted_run(const std::string &mount, const std::string &reason,
                         const std::vector<std::string> &specs) {
  run_result run;
  run.err = "tarnix: -m " + mount + ": " + reason + "\n";
  // The drive is the first two characters of mount, in upper case: d:=/x gives drive D:.
  const std::string drive_reason =
      "drive " + upper(mount.substr(0, 2)) + " could not be mounted: " + reason;
  for (const std::string &spec : specs) {
    // A header names the directory: the text up to its last backslash, or
    // through it at the root.
    const size_t last = spec.rfind('\\');
    // D:\SUB\*.* has its last backslash at 6 and gives D:\SUB. D:\A.TXT has it at 2, where cutting
    // would leave D: alone, so three characters are kept: D:\.
    const std::string directory = spec.substr(0, last == 2 ? 3 : last);
    run.out += header(directory, run.out.empty());
    run.err += "tarnix: " + spec + ": " + drive_reason + "\n";
  }
  run.out += count_line(0);
  run.status = 1;
  return run;
}

std::string file_line(const std::string &name, const std::string &ext, size_t size,
                      const std::string &when, const std::string &check) {
  // The date, time and check value as shown, read back from a line that
  // holds them piece by piece; the line is then written as tarnix writes it.
  const std::string pieces = "X 0 " + when + " " + check;
  listing_file_fields fields;
  // The lengths are checked here because the copies below take the name and extension whole, with
  // their NUL. On failure the test is marked failed and goes on with an empty line.
  if (listing_line_parse(pieces.data(), pieces.size(), &fields) != 0 ||
      name.size() > listing_name_max || ext.size() > listing_extension_max) {
    ADD_FAILURE() << "no file line: " << name << " " << ext << " " << pieces;
    return "";
  }
  // Takes the place of the X, which with the size 0 only served to make the line parse.
  memcpy(fields.name, name.c_str(), name.size() + 1);
  memcpy(fields.extension, ext.c_str(), ext.size() + 1);
  fields.size = static_cast<int64_t>(size);
  char line[listing_file_line_max + 1];
  size_t length;
  listing_line_write(fields, line, &length);
  return std::string(line, length) + "\n";
}

// CRC-32 with the reflected polynomial, starting from all ones but without the usual inversion at
// the end: 123456789 gives 340BC6D9, the complement of the well-known CBF43926, and empty input
// gives FFFFFFFF. A bit at a time and without a table, so that it checks tarnix's value
// independently.
uint32_t crc32_bitwise(const std::string &bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

// Has the listing writer print the value and cuts it out of the line, so the format is not
// repeated here.
std::string printed_crc(const std::string &bytes) {
  // What follows the date and time of a line with this value.
  listing_file_fields fields{};
  fields.name[0] = 'X';
  fields.check_value = crc32_bitwise(bytes);
  char line[listing_file_line_max + 1];
  size_t length;
  listing_line_write(fields, line, &length);
  const std::string written(line, length);
  // The date and time left at zero are written as text_unknown_stamp, which marks where the value
  // begins; the - 1 leaves out the literal's NUL.
  const size_t after = written.find(text_unknown_stamp) + sizeof text_unknown_stamp - 1;
  return written.substr(written.find_first_not_of(' ', after));
}

// The name is split at the first dot and loses its spaces: my file.text becomes MY, four hex
// digits, ~1 and .TEX, and a.tar.gz has the extension TAR. With nothing after the dot, none is
// written.
std::string made_name(const std::string &host) {
  std::string base, ext;
  const size_t dot = host.find('.');
  for (char c : host.substr(0, dot))
    if (c != ' ') base += c;
  if (dot != std::string::npos)
    for (char c : host.substr(dot + 1))
      if (c != ' ') ext += c;
  char digits[8];
  // Hashed over the host name as it stands, spaces, case and extension included. The shift leaves
  // 16 bits, so there are always four digits.
  snprintf(digits, sizeof digits, "%04X", crc32_bitwise(host) >> 16);
  std::string name = upper(base.substr(0, 2)) + digits + "~1";
  return ext.empty() ? name : name + "." + upper(ext.substr(0, 3));
}

// Calls visit(process, descriptor, target) for every descriptor of every
// process that can be read, until it returns true; true when one did.
template <typename Visit>
static bool visit_descriptors(Visit visit) {
  DIR *proc = opendir("/proc");
  bool done = false;
  // Entries that are no process simply have no fd directory to open and are passed over, as are
  // processes of other users that may not be read.
  while (struct dirent *process = !done && proc ? readdir(proc) : nullptr) {
    const std::string fds = std::string("/proc/") + process->d_name + "/fd";
    DIR *dir = opendir(fds.c_str());
    while (struct dirent *fd = !done && dir ? readdir(dir) : nullptr) {
      char target[4096];
      // readlink adds no NUL, so the target is built from n; the entries . and .. are no links and
      // give -1.
      ssize_t n = readlink((fds + "/" + fd->d_name).c_str(), target, sizeof target - 1);
      if (n > 0) done = visit(std::string(process->d_name), std::string(fd->d_name),
                              std::string(target, n));
    }
    if (dir) closedir(dir);
  }
  if (proc) closedir(proc);
  return done;
}

// Waits until some process has path open at position or beyond, looking up to 5000 times with 1 ms
// between, and returns false after that. path is compared as text with the kernel's name for the
// file, so it must be absolute and free of symbolic links.
bool wait_for_read_position(const std::string &path, long position) {
  for (int tries = 0; tries < 5000; ++tries) {
    const bool reached = visit_descriptors(
        [&](const std::string &process, const std::string &fd, const std::string &target) {
          if (target != path) return false;
          // The first line of fdinfo is pos: and the offset. If the process has gone meanwhile,
          // nothing is read and key stays empty, which counts as not reached.
          std::ifstream info("/proc/" + process + "/fdinfo/" + fd);
          std::string key;
          long at = -1;
          info >> key >> at;
          return key == "pos:" && at >= position;
        });
    if (reached) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The most descriptors a single process holds on targets that start with prefix, 0 if there are
// none. It is a maximum, not a sum, so the test's own process, met again as /proc/self, is not
// counted double.
int descriptors_held(const std::string &prefix) {
  std::string current;
  int count = 0, most = 0;
  visit_descriptors([&](const std::string &process, const std::string &, const std::string &target) {
    // A process's descriptors are visited one after another, so a new name means the count starts
    // afresh.
    if (process != current) current = process, count = 0;
    if (target.compare(0, prefix.size(), prefix) == 0) most = std::max(most, ++count);
    // Never stops the walk, since a later process may hold more.
    return false;
  });
  return most;
}
