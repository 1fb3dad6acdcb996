// CUE sheets: the small text that describes the tracks of a raw CD rip
// (cue_sheet.cc). Only what finds the first data track is kept.
#ifndef TARNIX_DOS_FORMATS_CUE_SHEET_H_
#define TARNIX_DOS_FORMATS_CUE_SHEET_H_

#include <cstddef>
#include <cstdint>
#include <string>

// The longest sheet read: a sheet of 99 tracks takes a few kilobytes.
constexpr size_t cue_sheet_max = 65536;

struct cue_data_track {
  std::string file;      // its FILE's last component: a name in the sheet's directory
  unsigned sector_size;  // 2,048, 2,352 or 2,336
  uint64_t start;        // the byte in that file where its INDEX 01 begins
};

// Whether the first size bytes of a file are enough to tell that it is
// no CUE sheet (cue_sheet_looks_like would say no of the whole).
bool cue_sheet_cannot_be(const char *start, size_t size);

// Whether text reads as a CUE sheet at all: no NUL byte, and its first word
// (after a UTF-8 byte-order mark and blanks) a command a sheet may begin
// with. Only such text is parsed.
bool cue_sheet_looks_like(const char *text, size_t size);

// Whether text names a track of a file, a FILE line and a TRACK line after
// it, as every sheet does: a text that begins with a word a sheet may begin
// with (REM, TITLE) but names none is some other text, a batch file or a
// note, and no damaged sheet.
bool cue_sheet_names_a_track(const char *text, size_t size);

// The first data track of the sheet in text: 0, or non-zero with a short
// English reason in why ("line 4: unknown command \"FOO\"", "no data
// track", ...). Audio tracks are passed over.
int cue_sheet_parse(const char *text, size_t size, cue_data_track *track, char *why,
                    size_t why_size);

// Of a text longer than cue_sheet_max, start holding its first size bytes:
// non-zero with the reason in why when it is a CUE sheet all the same (it
// looks like one, and every line that ends within cue_sheet_max bytes is
// one a sheet may hold), to be refused as one too long; 0 when it is some
// other text.
int cue_sheet_too_long(const char *start, size_t size, char *why, size_t why_size);

#endif  // TARNIX_DOS_FORMATS_CUE_SHEET_H_
