// A file on another drive as a byte source, read through that drive's own
// medium: held in memory while the layer's budget has room for it (one
// copy for every source of the file), else read in order, from its start
// again when a read goes back, since a packed file cannot be read from
// the middle. Nothing is written anywhere.

#include "dos/drives/dos_file_source.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dos/dos_state.h"
#include "dos/search/dos_listing.h"
#include "dos/search/dos_walk.h"

namespace {

// A file on another drive, as the source the layer's media read.
struct dos_file_source : dos_source {
  const dos_drive *drive;  // and path: for the files beside it
  dos_path path;
  dos_directory *directory;  // for opening the file again
  // cppcheck-suppress unusedStructMember
  std::string host_name;
  dos_entry entry;  // its host_name views host_name
  dos_file *file;   // null once held whole
  uint64_t position;  // of the file's next byte
  bool failed;
  std::shared_ptr<const std::vector<unsigned char>> held;  // null while read in order
};

dos_file_source *dos_file_source_of(dos_source *source) {
  return static_cast<dos_file_source *>(source);
}

// Reads up to size bytes of the open file, as many as it gives: short
// only at its end or when it fails.
size_t dos_file_source_take(dos_file_source *source, unsigned char *buffer, size_t size) {
  size_t done = 0;
  while (done < size && !source->failed) {
    const long n = source->file->calls->read(source->file, buffer + done, size - done);
    if (n < 0) source->failed = true;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  source->position += done;
  return done;
}

size_t dos_file_source_read_at(dos_source *base, uint64_t offset, void *buffer, size_t size) {
  dos_file_source *source = dos_file_source_of(base);
  if (source->file != nullptr && source->file->calls->read_at != nullptr) {
    const long n = source->file->calls->read_at(source->file, offset,
                                                static_cast<unsigned char *>(buffer), size);
    return n > 0 ? static_cast<size_t>(n) : 0;
  }
  if (source->file == nullptr) {
    const std::vector<unsigned char> &held = *source->held;
    if (offset >= held.size()) return 0;
    const size_t count = static_cast<size_t>(std::min<uint64_t>(size, held.size() - offset));
    if (count > 0) memcpy(buffer, held.data() + offset, count);  // nothing asked: maybe no buffer
    return count;
  }
  if (offset < source->position) {
    // Back to the start: open it afresh.
    source->file->calls->close(source->file);
    source->file = nullptr;
    source->position = 0;
    source->failed = false;
    const dos_medium &medium = *source->directory->volume->medium;
    if (medium.open_file(source->directory, source->entry, &source->file) != 0) {
      source->file = nullptr;
      source->failed = true;
      return 0;
    }
  }
  if (source->failed) return 0;
  unsigned char skip[16384];
  while (source->position < offset) {
    const size_t part = static_cast<size_t>(std::min<uint64_t>(sizeof skip, offset - source->position));
    if (dos_file_source_take(source, skip, part) < part) return 0;
  }
  return dos_file_source_take(source, static_cast<unsigned char *>(buffer), size);
}

void dos_file_source_close(dos_source *base) {
  dos_file_source *source = dos_file_source_of(base);
  if (source->file != nullptr) source->file->calls->close(source->file);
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
  if (source->file != nullptr || offset > source->held->size() ||
      size > source->held->size() - offset)
    return nullptr;
  return source->held->data() + offset;
}

const dos_source_calls dos_file_source_calls = {
    .read_at = dos_file_source_read_at,
    .stamp = nullptr,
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
std::shared_ptr<const std::vector<unsigned char>> dos_file_source_shared(
    const dos_file_source *source) {
  std::vector<dos_held_file> &files = dos_layer.held.files;
  std::shared_ptr<const std::vector<unsigned char>> found;
  for (size_t i = 0; i < files.size();) {
    std::shared_ptr<const std::vector<unsigned char>> bytes = files[i].bytes.lock();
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

// Reads the whole file into memory, when the budget has room for it: 0;
// 1 when it has none, when the file is read in order; or -1 when the file
// cannot be read. Only what the medium keys can be shared: its entries
// with details.
int dos_file_source_hold(dos_file_source *source) {
  const bool keyed = source->entry.detailed;
  if (keyed) source->held = dos_file_source_shared(source);
  if (source->held == nullptr) {
    const size_t size = static_cast<size_t>(source->size);
    if (source->size > SIZE_MAX || !dos_held_take(size)) return 1;
    // The budget is given back when the last source of the file lets go.
    std::shared_ptr<std::vector<unsigned char>> bytes(
        new std::vector<unsigned char>(size), [](const std::vector<unsigned char> *held) {
          dos_held_give(held->size());
          delete held;
        });
    const size_t got = dos_file_source_take(source, bytes->data(), size);
    unsigned char after = 0;
    // Its end read too, where a packed file's check value is compared.
    if (got != size || dos_file_source_take(source, &after, 1) != 0 || source->failed) return -1;
    source->held = bytes;
    if (keyed)
      dos_layer.held.files.push_back({source->directory->volume, source->entry.key, source->size, bytes});
  }
  source->file->calls->close(source->file);
  source->file = nullptr;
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
    return dos_file_source_refuse(why, why_size, "file not found", dos_file_source_missing);
  }
  return dos_file_source_open_entry(drive, path, directory, entry, out, nullptr, why, why_size);
}

int dos_file_source_open_entry(const dos_drive &drive, const dos_path &path,
                               dos_directory *directory, const dos_entry &entry,
                               dos_source **out, size_t *held, char *why, size_t why_size) {
  const dos_medium &medium = *directory->volume->medium;
  auto *source = new dos_file_source{{&dos_file_source_calls, 0}, &drive, path, directory,
                                     std::string(entry.host_name), entry, nullptr, 0, false, nullptr};
  source->path.from_root = true;
  source->entry.host_name = source->host_name;
  source->entry.dos_name = {};
  source->entry.other_names = {};
  dos_file_info info{};
  if (medium.open_file(directory, source->entry, &source->file) != 0) {
    source->file = nullptr;
    dos_file_source_close(source);
    return dos_file_source_refuse(why, why_size, "cannot open the file");
  }
  if (source->file->calls->status(source->file, &info) != 0 || info.size < 0) {
    dos_file_source_close(source);
    return dos_file_source_refuse(why, why_size, "cannot read the file");
  }
  source->size = static_cast<uint64_t>(info.size);
  if (held != nullptr) *held = 0;
  // What can be read at any place is read there; the rest is held when
  // the budget has room.
  const size_t taken = dos_layer.held.taken;
  if (source->file->calls->read_at == nullptr && dos_file_source_hold(source) < 0) {
    dos_file_source_close(source);
    return dos_file_source_refuse(why, why_size, "cannot read the file");
  }
  if (held != nullptr) *held = dos_layer.held.taken - taken;
  *out = source;
  return 0;
}
