// Searching and opening DOS paths over a small real tree, built once: any
// path gives sorted, unique, valid short names, never hangs (the tree holds
// a FIFO and a link loop), and everything found opens as a regular file
// unless it is a link that leads nowhere; what does not open says why, and
// what opens is never standard output's file. A path's other readings
// (dos_listed_other) are few, distinct, differ from it only where it has a
// made name, and each file one names by another last component has a host
// name that makes that name; asking for them leaves the open of the path
// itself as it was.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <strings.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/names/dos_names.h"

namespace {

std::string tree;       // "C:\TMP\..." of the tree's root
std::string tree_host;  // and its host path, removed at exit

void remove_tree() {
  std::error_code ignored;
  std::filesystem::remove_all(tree_host, ignored);
}

void check(bool condition) {
  if (!condition) abort();
}

void put(const std::string &root, const std::string &name, const std::string &bytes) {
  std::ofstream(root + "/" + name, std::ios::binary) << bytes;
}

// The reason of the open that just failed: one of the layer's, in words.
int failure_why() {
  int why = dos_why_none;
  char text[128] = "";
  check(dos_last_failure(&why, text, sizeof text) == 0);
  check(((why >= dos_why_no_drive && why <= dos_why_host) || why == dos_why_not_directory) &&
        text[0] != '\0');
  return why;
}

// A stream dos_open_read gave: its status, and it is no file of the output.
void check_open(FILE *stream) {
  dos_file_info info;
  check(dos_file_status(stream, &info) == 0);
  bool is_output = true;
  check(dos_is_output(stream, &is_output) == 0 && !is_output);
}

bool valid_short(const std::string &s) {
  if (s.empty() || s.size() > 12) return false;
  size_t dot = s.find('.');
  return dot == std::string::npos ? s.size() <= 8 : dot >= 1 && dot <= 8 && s.size() - dot <= 4;
}

// strict: the search stays inside the tree, so all it finds is known.
void search(const std::string &spec, bool strict) {
  dos_find_record record;
  std::vector<std::string> names;
  for (int r = dos_find_first(spec.c_str(), 0x27, &record); r == 0; r = dos_find_next(&record)) {
    names.push_back(record.name);
    check(!strict || names.size() <= 16);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    check(valid_short(names[i]));
    if (i > 0) check(names[i - 1] < names[i]);
  }
  if (!strict) return;
  // What was found opens, through the directory part of the path as typed.
  std::string text = spec.substr(std::min(spec.find_first_not_of(' '), spec.size()));
  size_t cut = text.find_last_of("\\/");
  std::string directory = cut == std::string::npos
                              ? (text.size() >= 2 && text[1] == ':' ? text.substr(0, 2) : "")
                              : text.substr(0, cut + 1);
  for (const std::string &name : names) {
    FILE *stream = dos_open_read((directory + name).c_str());
    if (stream == nullptr) {
      check(name == "DANGLING" || name == "LOOP");
      check(failure_why() == (name == "DANGLING" ? dos_why_missing : dos_why_host));
      continue;
    }
    check_open(stream);
    check(dos_close(stream) == 0);
  }
}

// The components of a path as the layer takes them apart: after the drive,
// split at either separator, empty ones dropped.
std::vector<std::string> components_of(const std::string &path) {
  std::string text = path.substr(std::min(path.find_first_not_of(' '), path.size()));
  if (text.size() >= 2 && text[1] == ':') text.erase(0, 2);
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\\' && text[i] != '/') continue;
    if (i > start) parts.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  return parts;
}

// Every file of the tree holds its own path below the root: its host name
// is what follows the last '/'.
std::string host_name_in(FILE *stream) {
  char bytes[256];
  const size_t got = fread(bytes, 1, sizeof bytes, stream);
  const std::string text(bytes, got);
  return text.substr(text.rfind('/') + 1);
}

// A file's first bytes, or "" when it does not open.
std::string opened_bytes(const std::string &path) {
  FILE *stream = dos_open_read(path.c_str());
  if (stream == nullptr) return "";
  std::string text = host_name_in(stream);
  dos_close(stream);
  return text;
}

void other_readings(const std::string &path) {
  const std::string before = opened_bytes(path);
  const std::vector<std::string> typed = components_of(path);
  std::vector<std::string> others;
  char other[dos_path_max + dos_name_max + 1];
  for (int i = 0; dos_listed_other(path.c_str(), i, other, sizeof other) == 0; ++i) {
    check(i < dos_listed_others_max);
    check(other != path);
    for (const std::string &seen : others) check(seen != other);
    others.push_back(other);
    const std::vector<std::string> parts = components_of(other);
    check(parts.size() == typed.size());
    for (size_t at = 0; at < parts.size(); ++at)
      check(strcasecmp(parts[at].c_str(), typed[at].c_str()) == 0 ||
            typed[at].find('~') != std::string::npos);
    FILE *stream = dos_open_read(other);
    if (stream == nullptr) {
      failure_why();
      continue;
    }
    const std::string host = host_name_in(stream);
    dos_close(stream);
    const std::string &last = typed.back();
    check(strcasecmp(parts.back().c_str(), last.c_str()) == 0 || dos_host_makes(host, last) ||
          strcasecmp(host.c_str(), last.c_str()) == 0);
  }
  dos_listed_other(nullptr, 0, nullptr, 0);
  check(opened_bytes(path) == before);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  char root[] = "/tmp/tarnix-fuzz-XXXXXX";
  check(mkdtemp(root) != nullptr);
  std::string r = root;
  mkdir((r + "/sub").c_str(), 0700);
  mkdir((r + "/Mixed Case Dir").c_str(), 0700);
  // Names that make one made name (GAB5B9 and SAV; MYB909), in a directory
  // of their own, so that what a search finds at the root stays known.
  for (const char *name : {"/saves", "/saves/My Saved Games", "/saves/My Saved Games 79634"})
    mkdir((r + name).c_str(), 0700);
  for (const char *name : {"saves/Game save 1402.sav", "saves/Game save 2000.sav",
                           "saves/Game save 4804.sav", "saves/My Saved Games/Game save 2000.sav",
                           "saves/My Saved Games 79634/Game save 2000.sav"})
    put(r, name, name);
  for (const char *name : {"a.txt", "README.TXT", "readme.txt", "README~1.TXT", "longfilename.text",
                           ".hidden", "sub/x.dat", "Mixed Case Dir/file", "a\x01" "b", "\x80\xff"})
    put(r, name, name);
  mkfifo((r + "/fifo").c_str(), 0600);
  symlink("nowhere", (r + "/dangling").c_str());
  symlink("loop", (r + "/loop").c_str());
  symlink("sub", (r + "/dirlink").c_str());
  symlink("..", (r + "/sub/up").c_str());
  check(chdir(root) == 0);  // relative paths start in the tree
  tree = "C:" + r;
  tree_host = r;
  atexit(remove_tree);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path(reinterpret_cast<const char *>(data), size);
  path = path.substr(0, path.find('\0'));
  // Paths that may leave the tree are only searched: the host's own files
  // are not this target's to open.
  const std::string text = path.substr(std::min(path.find_first_not_of(' '), path.size()));
  const bool inside = path.find("..") == std::string::npos && !text.empty() &&
                      text[0] != '\\' && text[0] != '/' && !(text.size() >= 2 && text[1] == ':');
  search(tree + "\\" + path, inside);
  if (!inside) return 0;
  search(path, true);
  other_readings(path);
  FILE *stream = dos_open_read(path.c_str());  // must return at once, FIFO or not
  if (stream == nullptr) {
    failure_why();
    return 0;
  }
  check_open(stream);
  dos_close(stream);
  return 0;
}
