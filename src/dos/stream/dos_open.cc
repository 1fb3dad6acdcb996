// Files opened by path as the driver's streams: a search's matches and
// the paths a caller told beforehand in their turn, from what was held
// ahead for them.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/drives/dos_drives.h"
#include "dos/drives/dos_inner.h"
#include "dos/dos_failure.h"
#include "dos/dos_host.h"
#include "dos/dos_state.h"
#include "dos/names/dos_path.h"
#include "dos/search/dos_listed.h"
#include "dos/search/dos_listing.h"
#include "dos/search/dos_search.h"
#include "dos/search/dos_walk.h"
#include "dos/stream/dos_read_ahead.h"
#include "dos/stream/dos_stream.h"

namespace {

// The most paths told ahead that are kept: a caller tells about as many
// as the depth, so that more is a caller that never opens them.
constexpr size_t dos_expected_max = 1024;

// The layer's paths told ahead, open files and standard output, by the
// names this file uses.
dos_expected_paths &dos_expected = dos_layer.expected;
std::vector<dos_open_file *> &dos_open_files = dos_layer.open_files;
dos_output_state &dos_output = dos_layer.output;

// Forgets the paths told ahead, closing what is held for them.
void dos_forget_expected() {
  dos_forget_sequence(&dos_expected.files);
  dos_expected.paths.clear();
  dos_expected.first = 0;
}

// The entry a path names, by the directory the last search or look-up
// kept when it is that one, else by a walk of its own that leaves the
// kept directory as it is: the file opened ahead of its turn.
int dos_open_expected(size_t position, dos_file **file) {
  dos_path path;
  const std::string &text = dos_expected.paths[position - dos_expected.first];
  if (dos_parse_path(text.c_str(), dos_open_max, &path) != 0 || path.last.empty() ||
      path.last == "." || path.last == "..")
    return -1;
  const dos_drive *drive = dos_drive_for(path.drive);
  if (drive == nullptr) return -1;
  const bool kept = dos_search_keeps(drive, path.directory_text);
  dos_directory *directory = nullptr;
  const dos_listing *listing = nullptr;
  std::shared_ptr<const dos_listing> walked;
  if (kept) {
    dos_search_kept(&directory, &listing);
  } else {
    const dos_drive *reached = nullptr;
    if (dos_walk_through(*drive, path, &directory, &walked, nullptr, &reached) != 0) return -1;
    listing = walked.get();
  }
  const dos_listing_entry *entry = dos_listing_lookup(*listing, path.last);
  int opened = -1;
  if (entry != nullptr && entry->kind != dos_kind_other && entry->kind != dos_kind_directory)
    opened = directory->volume->medium->open_file(directory, dos_listing_entry_of(*listing, *entry),
                                                  file);
  if (!kept) directory->volume->medium->close_directory(directory);
  return opened;
}

ssize_t dos_stream_read(void *cookie, char *buffer, size_t size) {
  auto *open = static_cast<dos_open_file *>(cookie);
  dos_file *file = open->file;
  auto *bytes = reinterpret_cast<unsigned char *>(buffer);
  const unsigned reasons = dos_medium_reasons();
  long n = -2;
  if (open->probing) {
    // Only the first: the later reads of a cached file are cached too, and
    // a large cold one the host reads ahead by itself. The host is asked
    // what it holds where it can tell, else the read asks the cache alone.
    open->probing = false;
    dos_sequence *sequence = open->sequence;
    const bool turn = sequence != nullptr && open->sequence_id == sequence->id &&
                      open->position == sequence->turn;
    const int held = file->calls->cached != nullptr ? file->calls->cached(file, size) : -1;
    dos_probe_outcome outcome = held == 1 ? dos_probe_held : dos_probe_missing;
    if (held < 0) {
      bool partly = false;
      n = file->calls->read_cached(file, bytes, size, &partly);
      outcome = n == -2 || partly ? dos_probe_would_wait : dos_probe_held;
    }
    if (turn) dos_probed(sequence, outcome, open->position);
  }
  if (n == -2) n = file->calls->read(file, bytes, size);
  if (n >= 0)
    dos_sniff_bytes(open, static_cast<uint64_t>(open->delivered), bytes, static_cast<size_t>(n),
                    n == 0);
  if (n > 0) open->delivered += n;
  if (n < 0) {
    // A medium that said why (a damaged sector) keeps its own words.
    if (dos_medium_reasons() == reasons) dos_fail_host(errno);
    dos_sniff_end(open, file, 0, true);
  }
  return n;
}

int dos_stream_close(void *cookie) {
  auto *open = static_cast<dos_open_file *>(cookie);
  dos_sniff_end(open, open->file, static_cast<uint64_t>(open->delivered), false);
  open->closed = open->file->calls->close(open->file);
  if (open->closed != 0) dos_fail_host(errno);
  return open->closed == 0 ? 0 : -1;
}

dos_open_file *dos_open_file_of(const dos_stream *stream) {
  for (dos_open_file *open : dos_open_files)
    if (open->stream == stream) return open;
  return nullptr;
}

// The entry a path names, found as a search would find it, or null with
// the reason.
const dos_listing_entry *dos_entry_named(const char *path_text) {
  const dos_listing_entry *entry = dos_lookup_in_search(path_text);
  if (entry != nullptr) return entry;
  dos_path path;
  const int parsed = dos_parse_path(path_text, dos_open_max, &path);
  if (parsed != 0) {
    if (parsed == dos_path_no_drive)
      dos_fail(dos_why_no_drive);
    else
      dos_fail_host(ENAMETOOLONG);
    return nullptr;
  }
  // What ends in a separator, ".", or ".." names a directory.
  if (path.last.empty() || path.last == "." || path.last == "..") {
    dos_fail(dos_why_not_file);
    return nullptr;
  }
  if (dos_directory_for(path) != 0) return nullptr;
  const dos_listing *listing = nullptr;
  dos_search_kept(nullptr, &listing);
  entry = dos_listing_lookup(*listing, path.last);
  if (entry == nullptr) dos_fail_not_listed(*listing);
  return entry;
}

}  // namespace

