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
};

struct zip_archive {
  dos_source *source;
  std::vector<zip_entry> entries;
};

// What zip_archive_read says.
enum zip_archive_result : int {
  zip_archive_read_ok = 0,
  zip_archive_not_zip = 1,  // no end record
  zip_archive_refused = 2,  // a ZIP archive that cannot be read: why tells
};

// Reads the central directory of the archive in source (which stays the
// caller's).
int zip_archive_read(dos_source *source, zip_archive *archive, char *why, size_t why_size);

// Where an entry's data begins, past its local header: 0, or non-zero
// when the header is not there.
int zip_archive_data_at(dos_source *source, const zip_entry &entry, uint64_t *offset);

#endif  // TARNIX_DOS_FORMATS_ZIP_ARCHIVE_H_
