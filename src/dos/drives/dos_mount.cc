// The mount pipeline (dos_mount.h).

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

const char dos_unread[] = "no medium reads it";

namespace {

// Containers inside containers, at most: a qcow2 image in a VHD.
constexpr int dos_wraps_max = 4;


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
