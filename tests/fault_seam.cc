// Linked into tarnix_faults, a test build of tarnix: -m X:=FILE also takes
// a tree in memory that FILE describes, with the failures no real disk
// gives on demand. Only this binary knows the medium; tarnix itself has
// none but its own.
//
// FILE's first line is "tarnix memory tree"; a line "current" puts the
// working directory at the tree's root; each other line is one file in
// the root, as NAME=VALUE fields separated by blanks:
//   name=b.txt bytes=abc stamp=946782240 fail=status
// stamp is seconds since the epoch (none: no stamp); fail is one of open,
// read (at once), status, close; size is the size the status gives, when
// not the bytes' (as for a file that changed while it was read).

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "dos/dos_host.h"
#include "dos/testing/dos_test_hooks.h"
#include "dos/testing/memory_host.h"

namespace {

const char described_first_line[] = "tarnix memory tree";

// One file's line: 0, or non-zero when a field is unknown.
int described_file(const std::string &line, memory_node *file) {
  std::istringstream fields(line);
  for (std::string field; fields >> field;) {
    const size_t equals = field.find('=');
    const std::string key = field.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : field.substr(equals + 1);
    if (key == "name") {
      file->name = value;
    } else if (key == "bytes") {
      file->bytes = value;
    } else if (key == "stamp") {
      file->stamp = dos_stamp{dos_stamp_calendar, std::strtoll(value.c_str(), nullptr, 10), {}};
    } else if (key == "fail" && value == "open") {
      file->fail_open = true;
    } else if (key == "fail" && value == "read") {
      file->fail_read_after = 0;
    } else if (key == "fail" && value == "status") {
      file->fail_status = true;
    } else if (key == "fail" && value == "close") {
      file->fail_close = true;
    } else if (key == "size") {
      file->status_size = std::strtoll(value.c_str(), nullptr, 10);
    } else {
      return -1;
    }
  }
  return file->name.empty() ? -1 : 0;
}

int described_open_path(const char *path, dos_volume **volume, char *why, size_t why_size) {
  std::error_code unreadable;
  if (!std::filesystem::is_regular_file(path, unreadable)) return dos_probe_declined;
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line) || line != described_first_line) return dos_probe_declined;
  auto *tree = new memory_volume;
  for (int number = 2; std::getline(in, line); ++number) {
    if (line == "current") {
      tree->current = 0;
      continue;
    }
    memory_node file;
    if (described_file(line, &file) != 0) {
      snprintf(why, why_size, "bad tree description at line %d", number);
      delete tree;
      return dos_probe_refused;
    }
    tree->root.children.push_back(file);
  }
  *volume = &tree->base;
  return dos_probe_accepted;
}

// The memory medium's calls, found through a description file.
dos_medium described_medium;

const bool registered = [] {
  described_medium = memory_medium;
  described_medium.open_path = described_open_path;
  return dos_register_medium(&described_medium) == 0;
}();

}  // namespace
