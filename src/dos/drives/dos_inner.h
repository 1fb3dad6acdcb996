// Archives and images met inside paths: a path whose directories pass
// through a file that a medium reads goes on inside the volume read from
// it, as through a directory. Each such file is mounted once, as a drive
// of its own, and kept while anything of it is open and for a while
// after, so that the paths after it find it mounted. Internal to the
// layer.
#ifndef TARNIX_DOS_DRIVES_DOS_INNER_H_
#define TARNIX_DOS_DRIVES_DOS_INNER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "dos/dos_host.h"
#include "dos/dos_state.h"
#include "dos/names/dos_path.h"
#include "dos/search/dos_listing.h"

// How many inner drives are kept that nothing holds open: the most recent
// go last, and so do those whose sources hold memory that a file about to
// be held needs (dos_held_max).
constexpr size_t dos_inner_kept_max = 16;

// Walks path on drive as dos_walk does, going into each file among its
// directories that a medium reads (a ".." straight after one leads back
// out of it): 0 with the final directory open in *out, and in *reached
// the drive it is on, drive or an inner one. A file that a medium takes
// for its own but cannot read fails the walk with the medium's reason.
// *inside, when asked, is path on *reached: its directories from that
// drive's root, and its last component.
int dos_walk_through(const dos_drive &drive, const dos_path &path, dos_directory **out,
                     std::shared_ptr<const dos_listing> *listing, bool *stamped,
                     const dos_drive **reached, dos_path *inside = nullptr);

// What the file path names on drive is to the media.
enum dos_inner_answer : int {
  dos_inner_medium = 0,  // a medium reads it: *identity is its fingerprint
  dos_inner_plain = 1,   // none does, nor takes it for its own; or it cannot be had
  dos_inner_unread = 2,  // a medium takes it for its own but cannot read it: why
};
int dos_inner_probe(const dos_drive &drive, const dos_path &path, dos_identity *identity,
                    char *why, size_t why_size);

// Keeping a file's bytes as it is read, for what a medium would make of
// them (dos_sniff_state): reading is the open file's own pointer, index
// its entry in listing, and expected its size when the listing tells it
// (UINT64_MAX when not).
void dos_sniff_start(const void *reading, std::shared_ptr<const dos_listing> listing,
                     size_t index, uint64_t expected);
void dos_sniff_bytes(const void *reading, uint64_t offset, const unsigned char *bytes,
                     size_t size, bool at_end);
// At the file's close, while file is still open: whether any medium would
// read or refuse what was read, delivered bytes in all.
void dos_sniff_end(const void *reading, dos_file *file, uint64_t delivered, bool failed);
// What was learnt of the entry at index of listing: dos_verdict, with the
// file's fingerprint for dos_verdict_medium and the reason for
// dos_verdict_unread.
unsigned char dos_sniff_verdict(const dos_listing *listing, size_t index, dos_identity *identity,
                                std::string *why);

// Why a file a medium reads is not read as a directory when it lies as
// deep as volumes may be read through (dos_depth_max).
extern const char dos_too_deep[];

// How many files the volume is read through: 0 for a drive's own.
int dos_volume_depth(const dos_volume *volume);

// Lets go of the searches and the files held ahead, and closes every
// drive the layer made, inner ones and those -m gave, each after every
// drive read from a file on it: at the end of a run, and for a test's
// fresh start.
void dos_close_all_drives();

#endif  // TARNIX_DOS_DRIVES_DOS_INNER_H_
