// ISO 9660 volumes of CD-ROM images as a medium (iso_host.cc): plain
// images of 2,048-byte sectors, raw rips of 2,352- or 2,336-byte sectors,
// and CUE sheets naming such a rip.
#ifndef TARNIX_DOS_MEDIA_ISO_MEDIUM_H_
#define TARNIX_DOS_MEDIA_ISO_MEDIUM_H_

#include <cstddef>

#include "dos/dos_host.h"

extern const dos_medium iso_medium;

// The sectors' user data of the CD image in image, by its content (an ISO
// 9660 volume descriptor at sector 16 in one of the sector layouts),
// owning image: dos_probe_accepted with the data in *sectors;
// dos_probe_declined, image still the caller's, when it holds none.
int iso_host_sectors(dos_source *image, dos_source **sectors);

// The ISO 9660 volume in sectors as a volume of iso_medium, which then
// owns them: 0, or non-zero with the message in why ("not an ISO 9660
// volume (REASON)"), sectors closed.
int iso_host_open(dos_source *sectors, dos_volume **volume, char *why, size_t why_size);

#endif  // TARNIX_DOS_MEDIA_ISO_MEDIUM_H_
