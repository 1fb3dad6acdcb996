// The mount pipeline (dos_mount.h), and dos_mount, which gives drives
// their volumes through it.

#include "dos/drives/dos_mount.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "ascii.h"
#include "dos/dos.h"
#include "dos/dos_failure.h"
#include "dos/dos_state.h"
#include "dos/drives/dos_drives.h"
#include "dos/drives/dos_file_source.h"
#include "dos/hosts/host_source.h"
#include "dos/names/dos_path.h"
#include "dos/sources/disk_container.h"
#include "dos/sources/partition_table.h"

namespace {

// The layer's drive table and current drive, by the names this file uses.
dos_drive (&dos_drives)[26] = dos_layer.drives;
const dos_current_state &dos_current = dos_layer.current;

// Containers inside containers, at most: a qcow2 image in a VHD.
constexpr int dos_wraps_max = 4;

// The message for a path no medium reads, and none refused.
const char dos_unread[] = "no medium reads it";

// The volume number of a partitioned disk source holds: 0, or non-zero
// with the message in why. Declined (1) when source is no partitioned
// disk.
int dos_mount_partition(dos_source *source, unsigned number, dos_volume **volume, char *why,
                        size_t why_size) {
  partition_table table;
  if (partition_table_read(source, &table) != dos_probe_accepted) return 1;
  const size_t count = table.volumes.size();
  if (count == 0) {
    dos_copy_text(why, why_size, "not a FAT volume (no FAT partition)");
    return -1;
  }
  if (number > count) {
    snprintf(why, why_size, "not a FAT volume (no volume @%u: the disk has %zu FAT partition%s)",
             number, count, count == 1 ? "" : "s");
    return -1;
  }
  // By default the first that reads, as DOS passed over a volume never
  // formatted; what is told is what the first said.
  std::string first_refusal;
  for (size_t i = number != 0 ? number - 1 : 0; i < count; i++) {
    dos_source *view = partition_source_make(source, table.volumes[i], false);
    dos_bid_refusal refusal;
    if (dos_bid_media(dos_image_media, true, view, volume, &refusal) == 0) {
      partition_source_own(view);
      (*volume)->source = view;
      return 0;
    }
    view->calls->close(view);
    if (first_refusal.empty()) first_refusal = refusal.why;
    if (number != 0) break;
  }
  partition_refusal(number, count, first_refusal.c_str(), why, why_size);
  return -1;
}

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
  if (drive.depth >= dos_depth_max) {
    snprintf(why, why_size, "drive %c: read through too many files", path.drive);
    return -1;
  }
  dos_source *source = nullptr;
  unsigned number = 0;
  int opened = dos_file_source_open(drive, path, &source, why, why_size);
  std::string image;
  if (opened == dos_file_source_missing && dos_split_number(path.last, &image, &number) == 0) {
    dos_path whole = path;
    whole.last = image;
    char again[128];
    if (dos_file_source_open(drive, whole, &source, again, sizeof again) == 0) opened = 0;
  }
  if (opened != 0) return -1;
  dos_volume *volume = nullptr;
  if (dos_mount_source(source, number, &volume, why, why_size) != 0) return -1;
  dos_drives[index] = {volume, true, false, drive.depth + 1};
  return 0;
}

}  // namespace

int dos_bid_media(const dos_medium *const *media, bool partitions_only, dos_source *source,
                  dos_volume **volume, dos_bid_refusal *refusal) {
  dos_volume *best = nullptr;
  int best_sureness = -1;
  refusal->sureness = -1;
  dos_copy_text(refusal->why, sizeof refusal->why, dos_unread);
  // The image media, then those a test build added that read sources.
  const dos_medium *asked[40] = {};
  size_t count = 0;
  for (const dos_medium *const *medium = media; *medium != nullptr && count < 32; ++medium)
    asked[count++] = *medium;
  for (const dos_medium *medium : dos_registered)
    if (media == dos_image_media && medium != nullptr && medium->probe_source != nullptr)
      asked[count++] = medium;
  for (const dos_medium *const *medium = asked; *medium != nullptr; ++medium) {
    if (partitions_only && !(*medium)->reads_partitions) continue;
    dos_volume *made = nullptr;
    dos_bid bid;
    bid.to_beat = best_sureness;
    (*medium)->probe_source(source, &made, &bid);
    if (bid.result == dos_probe_accepted && bid.sureness <= best_sureness) {
      (*medium)->close_volume(made);
    } else if (bid.result == dos_probe_accepted) {
      if (best != nullptr) best->medium->close_volume(best);
      best = made;
      best_sureness = bid.sureness;
    } else if (bid.result == dos_probe_refused && bid.sureness > refusal->sureness) {
      dos_failure_record said;
      dos_failure_keep(&said);
      dos_copy_text(refusal->why, sizeof refusal->why, said.text);
      refusal->sureness = bid.sureness;
    }
  }
  if (best == nullptr) return -1;
  *volume = best;
  return 0;
}

int dos_mount_source(dos_source *source, unsigned number, dos_volume **volume, char *why,
                     size_t why_size, int *sureness) {
  int said = dos_sure_none;
  // What media and containers refuse with is the layer's last failure
  // while they are asked; the caller's is put back after.
  dos_failure_record caller;
  dos_failure_keep(&caller);
  int status = 0;
  for (int wraps = 0; wraps < dos_wraps_max; ++wraps) {
    dos_source *inner = nullptr;
    const int contained = disk_container_open(source, &inner);
    if (contained == dos_probe_declined) break;
    if (contained == dos_probe_refused) {
      dos_failure_record refusal;
      dos_failure_keep(&refusal);
      dos_copy_text(why, why_size, refusal.text);
      said = dos_sure_signature;
      status = -1;
      break;
    }
    source = inner;
  }
  if (status == 0) {
    status = dos_mount_partition(source, number, volume, why, why_size);
    if (status == -1) said = dos_sure_structure;  // a partition table, found
  }
  if (status == 1 && number > 1) {
    dos_copy_text(why, why_size, "not a FAT volume (one volume, not a partitioned disk)");
    status = -1;
  } else if (status == 1 || (status == -1 && number == 0)) {
    // Without a table, or when no partition's volume reads, the source as
    // a whole: a CD image or an archive may carry a partition table too.
    // IMAGE@1 of a disk without a table is its one volume, if any.
    // A partition's refusal outranks the whole's by the reader of last
    // resort alone, as it is what that reader found.
    dos_bid_refusal refusal;
    const bool partitioned = status == -1;
    status = dos_bid_media(dos_image_media, number != 0, source, volume, &refusal);
    if (status == 0) {
      (*volume)->source = source;
    } else if (!partitioned || refusal.sureness > dos_sure_fallback) {
      dos_copy_text(why, why_size, refusal.why);
      said = refusal.sureness;
    }
  }
  if (status == 0) (*volume)->serial = ++dos_layer.inner.serials;
  if (status != 0) source->calls->close(source);
  if (sureness != nullptr) *sureness = status == 0 ? dos_sure_none : said;
  dos_failure_restore(caller);
  return status;
}

namespace {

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
