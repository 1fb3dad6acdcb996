// Arbitrary text read as a CUE sheet: refused with a reason, or a data
// track whose file is one plain name (no directory in it, neither "." nor
// "..") with a sector size read and a start on a sector boundary. Text
// that parses reads as a sheet at first sight and names a track of a file;
// the start of a text too long that is told a sheet all the same reads as
// one at first sight too.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dos/formats/cue_sheet.h"

namespace {

void check(bool condition) {
  if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *text = reinterpret_cast<const char *>(data);
  char long_why[96] = "";
  if (cue_sheet_too_long(text, size, long_why, sizeof long_why) != 0)
    check(long_why[0] != '\0' && cue_sheet_looks_like(text, size));
  else
    check(long_why[0] == '\0');
  cue_data_track track{};
  char why[96] = "";
  if (cue_sheet_parse(text, size, &track, why, sizeof why) != 0) {
    check(why[0] != '\0');
    return 0;
  }
  const std::string_view file = track.file;
  check(!file.empty() && file != "." && file != "..");
  check(file.find_first_of("/\\") == std::string_view::npos);
  check(file.find('\0') == std::string_view::npos);
  check(track.sector_size == 2048 || track.sector_size == 2352 || track.sector_size == 2336);
  check(track.start % track.sector_size == 0);
  check(size <= cue_sheet_max);
  check(cue_sheet_looks_like(text, size));
  check(cue_sheet_names_a_track(text, size));
  return 0;
}