int dos_expect_open(const char *path) {
  if (path == nullptr) {
    dos_forget_expected();
    return 0;
  }
  if (dos_expected.paths.size() >= dos_expected_max) return -1;
  dos_expected.paths.emplace_back(path);
  dos_expected.files.open_at = dos_open_expected;
  dos_expected.files.count = dos_expected.first + dos_expected.paths.size();
  dos_read_ahead(&dos_expected.files);
  return 0;
}

dos_stream *dos_open_read(const char *path_text) {
  // A path told beforehand, in its turn: the file held ahead for it, when
  // one is, is the one it names, as it was when opened. Another path than
  // the next told forgets them all.
  dos_sequence *sequence = nullptr;
  size_t position = SIZE_MAX;
  dos_file *held = nullptr;
  // Another reading of a listed path (dos_listed_other) is tried between
  // the paths told, and leaves them as they are.
  if (!dos_expected.paths.empty() && !dos_listed_given(path_text)) {
    if (dos_expected.paths.front() != path_text) {
      dos_forget_expected();
    } else {
      sequence = &dos_expected.files;
      position = sequence->turn = dos_expected.first++;
      dos_expected.paths.pop_front();
      held = dos_take_held(sequence, position);
    }
  }
  dos_directory *directory = nullptr;
  dos_entry given{};
  const dos_listing_entry *sniffed = nullptr;  // the entry of the kept listing it is
  const dos_volume *volume = nullptr;  // the file's, when known
  if (held == nullptr) {
    const dos_listing_entry *entry = dos_entry_named(path_text);
    if (entry == nullptr) return nullptr;
    const dos_listing *listing = nullptr;
    dos_search_kept(&directory, &listing);
    volume = directory->volume;
    sniffed = entry;
    // The search's entry in its turn: the file held ahead for it, when one
    // is, is the one it names, as it was when opened.
    bool searched = false;
    if (sequence == nullptr && (sequence = dos_search_turn(entry)) != nullptr) {
      searched = true;
      position = sequence->turn;
      held = dos_take_held(sequence, position);
    }
    // The entry as the search learnt it, in its turn; else as listed.
    given = searched ? dos_match_entry(position) : dos_listing_entry_of(*listing, *entry);
    // What is a FIFO, socket, device or directory, or a link to one, is
    // never opened: opening some devices does something, and opening a
    // FIFO wakes its writer. A search has told the kind of what it yields
    // already; what is asked here is then opened as the file it is.
    if (held == nullptr && given.kind == dos_kind_unknown)
      given.kind = directory->volume->medium->entry_kind(directory, given);
    if (held == nullptr && (given.kind == dos_kind_other || given.kind == dos_kind_directory)) {
      dos_fail(dos_why_not_file);
      return nullptr;
    }
  }

  auto *open = new dos_open_file{nullptr, volume, 0, nullptr, -1, sequence,
                                 sequence != nullptr ? sequence->id : 0, position, false};
  // Whether this turn's first read probes the cache. The interval runs
  // from this turn even when the open fails or the file cannot be asked,
  // so that the probes fall where they always did.
  const bool probe = sequence != nullptr && dos_turn_probes(sequence, position);
  dos_fail(dos_why_none);
  if (held != nullptr) {
    open->file = held;
  } else if (const int opened = directory->volume->medium->open_file(directory, given, &open->file);
             opened != 0) {
    // A medium that said why (dos_refuse_open) keeps its own words.
    if (opened == dos_open_not_file)
      dos_fail(dos_why_not_file);
    else if (dos_failure_kind() != dos_why_medium)
      dos_fail_host(errno);
    delete open;
    return nullptr;
  }
  open->probing =
      probe && open->file->calls->read_cached != nullptr && open->file->calls->hint != nullptr;
  // After the turn's own open, so that a descriptor it freed goes to it
  // first when descriptors run short.
  if (sequence != nullptr) dos_read_ahead(sequence);
  open->stream = dos_stream_make(open, dos_stream_read, dos_stream_close);
  if (open->stream == nullptr) {
    dos_fail_host(errno);
    open->file->calls->close(open->file);
    delete open;
    return nullptr;
  }
  dos_open_files.push_back(open);
  if (sniffed != nullptr)
    dos_sniff_start(open, dos_layer.search.listing,
                    static_cast<size_t>(sniffed - dos_layer.search.listing->entries.data()),
                    given.detailed ? static_cast<uint64_t>(given.size) : UINT64_MAX);
  return open->stream;
}

