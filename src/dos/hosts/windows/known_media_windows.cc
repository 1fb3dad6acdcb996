// The media dos_mount knows on Windows, in the order it asks them: a
// directory first, then the media that read a volume from a file; and the
// system's own drive letters as drives.

#include <windows.h>

#include "dos/dos_host.h"
#include "dos/media/fat_medium.h"
#include "dos/media/iso_medium.h"
#include "dos/hosts/windows/windows_host.h"
#include "dos/media/zip_medium.h"

const dos_medium *const dos_known_media[] = {&windows_medium, &fat_medium, &zip_medium,
                                               &iso_medium, nullptr};

// Each letter the system has is its root, unless -m gives the letter.
const char *dos_host_drive_root(int index) {
  static char roots[26][4];
  if (index < 0 || index >= 26 || ((GetLogicalDrives() >> index) & 1) == 0) return nullptr;
  roots[index][0] = static_cast<char>('A' + index);
  roots[index][1] = ':';
  roots[index][2] = '\\';
  return roots[index];
}

const bool dos_host_paths_lettered = true;
