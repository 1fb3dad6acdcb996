// The drive table: what each letter is, and which drive is current and
// where. Drives get their volumes through the mount pipeline (dos_mount.cc).

#include "dos/drives/dos_drives.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "ascii.h"
#include "dos/dos.h"
#include "dos/dos_host.h"
#include "dos/dos_failure.h"
#include "dos/dos_state.h"
#include "dos/names/dos_path.h"

int dos_index_of(char letter) {
  letter = ascii_upper(letter);
  return letter >= 'A' && letter <= 'Z' ? letter - 'A' : -1;
}

namespace {

// The layer's drive table and current drive, by the names this file uses.
dos_drive (&dos_drives)[26] = dos_layer.drives;
dos_current_state &dos_current = dos_layer.current;


}  // namespace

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
  // the host's drives. A letter -m gave that could not be mounted stays
  // empty: what was listed or checked on it must not be the host's.
  dos_drive &c = dos_drives['C' - 'A'];
  if (dos_layer.given_host_root != nullptr && c.volume == nullptr &&
      dos_layer.unmounted['C' - 'A'].empty())
    c = {dos_layer.given_host_root, false, true};
  for (int index = 0; index < 26 && dos_layer.given_host_root == nullptr; ++index) {
    dos_drive &drive = dos_drives[index];
    const char *host_path = dos_host_drive_root(index);
    dos_volume *root = nullptr;
    char why[160];
    if (drive.volume == nullptr && host_path != nullptr && dos_layer.unmounted[index].empty() &&
        dos_open_directory_path(host_path, &root, why, sizeof why) == dos_probe_accepted)
      drive = {root, true, true};
  }
  dos_locate_current();
}

int dos_open_directory_path(const char *path, dos_volume **volume, char *why, size_t why_size) {
  // The host's media, then the test build's, in one list.
  const dos_medium *media[dos_registered_max + 4] = {};
  size_t count = 0;
  for (const dos_medium *const *medium = dos_host_media; *medium != nullptr && count < 4; ++medium)
    media[count++] = *medium;
  for (const dos_medium *medium : dos_registered)
    if (medium != nullptr && medium->open_path != nullptr) media[count++] = medium;
  int said = dos_probe_declined;
  for (size_t i = 0; i < count; ++i) {
    char reason[160];
    const int answer = media[i]->open_path(path, volume, reason, sizeof reason);
    if (answer == dos_probe_declined) continue;
    snprintf(why, why_size, "%s", reason);
    if (answer == dos_probe_accepted) return answer;
    said = answer;
  }
  return said;
}

void dos_fail_drive(char letter) {
  const int index = dos_index_of(letter == 0 ? dos_current.letter : letter);
  if (index >= 0 && !dos_layer.unmounted[index].empty())
    dos_fail_unmounted(static_cast<char>('A' + index), dos_layer.unmounted[index].c_str());
  else
    dos_fail(dos_why_no_drive);
}

const dos_drive *dos_drive_for(char letter) {
  dos_settle_drives();
  const int index = dos_index_of(letter == 0 ? dos_current.letter : letter);
  return index >= 0 && dos_drives[index].volume != nullptr ? &dos_drives[index] : nullptr;
}