int dos_file_status(dos_stream *stream, dos_file_info *info) {
  const dos_open_file *open = dos_open_file_of(stream);
  if (open == nullptr) return -1;
  const int status = open->file->calls->status(open->file, info);
  if (status == 0) return 0;
  if (status == dos_status_not_a_file) {
    dos_fail(dos_why_not_file);
    return status;
  }
  dos_fail_host(errno);
  return -1;
}

int dos_is_output(dos_stream *stream, bool *same) {
  const dos_open_file *open = dos_open_file_of(stream);
  if (open == nullptr) return -1;
  dos_file *file = open->file;
  const dos_file_id &id = file->id;
  *same = false;
  if (!dos_output.asked) {
    dos_output.asked = true;
    if (dos_host_output_id(&dos_output.id, &dos_output.regular) != 0) dos_output.id = dos_file_id{};
  }
  // A file that tells which it is only when asked is asked only when
  // standard output is a regular file, the only kind it can be the same as.
  const dos_file_id &output = dos_output.id;
  if (!id.known && output.known && dos_output.regular && file->calls->identify_file != nullptr)
    file->calls->identify_file(file);
  if (!id.known) return 0;
  *same = output.known && output.device == id.device && output.inode == id.inode;
  return 0;
}

int dos_is_listing(dos_stream *stream, FILE *listing, bool *same) {
  const dos_open_file *open = dos_open_file_of(stream);
  if (open == nullptr) return -1;
  *same = false;
  dos_file_id listed;
  if (dos_host_stream_id(listing, &listed) != 0 || !listed.known) return 0;
  dos_file *file = open->file;
  if (!file->id.known && file->calls->identify_file != nullptr) file->calls->identify_file(file);
  *same = file->id.known && file->id.device == listed.device && file->id.inode == listed.inode;
  return 0;
}

int dos_bytes_read(dos_stream *stream, int64_t *bytes) {
  const dos_open_file *open = dos_open_file_of(stream);
  if (open == nullptr) return -1;
  *bytes = open->delivered;
  return 0;
}

int dos_close(dos_stream *stream) {
  dos_open_file *open = dos_open_file_of(stream);
  if (open == nullptr) return -1;
  std::erase(dos_open_files, open);
  const int closed = dos_stream_free(stream);
  const int host_closed = open->closed;
  delete open;
  return closed == 0 && host_closed == 0 ? 0 : -1;
}
