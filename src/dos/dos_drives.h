// The drive table and the current drive, shared by the layer's files.
// Internal to the layer.
#ifndef TARNIX_DOS_DOS_DRIVES_H_
#define TARNIX_DOS_DOS_DRIVES_H_

#include <array>
#include <string>
#include <vector>

#include "dos/dos_host.h"

struct dos_drive {
  dos_volume *volume = nullptr;  // null: the letter names nothing
  bool owned = false;      // made by a probe, closed by dos_reset
  bool host_root = false;  // drive C: as the host's root, made when no -m gave it
  int depth = 0;  // how many files on other drives its volume is read through
};

// The most files on other drives one volume may be read through.
constexpr int dos_depth_max = 8;

extern dos_drive dos_drives[26];

// Which drive is current, and the host names of its current directory's
// components below its root.
struct dos_current_state {
  bool settled = false;  // drive C: made, and the rest below worked out once
  char letter = 'C';
  bool here = false;     // the working directory is on that drive
  bool unknown = false;  // the working directory cannot be read
  std::vector<std::string> below;
};

extern dos_current_state dos_current;

// The media a test build added (dos_register_medium), asked after the
// host's own; unused slots are null.
using dos_registered_list = std::array<const dos_medium *, 4>;
const dos_registered_list &dos_registered_media();

// Makes drive C: unless it was given, and works out the current drive,
// once.
void dos_settle_drives();

// Works out the current drive afresh.
void dos_locate_current();

// The drive a letter names (0: the current drive), settling drives first;
// null when the letter names nothing.
const dos_drive *dos_drive_for(char letter);

// Whether relative paths on drive start in the working directory.
bool dos_is_current(const dos_drive *drive);

#endif  // TARNIX_DOS_DOS_DRIVES_H_
