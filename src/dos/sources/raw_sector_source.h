// The user data of CD sectors as a byte source (raw_sector_source.cc): an
// image of 2,048-byte sectors, or a raw rip of 2,352- or 2,336-byte ones.
#ifndef TARNIX_DOS_SOURCES_RAW_SECTOR_SOURCE_H_
#define TARNIX_DOS_SOURCES_RAW_SECTOR_SOURCE_H_

#include <cstddef>
#include <cstdint>

#include "dos/dos_host.h"

// Bytes in one sector of each layout.
constexpr unsigned raw_sector_user = 2048;  // user data alone (.ISO)
constexpr unsigned raw_sector_full = 2352;  // sync, header, data and more
constexpr unsigned raw_sector_mode2 = 2336;  // a mode 2 sector without sync and header

// Where a sector's 2,048 bytes of user data begin: after the 12-byte sync
// and 4-byte header (mode 1 at 16), and for mode 2 form 1 the 8-byte
// subheader too (24); in a 2,336-byte sector, after the subheader (8).
// -1 when a 2,352-byte sector has no sync or no data mode.
int raw_sector_data_at(const unsigned char *sector, unsigned sector_size);

// The EDC of size bytes (ECMA-130's CRC of 32 bits), by the fastest way
// this build and CPU have.
uint32_t raw_sector_edc(const unsigned char *bytes, size_t size);
// By sixteen tables, continuing from the register edc; portable.
uint32_t raw_sector_edc_tables(const unsigned char *bytes, size_t size, uint32_t edc = 0);
// By carry-less multiplication (raw_sector_edc_pclmul.cc): x86-64 builds
// only, for CPUs with PCLMULQDQ and SSE4.1.
uint32_t raw_sector_edc_pclmul(const unsigned char *bytes, size_t size);

// Whether a sector of sector_size bytes agrees with its EDC: a mode 1 or
// mode 2 form 1 sector's, and a form 2 sector's when recorded (not zero).
// A sector whose EDC and ECC are all zero (written without them), and
// sectors of user data alone, have none to disagree with.
bool raw_sector_edc_agrees(const unsigned char *sector, unsigned sector_size);

// A source of the user data of the sectors of sector_size bytes in inner
// from byte start on; unless owns is false, it owns inner, closing it with
// itself. A sector whose sync or mode is wrong, or that disagrees with its
// EDC, is a read error, the latter with the sector named as the medium's
// reason (dos_fail_medium).
dos_source *raw_sector_source_make(dos_source *inner, uint64_t start, unsigned sector_size,
                                   bool owns = true);

#endif  // TARNIX_DOS_SOURCES_RAW_SECTOR_SOURCE_H_
