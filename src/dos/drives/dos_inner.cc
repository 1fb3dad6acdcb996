// Inner drives (dos_inner.h): the files a walk passes through, mounted by
// the pipeline and kept; and what a medium would make of a file's bytes
// as they are read, so that a search for media opens again only the
// files that may be one.

#include "dos/drives/dos_inner.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_failure.h"
#include "dos/drives/dos_file_source.h"
#include "dos/drives/dos_mount.h"
#include "dos/search/dos_recent.h"
#include "dos/search/dos_walk.h"
#include "dos/stream/dos_read_ahead.h"

namespace {

}  // namespace

const char dos_too_deep[] = "inside too many archives and images";

int dos_volume_depth(const dos_volume *volume) {
  for (const dos_inner_drive &kept : dos_layer.inner.kept)
    if (kept.drive.volume == volume) return kept.drive.depth;
  for (const dos_drive &drive : dos_layer.drives)
    if (drive.volume == volume) return drive.depth;
  return 0;
}

namespace {

// The layer's inner drives and kept bytes, by the names this file uses.
dos_inner_state &dos_inner = dos_layer.inner;
dos_sniff_state &dos_sniff = dos_layer.sniff;

// The fingerprint of a file: its size and the check values of its first
// and last 4 KiB. A file holding a copy of itself gives its own again;
// a file inside another of the same size is one that does, since an
// archive or image takes room of its own besides what it holds.
constexpr uint64_t dos_fingerprint_tag = uint64_t{1} << 63;
constexpr size_t dos_fingerprint_span = 4096;

// The part of a file of size bytes a read keeps past its head.
size_t dos_tail_size(uint64_t size) {
  return size > dos_sniff_head
             ? static_cast<size_t>(std::min<uint64_t>(size - dos_sniff_head, dos_sniff_tail))
             : 0;
}

dos_identity dos_fingerprint(dos_source *source) {
  unsigned char bytes[dos_fingerprint_span];
  const size_t span = static_cast<size_t>(std::min<uint64_t>(source->size, sizeof bytes));
  const size_t head = source->calls->read_at(source, 0, bytes, span);
  const uLong first = crc32(0, bytes, static_cast<uInt>(head));
  const size_t tail = source->calls->read_at(source, source->size - span, bytes, span);
  const uLong last = crc32(0, bytes, static_cast<uInt>(tail));
  return {dos_fingerprint_tag | (source->size & ~dos_fingerprint_tag),
          (static_cast<uint64_t>(first) << 32) | last};
}

bool dos_volume_held_open(const dos_volume *volume) {
  // Files opened ahead for the paths a caller told may be on any volume
  // (one is being opened now, perhaps): none goes while any is held. They
  // are at most dos_expect_ahead.
  if (!dos_layer.expected.files.ahead.empty()) return true;
  const dos_search_state &search = dos_layer.search;
  if (search.directory != nullptr && search.directory->volume == volume) return true;
  for (const dos_search_frame &frame : search.aside)
    if (frame.directory->volume == volume) return true;
  for (const dos_open_file *open : dos_layer.open_files)
    if (open->volume == nullptr || open->volume == volume) return true;
  return false;
}

// Whether anything holds the inner drive: a directory or file of its
// volume is open, or a drive read from a file on it is kept.
bool dos_inner_in_use(const dos_inner_drive &inner) {
  for (const dos_inner_drive &other : dos_inner.kept)
    if (other.outer == &inner.drive) return true;
  for (const dos_drive &lettered : dos_layer.drives)
    if (lettered.outer == &inner.drive) return true;
  return dos_volume_held_open(inner.drive.volume);
}

void dos_inner_close(std::list<dos_inner_drive>::iterator at) {
  dos_recent_forget(at->drive.volume);
  dos_volume_close(at->drive.volume);
  dos_inner.kept.erase(at);
}

// Lets go of the least recent inner drives that nothing holds while more
// are kept than allowed, and of the least recent of those holding memory
// while the budget has not room bytes more; keep (one just made, or the
// drive a file about to be read is on) stays.
void dos_inner_trim(const dos_drive *keep, uint64_t room) {
  const dos_held_state &budget = dos_layer.held;
  for (;;) {
    size_t idle = 0;
    auto oldest = dos_inner.kept.end(), oldest_holding = dos_inner.kept.end();
    for (auto at = dos_inner.kept.begin(); at != dos_inner.kept.end(); ++at) {
      if (&at->drive == keep || dos_inner_in_use(*at)) continue;
      ++idle;
      if (oldest == dos_inner.kept.end() || at->used < oldest->used) oldest = at;
      if (at->held > 0 && (oldest_holding == dos_inner.kept.end() || at->used < oldest_holding->used))
        oldest_holding = at;
    }
    if (idle > dos_inner_kept_max) {
      dos_inner_close(oldest);
    } else if (room <= budget.most && budget.taken > budget.most - room &&
               oldest_holding != dos_inner.kept.end()) {
      dos_inner_close(oldest_holding);
    } else {
      return;
    }
  }
}

// At the end of the run, unless a file is still open that may be read
// through them.
void dos_close_at_exit() {
  if (dos_layer.open_files.empty()) dos_close_all_drives();
}

// What becomes of the file a walk stopped at.
enum dos_enter_status : int {
  dos_enter_mounted = 0,  // *inner
  dos_enter_plain = 1,    // no medium's
  dos_enter_unread = 2,   // why
  dos_enter_failed = 3,   // it could not be opened or read
};

// The inner drive for the file stop names on outer: kept from before, or
// mounted now. stop->directory is taken. Not mounted, *error is what the
// file's own medium says of it as a directory.
int dos_inner_enter(const dos_drive &outer, dos_walk_stop *stop, const dos_drive **inner,
                    int *error, char *why, size_t why_size) {
  for (dos_inner_drive &kept : dos_inner.kept)
    if (kept.outer == &outer && kept.path.last == stop->entry.host_name &&
        kept.path.directories == stop->trail) {
      kept.used = ++dos_inner.clock;
      stop->directory->volume->medium->close_directory(stop->directory);
      stop->directory = nullptr;
      *inner = &kept.drive;
      return dos_enter_mounted;
    }
  // What the file's medium says of it as a directory, should no other
  // medium read it.
  *error = ENOTDIR;
  {
    dos_directory *next = nullptr;
    const dos_medium &medium = *stop->directory->volume->medium;
    if (medium.open_directory(stop->directory, stop->entry, &next) == 0)
      medium.close_directory(next);
    else
      *error = errno;
  }
  // Room first, where the file may be held whole and the budget is short
  // of it; the drive the file is on stays.
  dos_inner_trim(&outer, stop->entry.detailed && stop->entry.size > 0 ? static_cast<uint64_t>(stop->entry.size) : 0);
  dos_path path;
  path.from_root = true;
  path.directories = stop->trail;
  path.last = std::string(stop->entry.host_name);
  dos_source *source = nullptr;
  size_t held = 0;
  dos_directory *directory = stop->directory;
  stop->directory = nullptr;
  const int opened =
      dos_file_source_open_entry(outer, path, directory, stop->entry, &source, &held, why, why_size);
  // A file that cannot be read is told for why, not taken for a plain file.
  dos_inner.file_unread = opened == dos_file_source_unread;
  if (opened == dos_file_source_unread) return dos_enter_unread;
  if (opened != 0) return dos_enter_failed;
  dos_volume *volume = nullptr;
  int sureness = dos_sure_none;
  if (dos_mount_source(source, 0, &volume, why, why_size, &sureness) != 0)
    return sureness > dos_sure_fallback ? dos_enter_unread : dos_enter_plain;
  // One file more than volumes may be read through is still told for what
  // it is, but not read.
  if (outer.depth >= dos_depth_max) {
    dos_volume_close(volume);
    dos_copy_text(why, why_size, dos_too_deep);
    return dos_enter_unread;
  }
  // The list of inner drives goes with the layer's state at the end of the
  // run, when what its drives hold would be lost from sight: the drives
  // are closed first.
  static const bool closed_at_exit = atexit(dos_close_at_exit) == 0;
  (void)closed_at_exit;
  dos_inner.kept.push_front(
      {{volume, true, false, outer.depth + 1}, &outer, path, false, {}, ++dos_inner.clock, held});
  dos_inner_trim(&dos_inner.kept.front().drive, 0);
  *inner = &dos_inner.kept.front().drive;
  return dos_enter_mounted;
}

// The kept inner drive that is drive, or null.
dos_inner_drive *dos_inner_of(const dos_drive *drive) {
  for (dos_inner_drive &kept : dos_inner.kept)
    if (&kept.drive == drive) return &kept;
  return nullptr;
}

// An inner drive's fingerprint, from its file opened again: 0, or
// non-zero when it cannot be.
int dos_inner_fingerprint(dos_inner_drive *inner) {
  if (inner->fingerprinted) return 0;
  dos_source *source = nullptr;
  char why[128];
  if (dos_file_source_open(*inner->outer, inner->path, &source, why, sizeof why) != 0) return -1;
  inner->fingerprint = dos_fingerprint(source);
  inner->fingerprinted = true;
  source->calls->close(source);
  return 0;
}

// Cancels "NAME\.." pairs in components from first on, and drops ".": a
// path inside an archive or image is read as text, as the walk reads
// ".." by the way it came.
void dos_fold_references(std::vector<std::string> *components, size_t first) {
  std::vector<std::string> kept;
  for (size_t i = first; i < components->size(); ++i) {
    std::string &component = (*components)[i];
    if (component == ".") continue;
    if (component == ".." && !kept.empty() && kept.back() != "..") {
      kept.pop_back();
      continue;
    }
    kept.push_back(std::move(component));
  }
  components->resize(first);
  for (std::string &component : kept) components->push_back(std::move(component));
}

}  // namespace

