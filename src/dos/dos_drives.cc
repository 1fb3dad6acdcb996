// The drive table: what each letter is, mounting by asking the media in
// turn, and which drive is current and where.

#include "dos/dos_drives.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "ascii.h"
#include "dos/dos.h"
#include "dos/dos_file_source.h"
#include "dos/dos_host.h"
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

// Asks every medium in turn whether path (or, when source is not null,
// that source) holds one of its volumes: the first to accept wins; when
// none does, the last refusal's reason is in why, since a medium asked
// later knows its kind more surely (a ZIP archive is no FAT volume).
int dos_probe_media(const char *path, dos_source *source, dos_volume **volume, char *why,
                    size_t why_size) {
  std::string scratch(why_size, '\0');
  bool refused = false;
  auto ask = [&](const dos_medium *medium) {
    if (source != nullptr && medium->probe_source == nullptr) return false;
    const int said = source != nullptr
                         ? medium->probe_source(source, volume, scratch.data(), why_size)
                         : medium->probe(path, volume, scratch.data(), why_size);
    if (said == dos_probe_refused) {
      refused = true;
      snprintf(why, why_size, "%s", scratch.c_str());
    }
    return said == dos_probe_accepted;
  };
  for (const dos_medium *const *medium = dos_known_media; *medium != nullptr; ++medium)
    if (ask(*medium)) return 0;
  for (const dos_medium *medium : dos_registered)
    if (medium != nullptr && ask(medium)) return 0;
  if (!refused) snprintf(why, why_size, "%s", "no medium reads it");
  return -1;
}

// "Y:\PATH\FILE": a file on drive Y:, given before, whose volume is
// read through Y:'s own medium.
int dos_mount_from_drive(int index, const char *text, char *why, size_t why_size) {
  dos_path path;
  if (dos_parse_path(text, dos_path_max, &path) != 0 || path.drive == 0) {
    snprintf(why, why_size, "%s", "path not found");
    return -1;
  }
  const int from = path.drive - 'A';
  if (from == index) {
    snprintf(why, why_size, "drive %c: cannot be read from itself", path.drive);
    return -1;
  }
  const dos_drive &drive = dos_drives[from];
  if (drive.volume == nullptr) {
    snprintf(why, why_size, "drive %c: not given before", path.drive);
    return -1;
  }
  if (drive.depth >= dos_depth_max) {
    snprintf(why, why_size, "drive %c: read through too many files", path.drive);
    return -1;
  }
  dos_source *source = nullptr;
  if (dos_file_source_open(drive, path, &source, why, why_size) != 0) return -1;
  dos_volume *volume = nullptr;
  if (dos_probe_media(nullptr, source, &volume, why, why_size) != 0) {
    source->calls->close(source);
    return -1;
  }
  dos_drives[index] = {volume, true, false, drive.depth + 1};
  return 0;
}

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
  // the host's drives.
  dos_drive &c = dos_drives['C' - 'A'];
  if (dos_layer.given_host_root != nullptr && c.volume == nullptr)
    c = {dos_layer.given_host_root, false, true};
  for (int index = 0; index < 26 && dos_layer.given_host_root == nullptr; ++index) {
    dos_drive &drive = dos_drives[index];
    const char *host_path = dos_host_drive_root(index);
    dos_volume *root = nullptr;
    char why[128];
    if (drive.volume == nullptr && host_path != nullptr &&
        dos_probe_media(host_path, nullptr, &root, why, sizeof why) == 0)
      drive = {root, true, true};
  }
  dos_locate_current();
}

const dos_drive *dos_drive_for(char letter) {
  dos_settle_drives();
  const int index = dos_index_of(letter == 0 ? dos_current.letter : letter);
  return index >= 0 && dos_drives[index].volume != nullptr ? &dos_drives[index] : nullptr;
}

int dos_mount(char letter, const char *path, char *why, size_t why_size) {
  const int index = dos_index_of(letter);
  if (index < 0 || dos_current.settled) {
    snprintf(why, why_size, "%s", "no such drive");
    return -1;
  }
  // A drive letter the host's own paths begin with is a file on another
  // drive only when -m gave that drive.
  const char drive = ascii_upper(path[0]);
  if (drive >= 'A' && drive <= 'Z' && path[1] == ':' &&
      (!dos_host_paths_lettered || dos_drives[drive - 'A'].volume != nullptr))
    return dos_mount_from_drive(index, path, why, why_size);
  dos_volume *volume = nullptr;
  if (dos_probe_media(path, nullptr, &volume, why, why_size) != 0) return -1;
  dos_drives[index] = {volume, true, false};
  return 0;
}
