// ZIP archives as a medium (zip_medium.cc): the central directory is the
// drive's tree, each entry read by unpacking it.
#ifndef TARNIX_DOS_MEDIA_ZIP_MEDIUM_H_
#define TARNIX_DOS_MEDIA_ZIP_MEDIUM_H_

#include "dos/dos_host.h"

extern const dos_medium zip_medium;

#endif  // TARNIX_DOS_MEDIA_ZIP_MEDIUM_H_
