// FAT volumes in disk images as a medium (fat_host.cc).
#ifndef TARNIX_DOS_MEDIA_FAT_MEDIUM_H_
#define TARNIX_DOS_MEDIA_FAT_MEDIUM_H_

#include <cstddef>

#include "dos/dos_host.h"

extern const dos_medium fat_medium;

// The FAT volume in source as a volume of fat_medium, which then owns the
// source: 0, or non-zero with the message in why ("not a FAT volume", or
// "not a FAT volume (REASON)"), the source closed.
int fat_host_open(dos_source *source, dos_volume **volume, char *why, size_t why_size);

// The same for the number-th FAT volume of a partitioned disk, counted
// from 1 in the order DOS gave drive letters; 0 for the first that holds
// one (fat_volume.h). An exFAT or NTFS volume is refused with its own
// message ("exFAT volume: not supported").
int fat_host_open_number(dos_source *source, unsigned number, dos_volume **volume, char *why,
                         size_t why_size);

#endif  // TARNIX_DOS_MEDIA_FAT_MEDIUM_H_
