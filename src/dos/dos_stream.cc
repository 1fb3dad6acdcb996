// Found files opened as C streams, and reading a cold search's next files
// ahead of their turn so that the device fetches them meanwhile.

#include "dos_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "dos.h"
#include "dos_host.h"
#include "dos_listing.h"
#include "dos_path.h"
#include "dos_search.h"

namespace {

// How many of a cold search's next matches are kept open and hinted ahead
// of their turn; how the depth was chosen, and its measurements, are in
// the README's speed section (bench/compare.sh, bench/cold_probe.cc).
constexpr size_t dos_ahead_depth = 32;

// While a search's files come from the cache, only every this many is
// probed (the host asked what it holds of the file's start, or its first
// read made from the cache alone), which costs more than a plain read (the
// README's speed section, bench/compare.sh); a cold search waits on at
// most this many files one by one (one more where the host cannot tell)
// before it reads ahead.
constexpr size_t dos_probe_interval = 32;

// Opens and hints the matches from ahead_end up to dos_ahead_depth past
// the turn, in the search's order. One that fails to open is left for its
// turn, which opens it as it is then; only files are opened, since what
// else a directory shows is never read.
void dos_read_ahead() {
  if (!dos_search.cold || dos_search.turn == SIZE_MAX) return;
  dos_directory *directory = dos_search.directory;
  const dos_medium &medium = *directory->volume->medium;
  const size_t end = std::min(dos_search.matches.size(), dos_search.turn + 1 + dos_ahead_depth);
  for (; dos_search.ahead_end < end; ++dos_search.ahead_end) {
    dos_file *file = nullptr;
    if (dos_match_kind(dos_search.ahead_end) != dos_kind_file ||
        medium.open_file(directory, dos_match_entry(dos_search.ahead_end), &file) != 0)
      continue;
    if (file->calls->hint != nullptr) file->calls->hint(file);
    dos_search.ahead.push_back({dos_search.ahead_end, file});
  }
}

// What a probe of a search's file found.
enum dos_probe_outcome { dos_probe_held, dos_probe_missing, dos_probe_would_wait };

// A probe of the file at position: the host's cache holds its start, does
// not, or a read from the cache alone would wait, which it also does for
// bytes the host holds but has busy: only a second such probe in a row
// makes the search cold. Cold, the device is about to be waited on: the
// next files of the search are opened and hinted first, so that it
// fetches them meanwhile.
void dos_probed(dos_probe_outcome outcome, size_t position) {
  if (outcome == dos_probe_held) {
    dos_search.suspect = false;
    return;
  }
  if (outcome == dos_probe_would_wait && !dos_search.suspect) {
    dos_search.suspect = true;
    dos_search.next_probe = position + 1;
    return;
  }
  dos_search.cold = true;
  dos_search.ahead_end = std::max(dos_search.ahead_end, position + 1);
  dos_read_ahead();
}

// What the driver's stream reads through: the medium's file, and the
// bytes it has delivered.
struct dos_open_file {
  dos_file *file;
  int64_t delivered;
  FILE *stream;
  int closed;  // what the medium's close said
  // The search and position whose turn this file is (SIZE_MAX: none), and
  // whether its first read, still to come, asks the cache alone: one that
  // would wait tells of a cold file.
  uint64_t search;
  size_t position;
  bool probing;
};

std::vector<dos_open_file *> dos_open_files;

ssize_t dos_stream_read(void *cookie, char *buffer, size_t size) {
  auto *open = static_cast<dos_open_file *>(cookie);
  dos_file *file = open->file;
  auto *bytes = reinterpret_cast<unsigned char *>(buffer);
  long n = -2;
  if (open->probing) {
    // Only the first: the later reads of a cached file are cached too, and
    // a large cold one the host reads ahead by itself. The host is asked
    // what it holds where it can tell, else the read asks the cache alone.
    open->probing = false;
    const bool turn = open->search == dos_search.id && open->position == dos_search.turn;
    const int held = file->calls->cached != nullptr ? file->calls->cached(file, size) : -1;
    dos_probe_outcome outcome = held == 1 ? dos_probe_held : dos_probe_missing;
    if (held < 0) {
      bool partly = false;
      n = file->calls->read_cached(file, bytes, size, &partly);
      outcome = n == -2 || partly ? dos_probe_would_wait : dos_probe_held;
    }
    if (turn) dos_probed(outcome, open->position);
  }
  if (n == -2) n = file->calls->read(file, bytes, size);
  if (n > 0) open->delivered += n;
  return n;
}

int dos_stream_close(void *cookie) {
  auto *open = static_cast<dos_open_file *>(cookie);
  open->closed = open->file->calls->close(open->file);
  return open->closed == 0 ? 0 : -1;
}

dos_open_file *dos_open_file_of(const FILE *stream) {
  for (dos_open_file *open : dos_open_files)
    if (open->stream == stream) return open;
  return nullptr;
}

}  // namespace