int dos_walk_through(const dos_drive &start, const dos_path &path, dos_directory **out,
                     std::shared_ptr<const dos_listing> *listing, bool *stamped,
                     const dos_drive **reached, dos_path *inside) {
  const dos_drive *drive = &start;
  dos_path rest = path;
  for (;;) {
    dos_walk_stop stop;
    const int walked = dos_walk(*drive, rest, out, listing, stamped, &stop);
    if (walked != dos_walk_at_file) {
      *reached = drive;
      if (inside != nullptr) *inside = std::move(rest);
      return walked;
    }
    const size_t at = stop.component;
    dos_fold_references(&rest.directories, at + 1);
    if (at + 1 < rest.directories.size() && rest.directories[at + 1] == "..") {
      // Back out of the file, to the directory that holds it.
      stop.directory->volume->medium->close_directory(stop.directory);
      rest.directories.erase(rest.directories.begin() + static_cast<std::ptrdiff_t>(at),
                             rest.directories.begin() + static_cast<std::ptrdiff_t>(at) + 2);
      continue;
    }
    const dos_drive *inner = nullptr;
    int error = ENOTDIR;
    char why[160];
    const int entered = dos_inner_enter(*drive, &stop, &inner, &error, why, sizeof why);
    if (entered != dos_enter_mounted) {
      if (entered == dos_enter_unread)
        dos_fail_medium(why);
      else
        dos_fail_host(error);
      return -1;
    }
    drive = inner;
    rest.drive = 0;
    rest.from_root = true;
    rest.directories.erase(rest.directories.begin(),
                           rest.directories.begin() + static_cast<std::ptrdiff_t>(at) + 1);
  }
}

