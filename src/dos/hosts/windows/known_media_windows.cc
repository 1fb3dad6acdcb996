// The Windows host's own medium, its directories, which dos_mount asks for
// a path before opening it as a file; and the system's own drive letters
// as drives.

#include <windows.h>

#include "dos/dos_host.h"
#include "dos/hosts/windows/windows_host.h"

const dos_medium *const dos_host_media[] = {&windows_medium, nullptr};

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
