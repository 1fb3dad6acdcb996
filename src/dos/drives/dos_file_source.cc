// A file on another drive as a byte source, read through that drive's own
// medium: held in memory while the layer's budget has room for it (one
// copy for every source of the file), else read in order, since a packed
// file cannot be read from the middle: by pages of what was read lately,
// and through two openings of the file, each going on from where it
// stands when that is near, else from the nearest place its medium keeps
// (or, keeping none, its start), so that reads that come and go between
// two parts of the file go on in order in each. Nothing is written
// anywhere.

#include "dos/drives/dos_file_source.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "dos/dos_failure.h"
#include "dos/dos_state.h"
#include "dos/search/dos_listing.h"
#include "dos/search/dos_walk.h"

namespace {

// A file read in order: what a read of a file the medium reads anywhere
// takes too.
struct dos_cursor {
  dos_file *file;
  uint64_t position;  // of the file's next byte
  bool failed;
  uint64_t used;  // when it last read, for going on with the least recent
};

// Bytes read lately, at start.
struct dos_page {
  uint64_t start;
  size_t size;  // short only at the file's end or where a read failed
  uint64_t used;
  std::unique_ptr<unsigned char[]> bytes;
};

// The pages of a file read in order (of the budget, dos_held_max, when it
// has room): a read a little way back or at a place read lately is
// served from them.
constexpr size_t dos_page_size = 65536;
constexpr size_t dos_pages_most = 16;
// Openings of a file read in order, and how far behind a read one reads
// on to it rather than go to a kept place; the second opening takes of
// the budget what one opening of a packed file may hold, at most libbz2's
// state for 900 kB blocks (3.6 MB).
constexpr size_t dos_cursors_most = 2;
constexpr uint64_t dos_cursor_near = uint64_t{4} << 20;
constexpr size_t dos_cursor_bytes = size_t{4} << 20;

// A file on another drive, as the source the layer's media read.
struct dos_file_source : dos_source {
  const dos_drive *drive;  // and path: for the files beside it
  dos_path path;
  dos_directory *directory;  // for opening the file again
  // cppcheck-suppress unusedStructMember
  std::string host_name;
  dos_entry entry;  // its host_name views host_name
  bool anywhere;  // its medium reads it at any place: through the first opening
  std::vector<dos_cursor> cursors;  // none once held whole; the first as opened
  std::vector<dos_page> pages;
  uint64_t clock;
  size_t taken;  // of the budget, for pages and openings past the first
  std::shared_ptr<const unsigned char[]> held;  // size bytes; null while read in order
  uint64_t held_token;  // set with held, and different for every copy the run holds
};

dos_file_source *dos_file_source_of(dos_source *source) {
  return static_cast<dos_file_source *>(source);
}

// Reads up to size bytes of the file open at cursor, as many as it gives:
// short only at its end or when it fails.
size_t dos_file_source_take(dos_cursor *cursor, unsigned char *buffer, size_t size) {
  size_t done = 0;
  while (done < size && !cursor->failed) {
    const long n = cursor->file->calls->read(cursor->file, buffer + done, size - done);
    if (n < 0) cursor->failed = true;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  cursor->position += done;
  return done;
}

// Opens the file again at cursor (keeping places from the start, where
// its medium keeps them): 0, or non-zero when it does not open.
int dos_file_source_reopen(dos_file_source *source, dos_cursor *cursor) {
  if (cursor->file != nullptr) cursor->file->calls->close(cursor->file);
  cursor->file = nullptr;
  cursor->position = 0;
  cursor->failed = true;
  const dos_medium &medium = *source->directory->volume->medium;
  dos_file *file = nullptr;
  if (medium.open_file(source->directory, source->entry, &file) != 0) return -1;
  cursor->file = file;
  uint64_t place = 0;
  cursor->failed = file->calls->seek != nullptr && file->calls->seek(file, 0, &place) != 0;
  return cursor->failed ? -1 : 0;
}

// The opening to read on from at offset: one near behind it; or, while
// the budget has room, one more; or the least recent.
dos_cursor *dos_file_source_cursor(dos_file_source *source, uint64_t offset) {
  dos_cursor *near = nullptr, *least = nullptr;
  for (dos_cursor &cursor : source->cursors) {
    if (!cursor.failed && cursor.position <= offset && offset - cursor.position <= dos_cursor_near &&
        (near == nullptr || cursor.position > near->position))
      near = &cursor;
    if (least == nullptr || cursor.used < least->used) least = &cursor;
  }
  if (near != nullptr) return near;
  if (source->cursors.size() < dos_cursors_most && dos_held_take(dos_cursor_bytes)) {
    dos_cursor cursor{nullptr, 0, true, 0};
    if (dos_file_source_reopen(source, &cursor) == 0) {
      source->taken += dos_cursor_bytes;
      source->cursors.push_back(cursor);
      return &source->cursors.back();
    }
    if (cursor.file != nullptr) cursor.file->calls->close(cursor.file);
    dos_held_give(dos_cursor_bytes);
  }
  return least;
}

// Reads up to size bytes at offset through an opening: from its place
// kept nearest before offset, or read on to it, or opened afresh to go
// back.
size_t dos_file_source_read_in_order(dos_file_source *source, uint64_t offset,
                                     unsigned char *buffer, size_t size) {
  dos_cursor *cursor = dos_file_source_cursor(source, offset);
  cursor->used = ++source->clock;
  dos_file *file = cursor->file;
  uint64_t place = 0;
  if (file != nullptr && offset != cursor->position && file->calls->seek != nullptr &&
      file->calls->seek(file, offset, &place) == 0) {
    cursor->position = place;
    cursor->failed = false;
  } else if (offset < cursor->position || file == nullptr) {
    if (dos_file_source_reopen(source, cursor) != 0) return 0;
  }
  if (cursor->failed) return 0;
  unsigned char skip[16384];
  while (cursor->position < offset) {
    const size_t part = static_cast<size_t>(std::min<uint64_t>(sizeof skip, offset - cursor->position));
    if (dos_file_source_take(cursor, skip, part) < part) return 0;
  }
  return dos_file_source_take(cursor, buffer, size);
}

// The page that holds offset, read now when no page does: null when the
// budget has no room for another.
const dos_page *dos_file_source_page(dos_file_source *source, uint64_t offset) {
  dos_page *least = nullptr;
  for (dos_page &page : source->pages) {
    if (offset >= page.start && offset - page.start < dos_page_size) {
      page.used = ++source->clock;
      return &page;
    }
    if (least == nullptr || page.used < least->used) least = &page;
  }
  if (source->pages.size() < dos_pages_most && dos_held_take(dos_page_size)) {
    source->taken += dos_page_size;
    source->pages.push_back({0, 0, 0, std::make_unique<unsigned char[]>(dos_page_size)});
    least = &source->pages.back();
  }
  if (least == nullptr) return nullptr;
  least->start = offset - offset % dos_page_size;
  least->size = dos_file_source_read_in_order(source, least->start, least->bytes.get(), dos_page_size);
  least->used = ++source->clock;
  return least;
}

size_t dos_file_source_read_at(dos_source *base, uint64_t offset, void *buffer, size_t size) {
  dos_file_source *source = dos_file_source_of(base);
  auto *out = static_cast<unsigned char *>(buffer);
  if (source->anywhere) {
    const long n = source->cursors[0].file->calls->read_at(source->cursors[0].file, offset, out, size);
    return n > 0 ? static_cast<size_t>(n) : 0;
  }
  if (source->cursors.empty()) {
    if (offset >= source->size) return 0;
    const size_t count = static_cast<size_t>(std::min<uint64_t>(size, source->size - offset));
    if (count > 0) memcpy(out, source->held.get() + offset, count);  // nothing asked: maybe no buffer
    return count;
  }
  size_t done = 0;
  while (done < size && offset + done < source->size) {
    const uint64_t at = offset + done;
    const dos_page *page = dos_file_source_page(source, at);
    if (page == nullptr) return done + dos_file_source_read_in_order(source, at, out + done, size - done);
    if (at >= page->start + page->size) break;
    const size_t part = static_cast<size_t>(std::min<uint64_t>(size - done, page->start + page->size - at));
    memcpy(out + done, page->bytes.get() + (at - page->start), part);
    done += part;
  }
  return done;
}

void dos_file_source_close(dos_source *base) {
  dos_file_source *source = dos_file_source_of(base);
  for (const dos_cursor &cursor : source->cursors)
    if (cursor.file != nullptr) cursor.file->calls->close(cursor.file);
  dos_held_give(source->taken);
  source->directory->volume->medium->close_directory(source->directory);
  delete source;
}

int dos_file_source_sibling(dos_source *base, const char *name, dos_source **sibling) {
  const dos_file_source *source = dos_file_source_of(base);
  dos_path path = source->path;
  // Only the last component counts, so that a name never leads elsewhere.
  const char *last = name;
  for (const char *p = name; *p != '\0'; ++p)
    if (*p == '/' || *p == '\\') last = p + 1;
  path.last = last;
  char why[64];
  return dos_file_source_open(*source->drive, path, sibling, why, sizeof why) == 0 ? 0 : -1;
}

// A file held whole is viewed in place.
const unsigned char *dos_file_source_view(dos_source *base, uint64_t offset, size_t size) {
  const dos_file_source *source = dos_file_source_of(base);
  if (source->held == nullptr || offset > source->size || size > source->size - offset)
    return nullptr;
  return source->held.get() + offset;
}

// A copy held whole never changes: its own token is its version. A file
// read through its openings is as its host vouches for it, or else as the
// source its volume was read from is.
int dos_file_source_stamp(dos_source *base, uint64_t version[2]) {
  const dos_file_source *source = dos_file_source_of(base);
  if (source->held != nullptr) {
    version[0] = source->held_token;
    version[1] = 1;
    return 0;
  }
  dos_file *first = source->cursors.empty() ? nullptr : source->cursors[0].file;
  if (first != nullptr && first->calls->stamp != nullptr) return first->calls->stamp(first, version);
  dos_source *outer = source->directory->volume->source;
  return outer == nullptr ? -1 : dos_source_stamp(outer, version);
}

const dos_source_calls dos_file_source_calls = {
    .read_at = dos_file_source_read_at,
    .stamp = dos_file_source_stamp,
    .close = dos_file_source_close,
    .open_sibling = dos_file_source_sibling,
    .view = dos_file_source_view,
};

int dos_file_source_refuse(char *why, size_t why_size, const char *reason, int status = -1) {
  snprintf(why, why_size, "%s", reason);
  return status;
}

// The bytes of the file the source reads, as another source of it holds
// them: null when none does.
std::shared_ptr<const unsigned char[]> dos_file_source_shared(const dos_file_source *source) {
  std::vector<dos_held_file> &files = dos_layer.held.files;
  std::shared_ptr<const unsigned char[]> found;
  for (size_t i = 0; i < files.size();) {
    std::shared_ptr<const unsigned char[]> bytes = files[i].bytes.lock();
    if (bytes == nullptr) {
      files[i] = files.back();
      files.pop_back();
      continue;
    }
    if (files[i].volume == source->directory->volume && files[i].key == source->entry.key &&
        files[i].size == source->size)
      found = std::move(bytes);
    ++i;
  }
  return found;
}

// Reads the whole file into memory, when the budget has room for it (and
// the host the memory): 0; 1 when it has none, when the file is read in
// order; or -1 when the file cannot be read. Only what the medium keys
// can be shared: its entries with details.
int dos_file_source_hold(dos_file_source *source) {
  const bool keyed = source->entry.detailed;
  if (keyed) source->held = dos_file_source_shared(source);
  if (source->held == nullptr) {
    const size_t size = static_cast<size_t>(source->size);
    if (source->size > SIZE_MAX || !dos_held_take(size)) return 1;
    // The budget is given back when the last source of the file lets go.
    auto *memory = new (std::nothrow) unsigned char[size > 0 ? size : 1];
    if (memory == nullptr) {
      dos_held_give(size);
      return 1;
    }
    std::shared_ptr<unsigned char[]> bytes(memory, [size](const unsigned char *held) {
      dos_held_give(size);
      delete[] held;
    });
    dos_cursor *cursor = &source->cursors[0];
    const size_t got = dos_file_source_take(cursor, bytes.get(), size);
    unsigned char after = 0;
    // Its end read too, where a packed file's check value is compared.
    if (got != size || dos_file_source_take(cursor, &after, 1) != 0 || cursor->failed) return -1;
    source->held = bytes;
    if (keyed)
      dos_layer.held.files.push_back({source->directory->volume, source->entry.key, source->size, bytes});
  }
  source->cursors[0].file->calls->close(source->cursors[0].file);
  source->cursors.clear();
  static uint64_t tokens = 0;
  source->held_token = ++tokens;
  return 0;
}

}  // namespace

int dos_file_source_open(const dos_drive &drive, const dos_path &given, dos_source **out,
                         char *why, size_t why_size) {
  dos_path path = given;
  path.from_root = true;
  if (path.last.empty() || path.last == "." || path.last == "..")
    return dos_file_source_refuse(why, why_size, "not a file");
  dos_directory *directory = nullptr;
  std::shared_ptr<const dos_listing> listing;
  if (dos_walk(drive, path, &directory, &listing) != 0)
    return dos_file_source_refuse(why, why_size, "path not found", dos_file_source_missing);
  const dos_medium &medium = *directory->volume->medium;
  const dos_listing_entry *found = dos_listing_lookup(*listing, path.last);
  dos_entry entry{};
  if (found != nullptr) entry = dos_listing_entry_of(*listing, *found);
  if (found != nullptr && entry.kind == dos_kind_unknown)
    entry.kind = medium.entry_kind(directory, entry);
  if (found == nullptr || entry.kind != dos_kind_file) {
    medium.close_directory(directory);
    // A directory, FIFO or device is there, though not to be read.
    if (found != nullptr && (entry.kind == dos_kind_directory || entry.kind == dos_kind_other))
      return dos_file_source_refuse(why, why_size, "not a regular file");
    return dos_file_source_refuse(why, why_size, "file not found", dos_file_source_missing);
  }
  return dos_file_source_open_entry(drive, path, directory, entry, out, nullptr, why, why_size);
}

int dos_file_source_open_entry(const dos_drive &drive, const dos_path &path,
                               dos_directory *directory, const dos_entry &entry,
                               dos_source **out, size_t *held, char *why, size_t why_size) {
  const dos_medium &medium = *directory->volume->medium;
  auto *source = new dos_file_source{{&dos_file_source_calls, 0}, &drive, path, directory,
                                     std::string(entry.host_name), entry, false, {}, {}, 0, 0, nullptr, 0};
  source->path.from_root = true;
  source->entry.host_name = source->host_name;
  source->entry.dos_name = {};
  source->entry.other_names = {};
  dos_file_info info{};
  dos_file *file = nullptr;
  if (medium.open_file(directory, source->entry, &file) != 0) {
    dos_file_source_close(source);
    return dos_file_source_refuse(why, why_size, "cannot open the file");
  }
  source->cursors.push_back({file, 0, false, 0});
  source->anywhere = file->calls->read_at != nullptr;
  if (file->calls->status(file, &info) != 0 || info.size < 0) {
    dos_file_source_close(source);
    return dos_file_source_refuse(why, why_size, "cannot read the file");
  }
  source->size = static_cast<uint64_t>(info.size);
  if (held != nullptr) *held = 0;
  // What can be read at any place is read there; the rest is held when
  // the budget has room.
  const size_t taken = dos_layer.held.taken;
  const unsigned reasons = dos_medium_reasons();
  const int holding = source->anywhere ? 0 : dos_file_source_hold(source);
  uint64_t place = 0;
  if (holding < 0 ||
      (holding > 0 && file->calls->seek != nullptr && file->calls->seek(file, 0, &place) != 0)) {
    dos_file_source_close(source);
    // The reason of the read that failed, where the reader said why.
    int kind = dos_why_none;
    char said[sizeof dos_failure_record::text];
    if (dos_medium_reasons() == reasons || dos_last_failure(&kind, said, sizeof said) != 0)
      dos_copy_text(said, sizeof said, "cannot read the file");
    return dos_file_source_refuse(why, why_size, said, dos_file_source_unread);
  }
  if (held != nullptr) *held = dos_layer.held.taken - taken;
  *out = source;
  return 0;
}
