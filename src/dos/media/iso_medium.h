// ISO 9660 volumes of CD-ROM images as a medium (iso_medium.cc): plain
// images of 2,048-byte sectors, raw rips of 2,352- or 2,336-byte sectors,
// and CUE sheets naming such a rip.
#ifndef TARNIX_DOS_MEDIA_ISO_MEDIUM_H_
#define TARNIX_DOS_MEDIA_ISO_MEDIUM_H_

#include "dos/dos_host.h"

extern const dos_medium iso_medium;

#endif  // TARNIX_DOS_MEDIA_ISO_MEDIUM_H_
