// What the tests share: temporary directory trees, files and their bytes,
// running the built binaries and shell commands, and the texts a listing
// is expected to hold. FAT images are in fat_images.h.
#ifndef TARNIX_TESTS_TEST_SUPPORT_H_
#define TARNIX_TESTS_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// A fresh directory under /tmp whose name is already a DOS short name in
// upper case (T and six random characters), so its DOS name is known.
// Removed, with everything below it, by temp_tree_remove.
std::string temp_tree_make();
void temp_tree_remove(const std::string &path);

// The DOS name tests expect for a directory made by temp_tree_make, on
// drive letter: by default the drive / is for the binary the end-to-end
// tests run (C:, or Z: under wine).
std::string temp_tree_dos_path(const std::string &path, char letter = 0);

// Tests that each have a fresh tree, root, named dos_root in DOS's terms.
class TreeTest : public testing::Test {
 protected:
  void SetUp() override {
    root = temp_tree_make();
    dos_root = temp_tree_dos_path(root);
  }
  void TearDown() override { temp_tree_remove(root); }
  std::string root, dos_root;
};

// Seconds since the epoch of a UTC date and time.
time_t utc_time(int year, int month, int day, int hour, int minute);

// The whole of a file, or "" when it cannot be read.
std::string read_whole_file(const std::string &path);

// A listing the binary tested wrote to a file, with LF line ends: under
// wine each of its lines must end with CR LF (the test fails if one does
// not), and is given back with LF alone.
std::string read_listing(const std::string &path);

// Writes bytes as the whole of path, creating directories on the way.
void write_whole_file(const std::string &path, const std::string &bytes);

// The same, and sets its modification time.
void write_file(const std::string &path, const std::string &bytes, time_t modified);
void make_directory(const std::string &path);
void set_modified(const std::string &path, time_t modified);

// path with a to z upper-cased, as tarnix shows what was typed.
std::string upper(std::string text);

// size bytes that depend on seed: different seeds give different bytes,
// so a value printed for the wrong file shows.
std::string pattern_bytes(const std::string &seed, size_t size);

struct run_result {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when the program did not exit
};

// The tarnix the end-to-end tests run: the build's own, or with
// TARNIX_TEST_BINARY naming tarnix.exe and TARNIX_TEST_PLATFORM=windows,
// scripts/wine-tarnix.sh, which runs it under wine with the host paths it
// is given as Windows names them (Z:\TMP\... for /tmp/...). Its output
// must then end every line with CR LF, and run_program gives it back with
// LF alone, so that every expected text holds on both.
const char *tarnix_binary();
bool testing_windows();

// For what wine cannot show (the fault-injecting build, FIFOs, strace,
// descriptors and limits of the process): skips the test there, saying why.
#define SKIP_UNDER_WINE(why) \
  do {                       \
    if (testing_windows()) GTEST_SKIP() << "not under wine: " << why; \
  } while (0)

// TARNIX_ADDRESS_SANITIZER in builds with AddressSanitizer, whose shadow
// memory no address-space limit of a test can hold.
#if defined(__SANITIZE_ADDRESS__)
#define TARNIX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNIX_ADDRESS_SANITIZER 1
#endif
#endif

// The drive that is the host's root for the binary tested, "C:" (or
// wine's "Z:"); and a host path as that binary names it in its messages
// (Z:\tmp\X for /tmp/X under wine).
std::string root_drive();
std::string shown(const std::string &host_path);

// Runs the tarnix binary in directory cwd with arguments args and TZ set
// to tz, standard input from /dev/null. stdout_path, when given, is where
// standard output goes instead of being captured.
run_result run_tarnix(const std::string &cwd, const std::vector<std::string> &args,
                      const char *tz = "UTC0", const char *stdout_path = nullptr);

// tarnix in cwd with drive letter made image (-m X:=IMAGE) before args,
// under a time limit of 20 seconds, so that a hang fails the test rather
// than stalls the run; TZ set to tz and nothing else in the environment.
run_result run_on(const std::string &cwd, char letter, const std::string &image,
                  const std::vector<std::string> &args, const char *tz = "UTC0",
                  const char *stdout_path = nullptr);

// The same for any binary, with the environment given whole; the
// descriptors among 0, 1 and 2 in closed are closed when it starts (a
// closed output captures nothing).
run_result run_program(const char *binary, const std::string &cwd,
                       const std::vector<std::string> &args, std::vector<std::string> env,
                       const char *stdout_path = nullptr, const std::vector<int> &closed = {});

// Runs command with /bin/sh, its standard error joined to its standard
// output, which goes to output when given: its exit status, 0 on success.
int run_shell(const std::string &command, std::string *output = nullptr);

// text as one word for the shell.
std::string shell_quoted(const std::string &text);

// The banner, with the version the build gives, and the usage text.
extern const std::string banner;
extern const std::string usage;

// A header line and the blank line after it; every header but the first
// has a blank line before it.
std::string header(const std::string &directory, bool first = true);

// The closing line with its count.
std::string count_line(int files);

// What tarnix writes after its banner when the -m value mount, as its
// message shows it ("A:=" + shown(IMAGE)), could not be mounted for
// reason, and specs ("X:\DIR\NAME", each on that drive) are all it is
// asked to list: on standard output each one's header, then a count of 0;
// on standard error the -m value's one message, then a line for each
// saying why; and status 1.
run_result unmounted_run(const std::string &mount, const std::string &reason,
                         const std::vector<std::string> &specs);

// A file's line: name and extension (as NAME and EXT, no dot), size, the
// date and time as shown ("03-05-94   2:07p") and the check value as
// shown ("HHHH   LLLL").
std::string file_line(const std::string &name, const std::string &ext, size_t size,
                      const std::string &when, const std::string &check);

// The check value of bytes, one bit at a time from its definition: the
// reflected CRC-32 register, started at all ones, without the final XOR.
uint32_t crc32_bitwise(const std::string &bytes);

// The same as tarnix prints it: "HHHH   LLLL".
std::string printed_crc(const std::string &bytes);

// The short name tarnix makes for a host name of letters, digits, blanks
// and at most one dot, alone in its directory and not 8.3 already: its
// first two letters or digits, the high half of its check value in hex,
// ~1 and the first three of its extension, upper-cased.
std::string made_name(const std::string &host);

// True once some process holds path open with its read position at least
// position; false after a few seconds without.
bool wait_for_read_position(const std::string &path, long position);

// The most descriptors any one process holds open, at this moment, on
// files whose paths start with prefix.
int descriptors_held(const std::string &prefix);

#endif  // TARNIX_TESTS_TEST_SUPPORT_H_
