// Arbitrary bytes mounted as a CD image: in any sector layout, whatever the
// volume descriptors and directory records say, the image is either
// declined, refused with a reason, or walked to the end through the
// medium's calls. Every directory is listed once and every file read
// whole; nothing reads past the image, no walk or read runs on without
// end, a file never yields more than its size and a failed read stays
// failed. Every entry has a host name and a DOS name of 1 to 12
// characters, and each of its further names finds it.

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "dos/dos_host.h"
#include "dos/search/dos_listing.h"
#include "dos/media/iso_medium.h"
#include "dos/testing/memory_host.h"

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

void read_file(const dos_medium &medium, dos_directory *directory, const dos_entry &entry) {
  dos_file *file = nullptr;
  if (medium.open_file(directory, entry, &file) != 0) return;
  static unsigned char buffer[65536];
  uint64_t total = 0;
  for (uint64_t calls = 0;; ++calls) {
    check(calls <= static_cast<uint64_t>(entry.size) / 777 + 4);  // each call ends or moves on
    const long n = file->calls->read(file, buffer, calls % 2 ? 777 : sizeof buffer);
    if (n < 0) {
      check_reason();
      check(file->calls->read(file, buffer, 1) == -1);
      check_reason();
      break;
    }
    if (n == 0) {
      check(total == static_cast<uint64_t>(entry.size));
      break;
    }
    total += static_cast<uint64_t>(n);
    check(total <= static_cast<uint64_t>(entry.size));
  }
  dos_file_info info;
  check(file->calls->status(file, &info) == 0 && info.size == entry.size);
  check(file->calls->close(file) == 0);
}

// Each directory once, by its first block, as a walk over a damaged disc
// must: one that comes back to a directory already seen stops there.
void walk(const dos_medium &medium, dos_directory *directory, std::set<uint64_t> *seen,
          size_t *files) {
  dos_listing listing;
  dos_listing_sink sink = dos_listing_sink_for(&listing);
  if (medium.read_directory(directory, &sink) != 0) return;
  dos_listing_index(&listing);
  for (const dos_listing_entry &stored : listing.entries) {
    const dos_entry entry = dos_listing_entry_of(listing, stored);
    check(!entry.host_name.empty() && !entry.dos_name.empty() && entry.dos_name.size() <= 12);
    check(dos_listing_lookup(listing, entry.dos_name) != nullptr);
    std::string_view others = entry.other_names;
    while (!others.empty()) {
      const size_t end = others.find('\0');
      check(end != std::string_view::npos && end > 0);
      check(dos_listing_lookup(listing, others.substr(0, end)) != nullptr);
      others.remove_prefix(end + 1);
    }
    if (entry.kind == dos_kind_directory) {
      if (!seen->insert(entry.key).second) continue;
      dos_directory *below = nullptr;
      if (medium.open_directory(directory, entry, &below) != 0) continue;
      walk(medium, below, seen, files);
      medium.close_directory(below);
    } else if (++*files <= 4096) {
      read_file(medium, directory, entry);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  dos_source *image = memory_source_make(std::string(reinterpret_cast<const char *>(data), size));
  dos_volume *volume = nullptr;
  dos_bid bid;
  if (iso_medium.probe_source(image, &volume, &bid) != dos_probe_accepted) {
    check(bid.result != dos_probe_refused || bid.sureness > dos_sure_none);
    image->calls->close(image);
    return 0;
  }
  const dos_medium &medium = *volume->medium;
  dos_directory *root = nullptr;
  check(medium.open_root(volume, &root) == 0);
  std::set<uint64_t> seen;
  size_t files = 0;
  walk(medium, root, &seen, &files);
  medium.close_directory(root);
  medium.close_volume(volume);
  image->calls->close(image);
  return 0;
}
