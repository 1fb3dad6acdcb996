#include "report.h"

#include <cstdarg>
#include <cstdio>

#include "driver/progress.h"
#include "listing/listing_read.h"
#include "printable.h"

int report(const char *lead, const char *text, const char *format, ...) {
  // What follows the text is short: a strerror text, a -m reason of under
  // 128 bytes, a line number and counts.
  char rest[512];
  va_list arguments;
  va_start(arguments, format);
  // clang-tidy 14, checking several files in one run, loses the va_start
  // above once an earlier file has used a va_list.
  vsnprintf(rest, sizeof rest, format, arguments);  // NOLINT(clang-analyzer-valist.Uninitialized)
  va_end(arguments);
  // Only a listing's name, an argument, can be longer than a listing line:
  // every path the DOS view takes is shorter.
  char shown[listing_line_max + 1] = "";
  if (text != nullptr) printable(text, shown, sizeof shown);
  progress_clear(&progress_run);
  fflush(stdout);
  return fprintf(stderr, "%s%s%s", lead, shown, rest) < 0 ? 1 : 0;
}
