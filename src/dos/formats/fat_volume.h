// Reading a FAT12, FAT16 or FAT32 volume held in a disk image, through a
// byte source alone (dos_host.h): the boot sector, directories and files
// along their cluster chains. Internal to the FAT medium.
#ifndef TARNIX_DOS_FORMATS_FAT_VOLUME_H_
#define TARNIX_DOS_FORMATS_FAT_VOLUME_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dos/dos_host.h"

// What fat_volume_open learned from the boot sector. Offsets are in bytes
// from the start of the source, which is the volume's.
struct fat_volume {
  dos_source *source;   // the image; the volume only reads it
  uint64_t image_size;  // bytes in the source; reads beyond are read errors
  int fat_bits;         // 12, 16 or 32, by cluster count
  uint32_t bytes_per_sector, sectors_per_cluster, cluster_bytes;
  uint64_t fat_offset;  // the file allocation table in use (the first, unless
                        // a FAT32 volume names another one active)
  uint64_t fat_bytes;   // size of one file allocation table
  uint64_t root_offset;    // FAT12/16: the fixed root directory
  uint32_t root_entries;
  uint32_t root_cluster;   // FAT32: the root directory's first cluster
  uint64_t data_offset;    // cluster 2
  uint32_t cluster_count;  // valid cluster numbers are 2 .. cluster_count + 1

  // The last block of the file allocation table read, so that walking a
  // chain costs one read per block rather than one per cluster. Filled
  // on demand; mutable because walks take the volume as const.
  mutable std::vector<unsigned char> fat_cache;
  mutable uint64_t fat_cache_offset;  // image offset of fat_cache[0]
};

// What fat_volume_open says of an image.
enum fat_open_result : int {
  fat_open_ok = 0,
  fat_open_not_fat = 1,  // no FAT volume: why gives the reason
  fat_open_other = 2,    // another file system: why says which, in a whole message
};

// Reads the boot sector of the volume source holds, which stays the
// caller's: its BPB (also without the boot sector's signature, as on some
// floppies), or a DOS 1.x floppy by its media byte and size. A partitioned
// disk's volumes are read through their own sources (partition_table.h).
// Returns fat_open_result, with a short English reason in why otherwise
// ("not a FAT volume", "truncated boot sector", "zero sectors per
// cluster", "exFAT volume: not supported", ...).
int fat_volume_open(dos_source *source, fat_volume *volume, char *why, size_t why_size);

// Whether the 512 bytes at boot hold a BPB that checks out for a volume of
// image_size bytes, with the boot sector's signature when signed_only:
// null, or the problem found.
const char *fat_boot_problem(const unsigned char *boot, uint64_t image_size, bool signed_only);

// Whether source holds a DOS 1.x floppy, told by its media byte and size.
bool fat_dos1_floppy(dos_source *source);

// One directory entry, with the long name stored before it.
struct fat_entry {
  unsigned char raw_name[11];  // as stored, except 0x05 in byte 0 back to 0xE5
  std::string long_name;       // UTF-8, when a complete long name with the right
                               // checksum comes before the entry; else empty
  unsigned char attributes;
  uint32_t first_cluster;  // with the high word on FAT32
  uint32_t size;
  uint16_t date, time;  // as stored
};

// Lists a directory into *entries (replacing what it held): first_cluster
// 0 means the root. Entries come in the directory's own order, without
// deleted entries, "." and "..", or long-name entries; the listing ends at
// the first entry whose first byte is 0. The volume label (attribute 0x08)
// is listed. A chain that loops, leaves the volume or meets a free,
// reserved or bad cluster, a read error, the image's end, and the 65,536th
// entry (2 MiB, FAT's limit, of which a longer chain is damaged), end the
// listing: non-zero when nothing could be read at all, else 0 with what
// was read. Reads go in pieces of 64 KiB at most and stop at the image's
// end. *damaged, when asked, says why the listing ended before an end
// entry or the chain's end mark ("directory's cluster chain runs into a
// free cluster", "image ends inside the directory", "more than 65536
// entries"), else is null.
int fat_read_directory(const fat_volume *volume, uint32_t first_cluster,
                       std::vector<fat_entry> *entries, const char **damaged = nullptr);

// The parent a subdirectory records: the first cluster its ".." entry
// names (0 for the root), found among its first two entries, where every
// subdirectory has "." and "..". 0 with it in *parent; 1 when it has no
// such entry; -1 when first_cluster is none or not one entry of it can be
// read, as then the directory cannot be listed.
int fat_directory_parent(const fat_volume *volume, uint32_t first_cluster, uint32_t *parent);

// Where a file's read broke (fat_reader's broke), as fat_break_words says it.
enum fat_break : int {
  fat_break_none = 0,
  fat_break_free,      // the chain runs into a free cluster
  fat_break_bad,       // into one marked bad
  fat_break_reserved,  // into a reserved value
  fat_break_outside,   // to a cluster the volume does not have
  fat_break_short,     // its end mark comes before the file's size
  fat_break_loop,      // it comes back on itself
  fat_break_image_end, // the image ends inside the file
  fat_break_read,      // the image could not be read
};

// What broke, in words that follow "cluster chain of NAME " for the
// chain's breaks (fat_break_free .. fat_break_loop), else whole.
const char *fat_break_words(int broke);
bool fat_break_of_chain(int broke);

// Sequential reading of one file along its cluster chain, up to its size.
// runs holds the runs of consecutive clusters passed (first -> last), so
// that a chain coming back on itself is caught at the first cluster it
// meets again; the current run, from run_first, may grow up to run_limit.
struct fat_reader {
  const fat_volume *volume;
  uint32_t cluster;
  uint32_t offset_in_cluster;
  uint32_t remaining;
  uint32_t clusters_walked;
  int failed;
  int broke;  // fat_break, once failed
  std::map<uint32_t, uint32_t> runs;
  uint32_t run_first, run_limit;
};
void fat_reader_start(const fat_volume *volume, const fat_entry *entry, fat_reader *reader);

// Reads up to size bytes into buffer: returns the bytes read, 0 at the end
// of the file, or -1 when the chain loops, leaves the volume, meets a free,
// reserved or bad cluster, ends before the file's size, or a read fails or
// comes up short. A call that meets such a break after reading something
// returns what it read (every byte before the break, and what a short
// read gave), and the next call -1; after -1 every later call
// returns -1, with broke saying why. Consecutive
// clusters are read with one read from the source.
long fat_reader_read(fat_reader *reader, unsigned char *buffer, size_t size);

#endif  // TARNIX_DOS_FORMATS_FAT_VOLUME_H_
