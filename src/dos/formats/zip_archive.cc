// The central directory of a ZIP archive, by PKWARE's format notes: the
// end of central directory record (signature PK\5\6, 22 bytes and a
// comment of up to 65535) is looked for from the end; a ZIP64 locator
// (PK\6\7, 20 bytes) just before it leads to the ZIP64 end record
// (PK\6\6), whose fields stand for those the end record marks 0xFFFF or
// 0xFFFFFFFF. Each central header (PK\1\2, 46 bytes, then name, extra
// field and comment) gives an entry; ZIP64 sizes and offsets are in its
// extra block 0x0001.

#include "dos/formats/zip_archive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "dos/dos_bytes.h"

namespace {

constexpr uint32_t zip_end_signature = 0x06054b50;
constexpr uint32_t zip64_locator_signature = 0x07064b50;
constexpr uint32_t zip64_end_signature = 0x06064b50;
constexpr uint32_t zip_central_signature = 0x02014b50;
constexpr uint32_t zip_local_signature = 0x04034b50;
constexpr size_t zip_end_size = 22;
constexpr size_t zip64_locator_size = 20;
constexpr size_t zip64_end_size = 56;
constexpr size_t zip_central_size = 46;
constexpr size_t zip_local_size = 30;
constexpr size_t zip_comment_max = 65535;

// The end record in the tail: the first whose comment reaches the
// source's end, since a comment may hold the signature too, even as its
// last bytes; else, for an archive with bytes after it, the last whose
// comment reaches no further. Its offset, or -1.
int64_t zip_find_end(dos_source *source) {
  if (source->size < zip_end_size) return -1;
  const uint64_t span = std::min<uint64_t>(source->size, zip_end_size + zip_comment_max);
  const uint64_t start = source->size - span;
  // Most archives have no comment and nothing before them: their end
  // record is their last bytes, and their directory ends where it begins.
  // An end record that a comment ends with says otherwise of its own.
  unsigned char last[zip_end_size];
  const uint64_t last_at = source->size - zip_end_size;
  if (dos_read_exact(source, last_at, last, sizeof last) == 0 &&
      dos_le32(last) == zip_end_signature && dos_le16(last + 20) == 0 &&
      uint64_t{dos_le32(last + 16)} + dos_le32(last + 12) == last_at)
    return static_cast<int64_t>(last_at);
  // In place when the source holds it in memory, else copied.
  std::unique_ptr<unsigned char[]> copy;
  const unsigned char *bytes =
      source->calls->view != nullptr ? source->calls->view(source, start, static_cast<size_t>(span))
                                     : nullptr;
  if (bytes == nullptr) {
    copy.reset(new unsigned char[static_cast<size_t>(span)]);
    if (dos_read_exact(source, start, copy.get(), static_cast<size_t>(span)) != 0) return -1;
    bytes = copy.get();
  }
  // Forward, keeping the first that reaches the end, whose comment holds
  // any later one, and the last that fits. Every file a search for media
  // meets is looked at so: memchr finds the signature's third byte, 0x05,
  // rare in text and no commoner than any other in other files.
  int64_t found = -1, reaching = -1;
  const size_t places = static_cast<size_t>(span) - zip_end_size + 1;
  for (size_t at = 2; at < places + 2;) {
    const auto *p = static_cast<const unsigned char *>(memchr(bytes + at, 0x05, places + 2 - at));
    if (p == nullptr) break;
    const size_t record = static_cast<size_t>(p - bytes) - 2;
    const size_t ends = record + zip_end_size + dos_le16(bytes + record + 20);
    if (dos_le32(bytes + record) == zip_end_signature && ends <= span) {
      found = static_cast<int64_t>(start + record);
      if (ends == span && reaching < 0) reaching = found;
    }
    at = record + 3;
  }
  return reaching >= 0 ? reaching : found;
}

// The ZIP64 extra block's values for the fields the header marks as too
// large, in their order: size, compressed size, local header offset.
void zip_apply_zip64(const unsigned char *extra, size_t size, zip_entry *entry) {
  size_t at = 0;
  while (at + 4 <= size) {
    const uint16_t id = dos_le16(extra + at), length = dos_le16(extra + at + 2);
    at += 4;
    if (length > size - at) return;
    if (id == 0x0001) {
      const unsigned char *p = extra + at, *end = p + length;
      auto take = [&](uint64_t *field) {
        if (end - p < 8) return;
        *field = dos_le64(p);
        p += 8;
      };
      if (entry->size == 0xFFFFFFFFu) take(&entry->size);
      if (entry->compressed == 0xFFFFFFFFu) take(&entry->compressed);
      if (entry->local == 0xFFFFFFFFu) take(&entry->local);
      return;
    }
    at += length;
  }
}

// The ZIP64 end record read into record (its first 56 bytes) and where it
// is: at the offset the locator gives, its extensible data sector (of any
// size) between it and the locator; or, for an archive after a program,
// which moves that offset, just before the locator with no sector. 0, or
// -1 when neither holds one.
int zip_find_zip64_end(dos_source *source, uint64_t stated, uint64_t locator_at,
                       unsigned char record[zip64_end_size], uint64_t *record_at) {
  // The size field counts the record after its first 12 bytes.
  auto fits = [&](uint64_t at) {
    if (at > locator_at || locator_at - at < zip64_end_size ||
        dos_read_exact(source, at, record, zip64_end_size) != 0 ||
        dos_le32(record) != zip64_end_signature)
      return false;
    const uint64_t size = dos_le64(record + 4);
    return size >= zip64_end_size - 12 && size <= locator_at - at - 12;
  };
  for (const uint64_t at : {stated, locator_at - std::min<uint64_t>(locator_at, zip64_end_size)}) {
    if (!fits(at)) continue;
    *record_at = at;
    return 0;
  }
  return -1;
}

int zip_refuse(char *why, size_t why_size, const char *reason) {
  snprintf(why, why_size, "%s", reason);
  return zip_archive_refused;
}

// Marks the entries whose bytes another's hold (zip_entry::overlapped), as
// a zip bomb of overlapping entries is told: in the order of their local
// headers (of one place, the first in the directory first), each entry
// keeps the bytes from its header to the end of its data, which is at
// least 30 bytes of header and its data on; one that begins inside bytes
// kept before it, or runs into the directory, is overlapped. Each kept
// entry's limit is where the next kept entry begins, for the local header
// to be checked against when it is read.
void zip_mark_overlaps(std::vector<zip_entry> *entries, uint64_t central_at) {
  std::vector<uint32_t> order(entries->size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return (*entries)[a].local < (*entries)[b].local; });
  uint64_t kept_end = 0;
  zip_entry *kept = nullptr;
  for (const uint32_t i : order) {
    zip_entry &entry = (*entries)[i];
    const uint64_t header_end =
        entry.local > UINT64_MAX - zip_local_size ? UINT64_MAX : entry.local + zip_local_size;
    const uint64_t least = entry.compressed > UINT64_MAX - header_end
                               ? UINT64_MAX
                               : header_end + entry.compressed;
    entry.overlapped = entry.local < kept_end || least > central_at;
    if (entry.overlapped) continue;
    if (kept != nullptr) kept->limit = entry.local;
    kept = &entry;
    kept_end = least;
  }
  if (kept != nullptr) kept->limit = central_at;
}

