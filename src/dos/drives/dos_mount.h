// The mount pipeline: the one route from bytes to the volume they hold,
// for drives -m gives (dos_letters.cc) and files a path passes through
// (dos_inner.h). Internal to the layer, and for tests and
// fuzz targets that mount bytes of their own.
//
// A host path names a directory (a directory medium takes it), or a file
// opened once as a byte source. A source is unwrapped while a container
// recognises it (a dynamic VHD, a qcow2 image); a partitioned disk gives
// the source of the volume asked for; then every image medium bids on the
// source and the surest acceptance wins (dos_host.h, dos_sureness). A file
// on another drive, from inside an archive or on a disc image, takes the
// very same route.
#ifndef TARNIX_DOS_DRIVES_DOS_MOUNT_H_
#define TARNIX_DOS_DRIVES_DOS_MOUNT_H_

#include <cstddef>

#include "dos/dos_host.h"

// The volume source holds: the volume numbered number of a partitioned
// disk (as IMAGE@N names it: 1 and up), or with 0 the first that holds
// one. 0 with the volume in *volume, which owns the source from then on
// (dos_volume_close closes both); non-zero with the message in why, the
// source closed, and in *sureness (when asked) how sure the surest
// refusal was (dos_sureness): dos_sure_fallback or less when nothing of
// any medium's kind was found.
int dos_mount_source(dos_source *source, unsigned number, dos_volume **volume, char *why,
                     size_t why_size, int *sureness = nullptr);

// The message for a source no medium reads, and none refused.
extern const char dos_unread[];

// What the surest refusal of a bidding said, and how sure it was (-1 when
// none refused, and why says "no medium reads it").
struct dos_bid_refusal {
  int sureness;
  char why[160];
};

// The bidding alone, over the media of a list that ends with null (with
// partitions_only, those that read partitions' volumes): 0 with the
// surest acceptance's volume (the first asked, between equally sure
// ones), the others closed; non-zero with the surest refusal in *refusal.
// source stays the caller's.
int dos_bid_media(const dos_medium *const *media, bool partitions_only, dos_source *source,
                  dos_volume **volume, dos_bid_refusal *refusal);

#endif  // TARNIX_DOS_DRIVES_DOS_MOUNT_H_
