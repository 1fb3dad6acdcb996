// Arbitrary bytes mounted as a disk image (a FAT volume, else an ISO 9660
// one) and walked as -s walks a tree,
// through the program's own calls: searches for directories nested below
// one another yield what they yield run alone, no directory is entered
// twice in one walk however its entries are damaged (so every walk ends),
// a directory entered has the identity its entry gave, and what a search
// finds as a file opens.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_host.h"
#include "dos/drives/dos_mount.h"
#include "dos/testing/dos_test_hooks.h"
#include "dos/testing/memory_host.h"

namespace {

void check(bool condition) {
  if (!condition) abort();
}

constexpr unsigned files = dos_attr_readonly | dos_attr_hidden | dos_attr_system |
                           dos_attr_archive;
constexpr unsigned directories = files | dos_attr_directory;

using seen_set = std::set<std::pair<uint64_t, uint64_t>>;

// What a search yields run alone: names and attributes; the identity of
// the directory it looks in, when it yields anything; and in *readable
// whether that directory could be read.
std::vector<std::pair<std::string, unsigned char>> alone(const std::string &spec,
                                                         dos_identity *searched, bool *readable) {
  std::vector<std::pair<std::string, unsigned char>> found;
  dos_find_record record;
  int r = dos_find_first(spec.c_str(), directories, &record);
  *readable = r != dos_find_unreadable;
  if (r == 0) check(dos_find_searched_identity(&record, searched) == 0);
  for (; r == 0; r = dos_find_next(&record)) found.emplace_back(record.name, record.attributes);
  return found;
}

// The directory at prefix, whose identity is given, as -s walks it: its
// first search starts while the search that found it is under way, so it
// is the directory found that is searched. Each directory that can be
// read is walked once at most.
void walk(const std::string &prefix, const dos_identity &identity, seen_set *entered) {
  if (prefix.size() + 3 > dos_path_max) return;
  const std::string spec = prefix + "*.*";
  dos_identity searched = identity;
  bool readable = false;
  const auto expected = alone(spec, &searched, &readable);
  if (!readable) return;
  check(entered->insert({identity.volume, identity.node}).second);
  check(searched.volume == identity.volume && searched.node == identity.node);
  dos_find_record record;
  size_t yielded = 0;
  for (int r = dos_find_first(spec.c_str(), directories, &record); r == 0;
       r = dos_find_next(&record), ++yielded) {
    check(yielded < expected.size());
    check(expected[yielded].first == record.name);
    check(expected[yielded].second == record.attributes);
    const size_t length = strlen(record.name);
    check(length >= 1 && length <= 12);
    if (!(record.attributes & dos_attr_directory)) {
      FILE *stream = dos_open_read((prefix + record.name).c_str());
      check(stream != nullptr);
      dos_file_info info;
      check(dos_file_status(stream, &info) == 0 && info.size >= 0);
      dos_close(stream);
      continue;
    }
    dos_reach reach = dos_reach_own;
    dos_identity identity{};
    check(dos_find_subdirectory(&record, &reach, &identity) == 0);
    check(reach != dos_reach_link);  // neither kind of volume holds one
    if (reach == dos_reach_again) continue;
    walk(prefix + record.name + "\\", identity, entered);
  }
  check(yielded == expected.size());
}

// The volume the bytes hold, as the mount pipeline finds it, or null.
dos_volume *mounted(const std::string &bytes) {
  dos_volume *volume = nullptr;
  char why[160];
  return dos_mount_source(memory_source_make(bytes), 0, &volume, why, sizeof why) == 0 ? volume
                                                                                       : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  dos_volume *volume = mounted(std::string(reinterpret_cast<const char *>(data), size));
  if (volume == nullptr) return 0;
  dos_reset();
  check(dos_mount_volume('A', volume) == 0);
  seen_set entered;
  dos_find_record record;
  if (dos_find_first("A:\\*.*", directories, &record) == 0) {
    dos_identity root{};
    check(dos_find_searched_identity(&record, &root) == 0);
    walk("A:\\", root, &entered);
  }
  dos_reset();
  dos_volume_close(volume);
  return 0;
}
