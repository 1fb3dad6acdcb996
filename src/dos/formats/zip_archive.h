// A ZIP archive's central directory, read over a byte source: the end
// record found from the end, ZIP64 records, an archive after a program (a
// self-extracting .EXE) with its offsets moved by what comes before, and
// each entry's place in the source.
#ifndef TARNIX_DOS_FORMATS_ZIP_ARCHIVE_H_
#define TARNIX_DOS_FORMATS_ZIP_ARCHIVE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dos/dos_host.h"

struct zip_entry {
  std::string name;  // as stored
  uint16_t made_by;  // high byte: the host system
  uint16_t flags;    // general purpose bits
  uint16_t method;
  uint16_t time;     // DOS time and date fields
  uint16_t date;
  uint32_t crc;
  uint32_t external;  // external attributes
  uint64_t compressed;
  uint64_t size;
  uint64_t local;  // the local header's offset in the source
  // Its data begins where another entry's does, or inside it, or runs
  // into the central directory: never read, since an archive whose
  // entries share their bytes (a zip bomb) would be unpacked once an entry.
  bool overlapped;
  uint64_t limit;  // where its data must end: the next entry's local header, or the directory
};

// The most memory the entries of one archive may take, names included:
// about two million entries of 40-byte names.
constexpr size_t zip_archive_table_max = size_t{256} << 20;

struct zip_archive {
  dos_source *source;
  std::vector<zip_entry> entries;
  size_t table_max = zip_archive_table_max;  // an archive whose entries take more is refused
};

// What zip_archive_read says.
enum zip_archive_result : int {
  zip_archive_read_ok = 0,
  zip_archive_not_zip = 1,  // no end record
  zip_archive_refused = 2,  // a ZIP archive that cannot be read: why tells
};

// Reads the central directory of the archive in source (which stays the
// caller's), a piece at a time: what it holds is the entries and at most
// a few hundred KiB more, whatever the archive says. Refused, it leaves
// no entries.
int zip_archive_read(dos_source *source, zip_archive *archive, char *why, size_t why_size);

// What zip_archive_data_at says.
enum zip_data_result : int {
  zip_data_found = 0,
  zip_data_missing = 1,  // no local header there
  // Its local header is longer than the next entry leaves room for: its
  // data would run into that entry's bytes.
  zip_data_overlapped = 2,
  zip_data_past_end = 3,  // its data runs past the source's end
};

// Where an entry's data begins, past its local header.
int zip_archive_data_at(dos_source *source, const zip_entry &entry, uint64_t *offset);

#endif  // TARNIX_DOS_FORMATS_ZIP_ARCHIVE_H_
