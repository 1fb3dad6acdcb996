// The drive table: what each letter is, and which drive is current and
// where. Drives get their volumes through the mount pipeline (dos_mount.cc).

#include "dos/dos_drives.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "ascii.h"
#include "dos/dos.h"
#include "dos/dos_host.h"
#include "dos/names/dos_path.h"
#include "dos/search/dos_search.h"
#include "dos/stream/dos_stream.h"

dos_drive dos_drives[26];
dos_current_state dos_current;

namespace {

dos_registered_list dos_registered;

dos_volume *dos_given_host_root = nullptr;  // from dos_reset, for tests

int dos_index_of(char letter) {
  letter = ascii_upper(letter);
  return letter >= 'A' && letter <= 'Z' ? letter - 'A' : -1;
}

// The host directory at path, by the host's own media.
int dos_open_host_directory(const char *path, dos_volume **volume) {
  for (const dos_medium *const *medium = dos_host_media; *medium != nullptr; ++medium) {
    char why[128];
    if ((*medium)->open_path(path, volume, why, sizeof why) == dos_probe_accepted) return 0;
  }
  return -1;
}

}  // namespace

const dos_registered_list &dos_registered_media() { return dos_registered; }

// The current drive is the one that holds the working directory, the
// deepest when several do; when none does, C: at its root. When the
// working directory cannot be read at all, C: is current there, unnamed.
void dos_locate_current() {
  dos_current.letter = 'C';
  dos_current.here = false;
  dos_current.unknown = false;
  dos_current.below.clear();
  for (int i = 0; i < 26; ++i) {
    const dos_drive &drive = dos_drives[i];
    if (drive.volume == nullptr || drive.volume->medium->locate_current == nullptr) continue;
    std::vector<std::string> below;
    const int located = drive.volume->medium->locate_current(drive.volume, &below);
    if (located < 0) dos_current.unknown = true;
    if (located != 0 || (dos_current.here && below.size() >= dos_current.below.size())) continue;
    dos_current.here = true;
    dos_current.letter = static_cast<char>('A' + i);
    dos_current.below = std::move(below);
  }
  // When it cannot be read, drive C: left as the host's root still holds
  // it: relative paths start there, and ".." is the host's own. A C: made
  // of something else cannot be known to hold it: C: at its root.
  if (dos_current.unknown) {
    dos_current.letter = 'C';
    dos_current.here = dos_drives['C' - 'A'].host_root;
    dos_current.below.clear();
  }
}

void dos_settle_drives() {
  if (dos_current.settled) return;
  dos_current.settled = true;
  // The time zone is read now, before any file is opened ahead: read at
  // the first conversion instead, when reading ahead may hold every
  // descriptor there is, it would be lost and every time shown in UTC.
  dos_host_read_time_zone();
  // A test's stand-in for the host's root is drive C:, and stands for all
  // the host's drives.
  dos_drive &c = dos_drives['C' - 'A'];
  if (dos_given_host_root != nullptr && c.volume == nullptr)
    c = {dos_given_host_root, false, true};
  for (int index = 0; index < 26 && dos_given_host_root == nullptr; ++index) {
    dos_drive &drive = dos_drives[index];
    const char *host_path = dos_host_drive_root(index);
    dos_volume *root = nullptr;
    if (drive.volume == nullptr && host_path != nullptr &&
        dos_open_host_directory(host_path, &root) == 0)
      drive = {root, true, true};
  }
  dos_locate_current();
}

const dos_drive *dos_drive_for(char letter) {
  dos_settle_drives();
  const int index = dos_index_of(letter == 0 ? dos_current.letter : letter);
  return index >= 0 && dos_drives[index].volume != nullptr ? &dos_drives[index] : nullptr;
}

bool dos_is_current(const dos_drive *drive) {
  return drive != nullptr && drive == dos_drive_for(0) && dos_current.here;
}

int dos_mount_volume(char letter, dos_volume *volume) {
  const int index = dos_index_of(letter);
  if (index < 0 || dos_current.settled || volume == nullptr) return -1;
  dos_drives[index] = {volume, false, false};
  return 0;
}

int dos_register_medium(const dos_medium *medium) {
  for (const dos_medium *&slot : dos_registered) {
    if (slot != nullptr) continue;
    slot = medium;
    return 0;
  }
  return -1;
}

void dos_reset(dos_volume *host_root) {
  dos_search_reset();
  dos_stream_reset();
  // A volume read from a file on another drive is closed before that
  // drive's.
  for (int depth = dos_depth_max; depth >= 0; --depth)
    for (dos_drive &drive : dos_drives)
      if (drive.volume != nullptr && drive.depth == depth) {
        if (drive.owned) dos_volume_close(drive.volume);
        drive = dos_drive();
      }
  dos_current = dos_current_state();
  dos_given_host_root = host_root;
}