int dos_inner_probe(const dos_drive &drive, const dos_path &path, dos_identity *identity,
                    char *why, size_t why_size) {
  dos_path through = path;
  through.directories.push_back(path.last);
  through.last.clear();
  dos_directory *directory = nullptr;
  std::shared_ptr<const dos_listing> listing;
  const dos_drive *reached = nullptr;
  dos_failure_record caller;
  dos_failure_keep(&caller);
  dos_inner.file_unread = false;
  const int walked = dos_walk_through(drive, through, &directory, &listing, nullptr, &reached);
  int answer = dos_inner_plain;
  if (walked == 0) {
    directory->volume->medium->close_directory(directory);
    dos_inner_drive *inner = dos_inner_of(reached);
    if (inner != nullptr && reached != &drive && dos_inner_fingerprint(inner) == 0) {
      *identity = inner->fingerprint;
      answer = dos_inner_medium;
    }
  } else if (dos_failure_kind() == dos_why_medium && !dos_inner.file_unread) {
    // A file that cannot be read is no sign of a medium's: its line says why.
    dos_failure_record said;
    dos_failure_keep(&said);
    dos_copy_text(why, why_size, said.text);
    answer = dos_inner_unread;
  }
  dos_failure_restore(caller);
  return answer;
}

void dos_close_all_drives() {
  // Files held ahead first, then the directories they were opened in,
  // then the volumes those are on.
  dos_forget_sequence(&dos_layer.expected.files);
  dos_forget_sequence(&dos_layer.search.files);
  dos_search_state &search = dos_layer.search;
  if (search.drive != nullptr) search.directory->volume->medium->close_directory(search.directory);
  search.drive = nullptr;
  search.directory = nullptr;
  while (!search.aside.empty()) search.aside.pop_back();
  // A drive is closed once no other open one is read from a file on it.
  auto read_from = [](const dos_drive *drive) {
    for (const dos_inner_drive &other : dos_inner.kept)
      if (other.outer == drive) return true;
    for (const dos_drive &lettered : dos_layer.drives)
      if (lettered.volume != nullptr && lettered.outer == drive) return true;
    return false;
  };
  for (bool closed = true; closed;) {
    closed = false;
    for (auto at = dos_inner.kept.begin(); at != dos_inner.kept.end();) {
      auto next = std::next(at);
      if (!read_from(&at->drive)) {
        dos_inner_close(at);
        closed = true;
      }
      at = next;
    }
    for (dos_drive &lettered : dos_layer.drives)
      if (lettered.volume != nullptr && !read_from(&lettered)) {
        if (lettered.owned) dos_volume_close(lettered.volume);
        lettered.volume = nullptr;
        lettered.outer = nullptr;
        closed = true;
      }
  }
}

