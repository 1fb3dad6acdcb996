// The FAT volumes of a disk partitioned with an MBR (primary and logical
// drives) or a GPT, and each volume as a byte source of its own
// (partition_table.cc). Offsets and types are those of the MBR and of the
// UEFI specification's GPT.
#ifndef TARNIX_DOS_SOURCES_PARTITION_TABLE_H_
#define TARNIX_DOS_SOURCES_PARTITION_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dos/dos_host.h"

// The volumes numbered as -m X:=IMAGE@N names them.
constexpr unsigned partition_number_max = 999;

// Where a partition starts on its disk and how long it is, in bytes.
struct partition_extent {
  uint64_t start;
  uint64_t size;
};

// The FAT volumes of a partitioned disk in the order DOS gave them drive
// letters: the first primary FAT partition, each logical drive of the
// extended partition in its chain's order, then the other primary FAT
// partitions; on GPT, the FAT partitions in entry order.
struct partition_table {
  std::vector<partition_extent> volumes;
};

// Whether disk is partitioned: dos_probe_accepted with its FAT volumes in
// *table (perhaps none); dos_probe_declined when it is one volume (its
// first sector a FAT boot sector, a DOS 1.x floppy) or no table at all.
int partition_table_read(dos_source *disk, partition_table *table);

// The bytes of a partition's extent on disk (up to the disk's end), as a
// source: a volume that claims more than its partition holds reads no
// other partition's bytes. Unless owns is false it closes disk with
// itself; partition_source_own hands disk to a view made without.
dos_source *partition_source_make(dos_source *disk, const partition_extent &extent, bool owns);
void partition_source_own(dos_source *view);

// The message for a disk whose volume number (0: the first that holds one)
// cannot be read: count volumes in all, and refusal what the media said
// of the volume tried (of the first, by default). The partitions counted
// are FAT's, so a boot sector of no FAT volume is "no FAT boot sector".
void partition_refusal(unsigned number, size_t count, const char *refusal, char *why,
                       size_t why_size);

#endif  // TARNIX_DOS_SOURCES_PARTITION_TABLE_H_
