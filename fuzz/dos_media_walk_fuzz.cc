// Arbitrary bytes as a file in a tree, walked as -a -s walks one: the
// file is read whole (as its line is made), then entered when a medium
// reads it, and so is every file found inside it, to any depth the layer
// allows. Every walk ends; a search for media yields what it yields run
// again; every file found opens, reads to the end its status gives, and
// closes; what is entered is never one of the media on the way down; and
// every directory and file is closed, and all memory the sources took is
// given back, when the layer starts afresh. The memory files inside may
// hold is the input's last byte times 4 KiB, so that most are read in
// order, through their pages, openings and places.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_host.h"
#include "dos/dos_state.h"
#include "dos/testing/dos_test_hooks.h"
#include "dos/testing/memory_host.h"

namespace {

void check(bool condition) {
  if (!condition) abort();
}

constexpr unsigned files = dos_attr_readonly | dos_attr_hidden | dos_attr_system |
                           dos_attr_archive;
constexpr unsigned media = files | dos_attr_directory | dos_find_media;

// Far more than the layer lets a walk go into files (dos_depth_max), so
// that a walk stopped here is a fault.
constexpr int depth_max = 64;

using found = std::vector<std::pair<std::string, unsigned char>>;

found search(const std::string &path, unsigned attributes) {
  found yielded;
  dos_find_record record;
  for (int r = dos_find_first(path.c_str(), attributes, &record); r == 0;
       r = dos_find_next(&record))
    yielded.emplace_back(record.name, record.attributes);
  return yielded;
}

// Reads the file at path to its end: what the status says it holds, or
// less when a read failed.
void read_whole(const std::string &path) {
  dos_stream *stream = dos_open_read(path.c_str());
  if (stream == nullptr) return;
  static char buffer[49152];
  int64_t read = 0;
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, stream)) > 0;) read += n;
  dos_file_info info{};
  if (dos_file_status(stream, &info) == 0 && !ferror(stream)) check(read == info.size);
  dos_close(stream);
}

void walk(const std::string &prefix, std::vector<dos_identity> *way, int depth) {
  check(depth < depth_max);
  if (prefix.size() + 3 > dos_path_max) return;
  const std::string all = prefix + "*.*";
  for (const auto &[name, attributes] : search(all, files)) read_whole(prefix + name);
  const found expected = search(all, media);
  dos_find_record record;
  size_t yielded = 0;
  for (int r = dos_find_first(all.c_str(), media, &record); r == 0;
       r = dos_find_next(&record), ++yielded) {
    check(yielded < expected.size());
    check(expected[yielded].first == record.name && expected[yielded].second == record.attributes);
    if (!(record.attributes & dos_attr_directory)) continue;
    dos_reach reach = dos_reach_own;
    dos_identity identity{};
    if (dos_find_subdirectory(&record, &reach, &identity) != 0) continue;
    // A file a medium reads but cannot is told, with a reason.
    if (reach == dos_reach_unread) {
      int why = dos_why_none;
      char text[128];
      dos_last_failure(&why, text, sizeof text);
      check(text[0] != '\0');
      continue;
    }
    if (reach != dos_reach_own) continue;
    bool on_the_way = false;
    for (const dos_identity &at : *way)
      on_the_way = on_the_way || (at.volume == identity.volume && at.node == identity.node);
    if (on_the_way) continue;
    way->push_back(identity);
    walk(prefix + record.name + "\\", way, depth + 1);
    way->pop_back();
  }
  check(yielded == expected.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static memory_volume tree;
  tree.root = memory_directory(
      "", {memory_file("in.bin", std::string(reinterpret_cast<const char *>(data), size)),
           memory_file("after.txt", "after")});
  tree.directories_open = tree.files_open = 0;
  dos_reset(&tree.base);
  dos_layer.held.most = size > 0 ? size_t{data[size - 1]} * 4096 : 0;
  dos_media_as_directories();
  std::vector<dos_identity> way;
  walk("C:\\", &way, 0);
  dos_reset();
  check(tree.directories_open == 0 && tree.files_open == 0 && dos_layer.held.taken == 0);
  return 0;
}