// The central directory as it is read: a window of it, refilled as the
// entries are taken, so that what is held stays small however large the
// directory says it is.
struct zip_window {
  dos_source *source;
  uint64_t next;  // the first byte of the directory not yet held
  uint64_t end;   // the directory's end
  std::vector<unsigned char> held;
  size_t at;  // the first byte held not yet taken
};

// Read at once: large enough that a large directory takes few reads, and
// more than the largest central header (46 bytes and three fields of up
// to 65535).
constexpr size_t zip_window_piece = size_t{256} << 10;

// The next size bytes, held: null when the directory or the source ends
// first.
const unsigned char *zip_window_take(zip_window *window, size_t size) {
  const size_t have = window->held.size() - window->at;
  if (have < size) {
    if (size - have > window->end - window->next) return nullptr;
    window->held.erase(window->held.begin(),
                       window->held.begin() + static_cast<std::ptrdiff_t>(window->at));
    window->at = 0;
    const size_t more = static_cast<size_t>(
        std::min<uint64_t>(std::max(size - have, zip_window_piece), window->end - window->next));
    window->held.resize(have + more);
    if (dos_read_exact(window->source, window->next, window->held.data() + have, more) != 0)
      return nullptr;
    window->next += more;
  }
  return window->held.data() + window->at;
}

