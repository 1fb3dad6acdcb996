// FAT volumes in disk images as a medium (fat_medium.cc).
#ifndef TARNIX_DOS_MEDIA_FAT_MEDIUM_H_
#define TARNIX_DOS_MEDIA_FAT_MEDIUM_H_

#include "dos/dos_host.h"

extern const dos_medium fat_medium;

#endif  // TARNIX_DOS_MEDIA_FAT_MEDIUM_H_
