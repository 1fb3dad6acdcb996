// Reading an ISO 9660 volume through a byte source of 2,048-byte sectors
// alone (dos_host.h): the volume descriptors, directory records with their
// Rock Ridge names, the Joliet tree's names, and files over their extents.
// Internal to the CD-ROM medium.
#ifndef TARNIX_DOS_FORMATS_ISO_VOLUME_H_
#define TARNIX_DOS_FORMATS_ISO_VOLUME_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dos/dos_host.h"

// Where a directory's or a file section's bytes are: the first logical
// block and the length in bytes.
struct iso_extent {
  uint32_t block;
  uint32_t length;
  unsigned char unit;  // interleaving: blocks recorded at a time, 0 for none
  unsigned char gap;   // and blocks skipped between those
};

struct iso_volume {
  dos_source *source;   // the sectors' user data; the volume only reads it
  uint32_t block_size;  // the logical block: 512, 1,024 or 2,048 bytes
  iso_extent root;      // the primary volume descriptor's root directory
  bool joliet;          // a Joliet supplementary descriptor was found
  iso_extent joliet_root;
  bool rock_ridge;           // the root's first record starts the SUSP
  unsigned char rock_skip;   // bytes before the SUSP entries in every record
};

// Reads the volume descriptor set from sector 16 on, up to its terminator
// or the source's end (at most 64 descriptors): 0, or non-zero with a
// short English reason in why when there is no primary descriptor, or its
// root directory record makes no sense or names a directory whose first
// sector the source does not hold; iso_root_unreadable when the source
// holds that sector but cannot give it (the source may have said why). A
// Joliet root the source does not hold is no Joliet tree.
constexpr int iso_root_unreadable = 2;
int iso_volume_open(dos_source *source, iso_volume *volume, char *why, size_t why_size);

// One directory entry: a file of one or more extents, or a directory.
struct iso_entry {
  std::string identifier;  // without ";VERSION" and a trailing '.'; for a
                           // Joliet directory, UTF-8; its bytes as recorded,
                           // a NUL and control characters too
  std::string rock_name;   // the Rock Ridge name, or empty; a '/' as a NUL
  unsigned char flags;     // the last record's file flags
  uint64_t size;           // the extents' lengths together
  unsigned char recorded[7];  // years since 1900, month, day, hour, minute,
                              // second, offset from GMT
  std::vector<iso_extent> extents;
  uint32_t record_at;  // where its first record is in the directory's bytes
};

// Lists the directory at extent into *entries (replacing what it held), in
// the directory's own order, without "." and "..": the sections of a file
// of several extents are one entry. joliet reads identifiers as UCS-2, and
// no Rock Ridge names. A record of length 0 ends its sector's records;
// one that runs past its sector or the directory, or a sector that cannot
// be read, ends the listing: non-zero when nothing could be read at all,
// else 0 with what was read, and *damaged, when asked, why the listing
// ended before the directory's end (null when it did not).
int iso_read_directory(const iso_volume *volume, const iso_extent &extent, bool joliet,
                       std::vector<iso_entry> *entries, const char **damaged = nullptr);

// The one entry whose first record is record_at bytes into the directory
// at extent (as iso_read_directory gave it), read again with all its
// sections: 0, or non-zero when it cannot be read.
int iso_read_entry(const iso_volume *volume, const iso_extent &extent, uint32_t record_at,
                   iso_entry *entry);

// The extent a directory's "." record (which 0) or ".." record (which 1)
// names, found among the records of its first sector: 0, or non-zero when
// that sector cannot be read or holds no such record.
int iso_directory_link(const iso_volume *volume, const iso_extent &extent, unsigned char which,
                       iso_extent *named);

// Sequential reading of a file over its extents in order.
struct iso_reader {
  const iso_volume *volume;
  std::vector<iso_extent> extents;
  size_t index;      // the extent being read
  uint64_t offset;   // bytes of it read
  int failed;
  bool past_end;  // once failed: the extent runs past the source's end
};
void iso_reader_start(const iso_volume *volume, const iso_entry &entry, iso_reader *reader);

// Reads up to size bytes into buffer: the bytes read, 0 at the end of the
// file, or -1 when the source cannot give them (past its end, or a sector
// that cannot be read). A call that meets such a break after reading
// something returns what it read, and every later call -1; past_end then
// tells a read past the source's end from one the source failed.
long iso_reader_read(iso_reader *reader, unsigned char *buffer, size_t size);

#endif  // TARNIX_DOS_FORMATS_ISO_VOLUME_H_