// Reads count central headers from the size bytes at central_at, each
// local header's offset moved by shift, into archive.
int zip_read_entries(dos_source *source, uint64_t central_at, uint64_t size, uint64_t count,
                     uint64_t shift, zip_archive *archive, char *why, size_t why_size) {
  const char *damaged = "damaged archive (central directory)";
  if (count > size / zip_central_size) return zip_refuse(why, why_size, damaged);
  // What the table takes: an entry each, and the names beyond.
  char too_large[96];
  snprintf(too_large, sizeof too_large, "central directory too large (its entries take over %zu MiB)",
           archive->table_max >> 20);
  if (count > archive->table_max / sizeof(zip_entry)) return zip_refuse(why, why_size, too_large);
  uint64_t table = count * sizeof(zip_entry);
  archive->entries.reserve(static_cast<size_t>(count));
  zip_window window{source, central_at, central_at + size, {}, 0};
  for (uint64_t i = 0; i < count; ++i) {
    const unsigned char *p = zip_window_take(&window, zip_central_size);
    if (p == nullptr || dos_le32(p) != zip_central_signature)
      return zip_refuse(why, why_size, damaged);
    const size_t name_size = dos_le16(p + 28), extra_size = dos_le16(p + 30),
                 comment_size = dos_le16(p + 32);
    const size_t whole = zip_central_size + name_size + extra_size + comment_size;
    p = zip_window_take(&window, whole);
    if (p == nullptr) return zip_refuse(why, why_size, damaged);
    table += name_size;
    if (table > archive->table_max) return zip_refuse(why, why_size, too_large);
    zip_entry entry{};
    entry.made_by = dos_le16(p + 4);
    entry.flags = dos_le16(p + 8);
    entry.method = dos_le16(p + 10);
    entry.time = dos_le16(p + 12);
    entry.date = dos_le16(p + 14);
    entry.crc = dos_le32(p + 16);
    entry.compressed = dos_le32(p + 20);
    entry.size = dos_le32(p + 24);
    entry.external = dos_le32(p + 38);
    entry.local = dos_le32(p + 42);
    entry.name.assign(reinterpret_cast<const char *>(p + zip_central_size), name_size);
    zip_apply_zip64(p + zip_central_size + name_size, extra_size, &entry);
    // Sizes are signed to the layer; none this large can be true.
    if (entry.size > static_cast<uint64_t>(INT64_MAX))
      return zip_refuse(why, why_size, "damaged archive (an entry's size is 2^63 bytes or more)");
    if (dos_le16(p + 34) != 0 && dos_le16(p + 34) != 0xFFFF)
      return zip_refuse(why, why_size, "spanned or split archive");
    entry.local += shift;
    archive->entries.push_back(std::move(entry));
    window.at += whole;
  }
  zip_mark_overlaps(&archive->entries, central_at);
  return zip_archive_read_ok;
}

int zip_read(dos_source *source, zip_archive *archive, char *why, size_t why_size) {
  const int64_t end_at = zip_find_end(source);
  if (end_at < 0) return zip_archive_not_zip;
  unsigned char end[zip_end_size];
  if (dos_read_exact(source, static_cast<uint64_t>(end_at), end, sizeof end) != 0)
    return zip_archive_not_zip;
  uint32_t disk = dos_le16(end + 4), central_disk = dos_le16(end + 6);
  uint64_t on_disk = dos_le16(end + 8), count = dos_le16(end + 10);
  uint64_t central_size = dos_le32(end + 12), central_offset = dos_le32(end + 16);
  // Where the directory is found: just before the end record, or before
  // the ZIP64 records.
  uint64_t directory_end = static_cast<uint64_t>(end_at);

  unsigned char locator[zip64_locator_size];
  if (static_cast<uint64_t>(end_at) >= zip64_locator_size &&
      dos_read_exact(source, static_cast<uint64_t>(end_at) - zip64_locator_size, locator,
                     sizeof locator) == 0 &&
      dos_le32(locator) == zip64_locator_signature) {
    if (dos_le32(locator + 16) > 1) return zip_refuse(why, why_size, "spanned or split archive");
    const uint64_t locator_at = static_cast<uint64_t>(end_at) - zip64_locator_size;
    uint64_t record_at = 0;
    unsigned char record[zip64_end_size];
    if (zip_find_zip64_end(source, dos_le64(locator + 8), locator_at, record, &record_at) != 0)
      return zip_refuse(why, why_size, "damaged archive (ZIP64 end record)");
    disk = dos_le32(record + 16);
    central_disk = dos_le32(record + 20);
    on_disk = dos_le64(record + 24);
    count = dos_le64(record + 32);
    central_size = dos_le64(record + 40);
    central_offset = dos_le64(record + 48);
    directory_end = record_at;
  }
  if (disk != 0 || central_disk != 0 || on_disk != count)
    return zip_refuse(why, why_size, "spanned or split archive");
  if (central_size > directory_end)
    return zip_refuse(why, why_size, "damaged archive (central directory)");
  // A program before the archive moves every offset by its length.
  const uint64_t central_at = directory_end - central_size;
  if (central_offset > central_at)
    return zip_refuse(why, why_size, "damaged archive (central directory)");
  const uint64_t shift = central_at - central_offset;

  return zip_read_entries(source, central_at, central_size, count, shift, archive, why, why_size);
}

}  // namespace

int zip_archive_read(dos_source *source, zip_archive *archive, char *why, size_t why_size) {
  archive->source = source;
  archive->entries.clear();
  const int read = zip_read(source, archive, why, why_size);
  if (read != zip_archive_read_ok) {
    archive->entries.clear();
    archive->entries.shrink_to_fit();
  }
  return read;
}

int zip_archive_data_at(dos_source *source, const zip_entry &entry, uint64_t *offset) {
  unsigned char local[zip_local_size];
  if (dos_read_exact(source, entry.local, local, sizeof local) != 0 ||
      dos_le32(local) != zip_local_signature)
    return zip_data_missing;
  const uint64_t data = entry.local + zip_local_size + dos_le16(local + 26) + dos_le16(local + 28);
  if (data > source->size || entry.compressed > source->size - data) return zip_data_past_end;
  if (data + entry.compressed > entry.limit) return zip_data_overlapped;
  *offset = data;
  return zip_data_found;
}
