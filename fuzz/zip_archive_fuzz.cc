// Arbitrary bytes mounted as a ZIP archive: whatever the end record and
// central directory say, the archive is refused or its tree is walked and
// every file read. Nothing reads past the bytes, no read runs on without
// end, a file never yields more than its stated size, a failed read stays
// failed, and a file that goes back to a place reads from it the bytes it
// read there before. Every name is a host name (no NUL, neither "." nor
// ".."), a DOS name given is the host name as an 8.3 name upper-cased
// and no other entry's in its directory, every size one the layer can hold, and reading every file
// once reads no more of the archive than it holds: no two entries'
// bytes overlap.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_host.h"
#include "dos/testing/memory_host.h"
#include "dos/media/zip_medium.h"

namespace {

void check(bool condition) {
  if (!condition) abort();
}

// A read that failed said why, in the medium's words, as a listing tells.
void check_reason() {
  int why = dos_why_none;
  char text[128];
  check(dos_last_failure(&why, text, sizeof text) == 0 && why == dos_why_medium && text[0] != '\0');
}

struct collected {
  dos_entry_sink base;
  std::vector<dos_entry> entries;
  std::vector<std::string> names;
  std::vector<std::string> dos_names;  // the views given are the medium's only while it adds
};

// Whether reads now go back over bytes a file read before, which the
// count of what reading every file once takes leaves out.
bool going_back = false;

// The archive's bytes, counting what is read of them.
struct counted_source {
  dos_source base;
  dos_source *bytes;
  uint64_t read;
};

size_t counted_read_at(dos_source *source, uint64_t offset, void *buffer, size_t size) {
  auto *counted = reinterpret_cast<counted_source *>(source);
  const size_t got = counted->bytes->calls->read_at(counted->bytes, offset, buffer, size);
  if (!going_back) counted->read += got;
  return got;
}

const unsigned char *counted_view(dos_source *source, uint64_t offset, size_t size) {
  dos_source *bytes = reinterpret_cast<counted_source *>(source)->bytes;
  return bytes->calls->view(bytes, offset, size);
}

const dos_source_calls counted_calls = {.read_at = counted_read_at,
                                        .stamp = nullptr,
                                        .close = nullptr,
                                        .open_sibling = nullptr,
                                        .view = counted_view};

void reserve(dos_entry_sink *, size_t, size_t) {}
void add(dos_entry_sink *sink, const dos_entry &entry) {
  auto *into = reinterpret_cast<collected *>(sink);
  into->names.emplace_back(entry.host_name);
  into->dos_names.emplace_back(entry.dos_name);
  into->entries.push_back(entry);
}

// Reads the file whole, having asked it to keep places to go back to;
// then goes back, and on, and reads from each place it goes to the bytes
// read the first time.
void read_file(dos_file *file, int64_t size) {
  static std::vector<unsigned char> bytes;
  bytes.resize(static_cast<size_t>(size) + 1);
  uint64_t place = 1;
  check(file->calls->seek(file, 0, &place) != 0 || place == 0);
  int64_t total = 0;
  bool failed = false;
  for (uint64_t calls = 0;; ++calls) {
    check(calls <= static_cast<uint64_t>(size) + 2);
    const size_t want = calls % 2 ? 777 : 70000;
    const long n = file->calls->read(file, bytes.data() + total,
                                     std::min<size_t>(want, bytes.size() - static_cast<size_t>(total)));
    if (n < 0) {
      check_reason();
      check(file->calls->read(file, bytes.data(), 1) == -1);
      check_reason();
      failed = true;
      break;
    }
    if (n == 0) {
      check(total == size);
      break;
    }
    total += n;
    check(total <= size);
  }
  static unsigned char again[4096];
  going_back = true;
  for (const int64_t offset : {total / 2, int64_t{0}, total - 1, total / 3, size}) {
    if (offset < 0 || file->calls->seek(file, static_cast<uint64_t>(offset), &place) != 0) continue;
    check(place <= static_cast<uint64_t>(offset));
    // Up to a little past offset, every byte as it was, where it was read.
    for (uint64_t at = place; at < static_cast<uint64_t>(std::min(offset + 100, total));) {
      const long n = file->calls->read(file, again,
                                       std::min<uint64_t>(sizeof again, static_cast<uint64_t>(total) - at));
      check(n > 0 || failed);
      if (n <= 0) break;
      check(memcmp(again, bytes.data() + at, static_cast<size_t>(n)) == 0);
      at += static_cast<uint64_t>(n);
    }
  }
  going_back = false;
  check(file->calls->close(file) == 0);
}

// NAME or NAME.EXT, 1 to 8 and 1 to 3 bytes none of which is a NUL, a
// separator, a dot or a to z.
bool is_upper_short_name(const std::string &name) {
  const size_t dot = name.find('.');
  const size_t base = std::min(dot, name.size());
  if (base == 0 || base > 8) return false;
  if (dot != std::string::npos && (name.size() - dot - 1 == 0 || name.size() - dot - 1 > 3))
    return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (i != dot && (c == '\0' || c == '.' || c == '/' || c == '\\' || (c >= 'a' && c <= 'z')))
      return false;
  }
  return true;
}

void walk(dos_directory *directory, int depth) {
  check(depth < 70000);
  collected sink{{reserve, add}, {}, {}, {}};
  const dos_medium &medium = *directory->volume->medium;
  check(medium.read_directory(directory, &sink.base) == 0);
  for (size_t i = 0; i < sink.entries.size(); ++i) {
    dos_entry entry = sink.entries[i];
    entry.host_name = sink.names[i];
    check(!entry.host_name.empty() && entry.host_name != "." && entry.host_name != "..");
    check(entry.host_name.find('\0') == std::string_view::npos);
    const std::string &dos = sink.dos_names[i];
    entry.dos_name = dos;
    if (!dos.empty()) {
      check(is_upper_short_name(dos));
      check(dos.size() == entry.host_name.size());
      for (size_t at = 0; at < dos.size(); ++at)
        check(dos[at] == entry.host_name[at] ||
              (entry.host_name[at] >= 'a' && entry.host_name[at] <= 'z' &&
               dos[at] == entry.host_name[at] - 'a' + 'A'));
      check(std::count(sink.dos_names.begin(), sink.dos_names.end(), dos) == 1);
    }
    check(entry.size >= 0);
    if (entry.kind == dos_kind_directory) {
      dos_directory *inner = nullptr;
      check(medium.open_directory(directory, entry, &inner) == 0);
      walk(inner, depth + 1);
      medium.close_directory(inner);
      continue;
    }
    dos_file *file = nullptr;
    // Bounded: a stated size of gigabytes is read only where little is.
    if (medium.open_file(directory, entry, &file) != 0) continue;
    if (entry.size > (int64_t{1} << 24)) {
      check(file->calls->close(file) == 0);
      continue;
    }
    read_file(file, entry.size);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  dos_source *bytes = memory_source_make(std::string(reinterpret_cast<const char *>(data), size));
  counted_source source{{&counted_calls, bytes->size}, bytes, 0};
  dos_volume *volume = nullptr;
  dos_bid bid;
  if (zip_medium.probe_source(&source.base, &volume, &bid) != dos_probe_accepted) {
    bytes->calls->close(bytes);
    return 0;
  }
  source.read = 0;
  dos_directory *root = nullptr;
  check(zip_medium.open_root(volume, &root) == 0);
  walk(root, 0);
  check(source.read <= size);
  zip_medium.close_directory(root);
  zip_medium.close_volume(volume);
  bytes->calls->close(bytes);
  return 0;
}