namespace {

// A file's bytes as kept while it was read: its head, and its tail where
// it is longer. Reading anything else gives zeros and marks the source
// short, when what the media said cannot be taken as their answer.
struct dos_sniff_source : dos_source {
  const unsigned char *head;
  size_t head_size;
  const unsigned char *tail;
  size_t tail_size;
  bool *short_of;
};

size_t dos_sniff_read_at(dos_source *base, uint64_t offset, void *buffer, size_t size) {
  const auto *source = static_cast<dos_sniff_source *>(base);
  if (offset >= source->size) return 0;
  size = static_cast<size_t>(std::min<uint64_t>(size, source->size - offset));
  auto *out = static_cast<unsigned char *>(buffer);
  const uint64_t tail_start = source->size - source->tail_size;
  for (size_t done = 0; done < size;) {
    const uint64_t at = offset + done;
    size_t part;
    if (at < source->head_size) {
      part = std::min<size_t>(size - done, source->head_size - static_cast<size_t>(at));
      memcpy(out + done, source->head + at, part);
    } else if (at >= tail_start && source->tail_size > 0) {
      part = size - done;
      memcpy(out + done, source->tail + (at - tail_start), part);
    } else {
      part = static_cast<size_t>(std::min<uint64_t>(size - done, tail_start - at));
      memset(out + done, 0, part);
      *source->short_of = true;
    }
    done += part;
  }
  return size;
}

void dos_sniff_close(dos_source *source) { delete static_cast<dos_sniff_source *>(source); }

int dos_sniff_sibling(dos_source *base, const char *, dos_source **) {
  *static_cast<dos_sniff_source *>(base)->short_of = true;
  return -1;
}

// Bytes all kept are viewed in place; a view of others is refused, and
// the reader reads them, zeros and all, marking the source short.
const unsigned char *dos_sniff_view(dos_source *base, uint64_t offset, size_t size) {
  const auto *source = static_cast<dos_sniff_source *>(base);
  if (offset > source->size || size > source->size - offset) return nullptr;
  if (offset + size <= source->head_size) return source->head + offset;
  const uint64_t tail_start = source->size - source->tail_size;
  if (source->tail_size > 0 && offset >= tail_start) return source->tail + (offset - tail_start);
  return nullptr;
}

const dos_source_calls dos_sniff_calls = {
    .read_at = dos_sniff_read_at,
    .stamp = nullptr,
    .close = dos_sniff_close,
    .open_sibling = dos_sniff_sibling,
    .view = dos_sniff_view,
};

// What the media make of size bytes kept as head and tail, as they would
// of the whole file, when every medium read only what was kept.
unsigned char dos_sniff_judge(uint64_t size, size_t tail_size, dos_sniffed *sniffed) {
  bool short_of = false;
  const unsigned char *tail = dos_sniff.tail.data() + dos_sniff.tail.size() - tail_size;
  const size_t head_size = static_cast<size_t>(std::min<uint64_t>(size, dos_sniff_head));
  auto *source = new dos_sniff_source{{&dos_sniff_calls, size}, dos_sniff.head.data(), head_size,
                                      tail, tail_size, &short_of};
  dos_volume *volume = nullptr;
  int sureness = dos_sure_none;
  char why[160];
  const int mounted = dos_mount_source(source, 0, &volume, why, sizeof why, &sureness);
  if (mounted == 0) dos_volume_close(volume);
  if (short_of) return dos_verdict_unknown;
  if (mounted == 0) {
    // Its first and last 4 KiB are always among the bytes kept.
    dos_sniff_source kept{{&dos_sniff_calls, size}, dos_sniff.head.data(), head_size, tail,
                          tail_size, &short_of};
    sniffed->fingerprint = dos_fingerprint(&kept);
    return dos_verdict_medium;
  }
  if (sureness <= dos_sure_fallback) return dos_verdict_plain;
  sniffed->why = why;
  return dos_verdict_unread;
}

}  // namespace

