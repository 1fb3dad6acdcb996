// dos_mount: the drives -m gives, each through the mount pipeline, from a
// host path or from a file on a drive given before, the archives and
// images on the file's way gone into.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "ascii.h"
#include "dos/dos.h"
#include "dos/dos_state.h"
#include "dos/drives/dos_drives.h"
#include "dos/drives/dos_file_source.h"
#include "dos/drives/dos_inner.h"
#include "dos/drives/dos_mount.h"
#include "dos/hosts/host_source.h"
#include "dos/names/dos_path.h"
#include "dos/sources/partition_table.h"

namespace {

// The layer's drive table and current drive, by the names this file uses.
dos_drive (&dos_drives)[26] = dos_layer.drives;
const dos_current_state &dos_current = dos_layer.current;

// IMAGE@N: the image and the volume number N (1 to 999), or non-zero
// when text does not end so.
int dos_split_number(const std::string &text, std::string *image, unsigned *number) {
  const size_t at = text.rfind('@');
  if (at == std::string::npos || at == 0 || at + 1 >= text.size() || text.size() - at - 1 > 3 ||
      text[at + 1] < '1' || text[at + 1] > '9')
    return -1;
  unsigned value = 0;
  for (size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  if (value > partition_number_max) return -1;
  image->assign(text, 0, at);
  *number = value;
  return 0;
}

// "Y:\PATH\FILE" (or "Y:\PATH\FILE@N" when no such file is there): a file
// on drive Y:, given before, read through Y:'s own medium.
int dos_mount_from_drive(int index, const char *text, char *why, size_t why_size) {
  dos_path path;
  if (dos_parse_path(text, dos_path_max, &path) != 0 || path.drive == 0) {
    dos_copy_text(why, why_size, "path not found");
    return -1;
  }
  const int from = path.drive - 'A';
  if (from == index) {
    snprintf(why, why_size, "drive %c: cannot be read from itself", path.drive);
    return -1;
  }
  const dos_drive &drive = dos_drives[from];
  if (drive.volume == nullptr) {
    snprintf(why, why_size, "drive %c: %s", path.drive,
             dos_layer.unmounted[from].empty() ? "not given before" : "could not be mounted");
    return -1;
  }
  // The directory the file is in, through the archives and images on its
  // way; the file is then read through the drive that directory is on.
  path.from_root = true;
  dos_directory *directory = nullptr;
  std::shared_ptr<const dos_listing> listing;
  const dos_drive *reached = nullptr;
  dos_path inside;
  if (dos_walk_through(drive, path, &directory, &listing, nullptr, &reached, &inside) != 0) {
    dos_copy_text(why, why_size, "path not found");
    return -1;
  }
  directory->volume->medium->close_directory(directory);
  if (reached->depth >= dos_depth_max) {
    snprintf(why, why_size, "drive %c: read through too many files", path.drive);
    return -1;
  }
  dos_source *source = nullptr;
  unsigned number = 0;
  int opened = dos_file_source_open(*reached, inside, &source, why, why_size);
  std::string image;
  if (opened == dos_file_source_missing && dos_split_number(inside.last, &image, &number) == 0) {
    dos_path whole = inside;
    whole.last = image;
    char again[128];
    if (dos_file_source_open(*reached, whole, &source, again, sizeof again) == 0) opened = 0;
  }
  if (opened != 0) return -1;
  dos_volume *volume = nullptr;
  if (dos_mount_source(source, number, &volume, why, why_size) != 0) return -1;
  dos_drives[index] = {volume, true, false, reached->depth + 1, reached};
  return 0;
}


// dos_mount's work, for one letter.
int dos_mount_letter(char letter, const char *path, char *why, size_t why_size) {
  const int index = dos_index_of(letter);
  if (index < 0 || dos_current.settled) {
    dos_copy_text(why, why_size, "no such drive");
    return -1;
  }
  // A drive letter the host's own paths begin with is a file on another
  // drive only when -m gave that drive, whether it mounted or not.
  const char drive = ascii_upper(path[0]);
  if (drive >= 'A' && drive <= 'Z' && path[1] == ':' &&
      (!dos_host_paths_lettered || dos_drives[drive - 'A'].volume != nullptr ||
       !dos_layer.unmounted[drive - 'A'].empty()))
    return dos_mount_from_drive(index, path, why, why_size);
  // A directory, by the host's medium or one a test build added.
  dos_volume *volume = nullptr;
  char refusal[160];
  const int directory = dos_open_directory_path(path, &volume, refusal, sizeof refusal);
  if (directory == dos_probe_accepted) {
    dos_drives[index] = {volume, true, false};
    return 0;
  }
  // Else a file, or a block device; a path that exists as given is the
  // image, whatever it holds, and only one that does not is IMAGE@N.
  dos_source *source = nullptr;
  char reason[128];
  unsigned number = 0;
  int opened = host_source_open(path, &source, reason, sizeof reason);
  std::string image;
  if (opened == dos_probe_declined && dos_split_number(path, &image, &number) == 0)
    opened = host_source_open(image.c_str(), &source, reason, sizeof reason);
  if (opened == dos_probe_refused) {
    snprintf(why, why_size, "not a FAT volume (%s)", reason);
    return -1;
  }
  if (opened != dos_probe_accepted) {
    dos_copy_text(why, why_size, directory == dos_probe_refused ? refusal : dos_unread);
    return -1;
  }
  if (dos_mount_source(source, number, &volume, why, why_size) != 0) return -1;
  dos_drives[index] = {volume, true, false};
  return 0;
}

}  // namespace

int dos_mount(char letter, const char *path, char *why, size_t why_size) {
  const int mounted = dos_mount_letter(letter, path, why, why_size);
  const int index = dos_index_of(letter);
  if (mounted != 0 && index >= 0 && !dos_current.settled) dos_layer.unmounted[index] = why;
  return mounted;
}
