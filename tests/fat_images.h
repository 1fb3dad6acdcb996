// FAT volumes in image files, made at test time with dosfstools and mtools
// so that what a test expects comes from what it put on them, never from
// the reader under test; and damage done to their bytes.
#ifndef TARNIX_TESTS_FAT_IMAGES_H_
#define TARNIX_TESTS_FAT_IMAGES_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// A kind of volume the tests make.
struct fat_image_kind {
  const char *name;   // for messages and file names
  int bits;           // 12, 16 or 32
  bool partitioned;   // the first partition of an MBR-partitioned disk
  const char *mkfs;   // mkfs.fat's options for it, besides offset and size
  unsigned size_kib;  // the volume's size
};

// The kinds every FAT test covers, in this order: a 1.44 MiB floppy
// (FAT12), FAT16, FAT32 of one-sector clusters (past 65,535 of them, where
// a cluster number's high word counts), and FAT16 as a disk's partition.
constexpr int fat_image_kind_count = 4;
extern const fat_image_kind fat_image_kinds[fat_image_kind_count];

// Where the partitioned kind's volume starts, in 512-byte sectors.
constexpr uint32_t fat_partition_sector = 2048;

// A volume of a kind in an image file.
struct fat_image {
  const fat_image_kind *kind;
  std::string path;
};

// The volume's offset in its image.
uint64_t fat_image_base(const fat_image &image);

// True when mkfs.fat and the mtools commands used here are installed.
bool fat_tools_present();

// The helpers below return 0 on success; on failure they say why on
// standard error.

// Makes image anew: an empty volume of its kind, inside an MBR whose one
// partition (FAT16, type 0x06) holds it for the partitioned kind, and
// labelled label.
int fat_image_make(const fat_image &image, const char *label);

// A file to put on a volume.
struct fat_image_file {
  std::string name;  // its name there, long or short, as mtools stores it
  std::string bytes;
  time_t stamp;      // its date and time there are this, in UTC
};

// Copies files, in their order and in one mtools session, into directory
// on the volume ("" is the root, '/' separates names). mtools takes free
// clusters in order, from the first free one at a session's start (on
// FAT32 from its hint of the next free one): where a file lands follows
// from the order of sessions and of files in them.
int fat_image_put_files(const fat_image &image, const std::string &directory,
                        const std::vector<fat_image_file> &files);

// Makes directories on the volume, in their order and in one session.
int fat_image_make_directories(const fat_image &image, const std::vector<std::string> &paths);

// Runs the mtools command tool on the volume with arguments, which name
// files on it as ::PATH and are passed to the shell as they are: mdel,
// mattrib and the like.
int fat_image_mtools(const fat_image &image, const std::string &tool,
                     const std::string &arguments);

// Sets a FAT32 volume's hint of the next free cluster, where mtools starts
// looking; 0xFFFFFFFF means unknown, so it starts at cluster 2.
int fat_image_set_next_free(const fat_image &image, uint32_t cluster);

// The clusters of the file or directory at path ('/' between names, ""
// for the root) in chain order, as mtools' mshowfat reports them; none
// when it cannot say.
std::vector<uint32_t> fat_image_clusters(const fat_image &image, const std::string &path);

// Where a volume's tables and areas lie in its image, read from its boot
// sector by the fields' fixed offsets, for damaging them.
struct fat_layout {
  int bits;
  int fat_count;
  uint64_t fat[2];        // the first two tables
  uint64_t root;          // the root directory of FAT12 and FAT16
  uint32_t root_entries;
  uint64_t data;          // cluster 2
  uint32_t cluster_bytes;
};
fat_layout fat_layout_of(const std::string &image, uint64_t base, int bits);

// The offset of cluster's first byte.
uint64_t fat_cluster_at(const fat_layout &layout, uint32_t cluster);

// Sets cluster's entry to value in the first tables tables: all of them by
// default, or only the first, the one a reader takes.
void fat_set_link(std::string *image, const fat_layout &layout, uint32_t cluster, uint32_t value,
                  int tables = 2);

// The offset of the directory entry, among entries entries from directory,
// whose stored 11-byte name is raw; std::string::npos when none is.
size_t fat_find_entry(const std::string &image, uint64_t directory, size_t entries,
                      const char *raw);

// An entry's first cluster, from its low word (all of it on FAT12 and 16).
uint32_t fat_entry_cluster(const std::string &image, size_t entry);

// value as bytes bytes, least significant first, as FAT stores numbers.
std::string little_endian(uint32_t value, int bytes);

// A 360K floppy laid out by hand, for faults no tool writes: FAT12, 512
// bytes a sector, 1024-byte clusters, one reserved sector, two tables of
// two sectors, 112 root entries from sector 5, cluster 2 at sector 12;
// every table entry free. fat_layout_of reads it like any other.
std::string fat_crafted_floppy();

// A FAT32 volume laid out by hand for directories longer than FAT allows:
// 512-byte sectors and clusters, one reserved sector, one table of 512
// sectors, 65,525 clusters claimed (the fewest FAT32 has), of which the
// image holds the first chain, all of them the root's chain from cluster
// 2, its entries (all zero) from fat_crafted_long_root_at.
constexpr uint64_t fat_crafted_long_root_at = 513 * 512;
std::string fat_crafted_long_root(uint32_t chain);

// Puts a directory entry, the slot-th of the directory at offset
// directory: its stored name (11 bytes), attributes, first cluster, size
// and stamp as stored (03-05-94 2:07p by default).
void fat_crafted_entry(std::string *image, uint64_t directory, size_t slot, const char *raw,
                       unsigned char attributes, uint32_t cluster, uint32_t size,
                       uint16_t date = (14 << 9) | (3 << 5) | 5,
                       uint16_t time = (14 << 11) | (7 << 5));

#endif  // TARNIX_TESTS_FAT_IMAGES_H_