void dos_drop_ahead(size_t end) {
  while (!dos_search.ahead.empty() && dos_search.ahead.front().position < end) {
    dos_file *file = dos_search.ahead.front().file;
    file->calls->close(file);
    dos_search.ahead.pop_front();
  }
}

FILE *dos_open_read(const char *path_text) {
  const dos_listing_entry *entry = dos_lookup_in_search(path_text);
  if (entry == nullptr) {
    dos_path path;
    if (dos_parse_path(path_text, dos_open_max, &path) != 0 || path.last.empty()) return nullptr;
    if (path.last == "." || path.last == "..") return nullptr;
    if (dos_directory_for(path) != 0) return nullptr;
    entry = dos_listing_lookup(*dos_search.listing, path.last);
    if (entry == nullptr) return nullptr;
  }
  const dos_listing &listing = *dos_search.listing;
  const bool turn = dos_search.last_yielded < listing.entries.size() &&
                    entry == listing.entries.data() + dos_search.last_yielded;
  // The entry as the search learnt it, on its turn; else as listed.
  const dos_entry given = turn ? dos_match_entry(dos_search.turn)
                               : dos_listing_entry_of(listing, *entry);
  // What the directory already shows to be a FIFO, socket, device or
  // directory is never opened: opening some devices does something.
  if (given.kind == dos_kind_other || given.kind == dos_kind_directory) return nullptr;

  dos_directory *directory = dos_search.directory;
  auto *open = new dos_open_file{nullptr, 0, nullptr, -1, dos_search.id, SIZE_MAX, false};
  // Whether this turn's first read asks the cache alone. The interval runs
  // from this turn even when the open fails or the file cannot be asked,
  // so that the probes fall where they always did.
  bool probe = false;
  if (turn) {
    open->position = dos_search.turn;
    probe = !dos_search.cold && dos_search.turn >= dos_search.next_probe;
    if (probe) dos_search.next_probe = dos_search.turn + dos_probe_interval;
  }
  // The entry whose turn it is may have been opened ahead: that file is
  // the one it names, as it was when opened.
  if (turn && !dos_search.ahead.empty() && dos_search.ahead.front().position == dos_search.turn) {
    open->file = dos_search.ahead.front().file;
    dos_search.ahead.pop_front();
  } else if (directory->volume->medium->open_file(directory, given, &open->file) != 0) {
    delete open;
    return nullptr;
  }
  open->probing =
      probe && open->file->calls->read_cached != nullptr && open->file->calls->hint != nullptr;
  // After the turn's own open, so that a descriptor it freed goes to it
  // first when descriptors run short.
  if (turn) dos_read_ahead();
  open->stream = fopencookie(open, "rb", {dos_stream_read, nullptr, nullptr, dos_stream_close});
  if (open->stream == nullptr) {
    open->file->calls->close(open->file);
    delete open;
    return nullptr;
  }
  dos_open_files.push_back(open);
  return open->stream;
}

int dos_file_status(FILE *stream, dos_file_info *info) {
  const dos_open_file *open = dos_open_file_of(stream);
  if (open == nullptr) return -1;
  return open->file->calls->status(open->file, info);
}

int dos_bytes_read(FILE *stream, int64_t *bytes) {
  const dos_open_file *open = dos_open_file_of(stream);
  if (open == nullptr) return -1;
  *bytes = open->delivered;
  return 0;
}

int dos_close(FILE *stream) {
  dos_open_file *open = dos_open_file_of(stream);
  if (open == nullptr) return -1;
  std::erase(dos_open_files, open);
  const int closed = fclose(stream);
  const int host_closed = open->closed;
  delete open;
  return closed == 0 && host_closed == 0 ? 0 : -1;
}