void dos_sniff_start(const void *reading, std::shared_ptr<const dos_listing> listing,
                     size_t index, uint64_t expected) {
  if (!dos_sniff.on) return;
  dos_sniff.reading = reading;
  if (listing != dos_sniff.listing) {
    dos_sniff.verdicts.assign(listing->entries.size(), dos_verdict_unknown);
    dos_sniff.sniffed.clear();
    dos_sniff.listing = std::move(listing);
  }
  dos_sniff.entry = index;
  dos_sniff.expected = expected;
  dos_sniff.ended = false;
  dos_sniff.head.resize(dos_sniff_head);
  dos_sniff.tail.resize(dos_sniff_tail);
}

void dos_sniff_bytes(const void *reading, uint64_t offset, const unsigned char *bytes,
                     size_t size, bool at_end) {
  if (reading != dos_sniff.reading) return;
  if (at_end) dos_sniff.ended = true;
  if (offset < dos_sniff_head) {
    const size_t part = std::min<size_t>(size, dos_sniff_head - static_cast<size_t>(offset));
    memcpy(dos_sniff.head.data() + offset, bytes, part);
  }
  // The tail as it passes, when the size is known: it ends the buffer.
  const uint64_t expected = dos_sniff.expected;
  if (expected == UINT64_MAX || expected <= dos_sniff_head) return;
  const uint64_t tail_start = expected - std::min<uint64_t>(expected - dos_sniff_head, dos_sniff_tail);
  const uint64_t from = std::max(offset, tail_start);
  const uint64_t to = std::min<uint64_t>(offset + size, expected);
  if (from >= to) return;
  memcpy(dos_sniff.tail.data() + dos_sniff_tail - (expected - from), bytes + (from - offset),
         static_cast<size_t>(to - from));
}

void dos_sniff_end(const void *reading, dos_file *file, uint64_t delivered, bool failed) {
  if (reading != dos_sniff.reading) return;
  dos_sniff.reading = nullptr;
  if (failed || !dos_sniff.ended || dos_sniff.entry >= dos_sniff.verdicts.size() ||
      (dos_sniff.expected != UINT64_MAX && dos_sniff.expected != delivered))
    return;
  const size_t tail_size = dos_tail_size(delivered);
  if (tail_size > 0) {
    if (dos_sniff.expected == UINT64_MAX) {
      // Where the size was not known, the tail is read again, if it can
      // be, from the place it is in.
      if (file->calls->read_at == nullptr) return;
      unsigned char *tail = dos_sniff.tail.data() + dos_sniff_tail - tail_size;
      if (file->calls->read_at(file, delivered - tail_size, tail, tail_size) !=
          static_cast<long>(tail_size))
        return;
    }
  }
  dos_sniffed sniffed{};
  const unsigned char verdict = dos_sniff_judge(delivered, tail_size, &sniffed);
  dos_sniff.verdicts[dos_sniff.entry] = verdict;
  if (verdict == dos_verdict_medium || verdict == dos_verdict_unread)
    dos_sniff.sniffed[dos_sniff.entry] = std::move(sniffed);
}

unsigned char dos_sniff_verdict(const dos_listing *listing, size_t index, dos_identity *identity,
                                std::string *why) {
  if (listing != dos_sniff.listing.get() || index >= dos_sniff.verdicts.size())
    return dos_verdict_unknown;
  const unsigned char verdict = dos_sniff.verdicts[index];
  if (verdict == dos_verdict_medium || verdict == dos_verdict_unread) {
    const dos_sniffed &sniffed = dos_sniff.sniffed[index];
    *identity = sniffed.fingerprint;
    *why = sniffed.why;
  }
  return verdict;
}

void dos_media_as_directories() { dos_sniff.on = true; }
