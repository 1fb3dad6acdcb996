#include "check_listing.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "crc32/crc32.h"
#include "dos/dos.h"
#include "listing_read.h"
#include "printable.h"
#include "split_path.h"

namespace {

// The longest path a line can name: a header's directory, a separator and
// NAME.EXT.
constexpr int check_path_max = listing_line_max + 1 + dos_name_max;

// Shares the listing's own buffering size with the listing driver's
// streams: each file read fully buffered in 48 KiB blocks.
char check_stream_buffer[49152];

struct check_totals {
  int32_t unreadable;
  int32_t mismatched;
  int32_t improper;
  int32_t count_mismatches;
  bool output_failed;
};

// D joined with NAME.EXT: no separator after a D that is empty or already
// ends in one or in the drive colon.
void check_join(const char *directory, const listing_line &line, char *path) {
  size_t length = strlen(directory);
  memcpy(path, directory, length);
  if (length > 0 && strchr("\\/:", directory[length - 1]) == nullptr) path[length++] = '\\';
  size_t name = strlen(line.name);
  memcpy(path + length, line.name, name);
  length += name;
  if (line.extension[0] != '\0') {
    path[length++] = '.';
    size_t extension = strlen(line.extension);
    memcpy(path + length, line.extension, extension);
    length += extension;
  }
  path[length] = '\0';
}

// Reads the file a line names as the listing reads a found file; writes
// its result line.
void check_file(const char *path, const listing_line &line, check_totals *totals) {
  char shown[check_path_max + 1];
  printable(path, shown, sizeof shown);
  FILE *stream = dos_open_read(path);
  bool readable = stream != nullptr;
  uint32_t check_value = 0;
  dos_file_info info{};
  int64_t delivered = 0;
  if (readable) {
    setvbuf(stream, check_stream_buffer, _IOFBF, sizeof check_stream_buffer);
    readable = crc32_stream(stream, &check_value) == 0 && dos_file_status(stream, &info) == 0 &&
               dos_bytes_read(stream, &delivered) == 0 && delivered == info.size;
    if (dos_close(stream) != 0) readable = false;
  }
  if (!readable) {
    printf("%s: FAILED open or read\n", shown);
    ++totals->unreadable;
  } else if (check_value != line.check_value || (line.size_known && info.size != line.size)) {
    printf("%s: FAILED\n", shown);
    ++totals->mismatched;
  } else {
    printf("%s: OK\n", shown);
  }
  if (ferror(stdout)) totals->output_failed = true;
}

void check_improper(const char *listing, long line_number, check_totals *totals) {
  char shown[listing_line_max + 1];
  printable(listing, shown, sizeof shown);
  fflush(stdout);
  fprintf(stderr, "tarnix: %s:%ld: improperly formatted line\n", shown, line_number);
  ++totals->improper;
}

// Checks one open listing; the number of file lines it held, and in
// *unreadable whether reading the listing itself failed.
int32_t check_stream(FILE *listing, const char *name, check_totals *totals, bool *unreadable) {
  static listing_reader reader;
  static listing_line line;
  static char directory[listing_line_max + 1];
  static char path[check_path_max + 1];
  directory[0] = '\0';  // a file line before any header is in the current directory
  // After a header that is improper, the file lines below it are in no
  // known directory: improper too, never checked somewhere else.
  bool directory_known = true;
  int32_t files = 0, since_count = 0;
  listing_reader_start(listing, &reader);
  errno = 0;
  int status;
  while (!totals->output_failed && (status = listing_read_line(&reader)) == listing_read_ok) {
    if (reader.too_long) {
      if (strncmp(reader.line, "Directory of", 12) == 0) directory_known = false;
      check_improper(name, reader.line_number, totals);
      continue;
    }
    listing_parse_line(reader.line, reader.length, &line);
    switch (line.kind) {
      case listing_header:
        memcpy(directory, line.directory, strlen(line.directory) + 1);
        directory_known = true;
        break;
      case listing_file:
        if (!directory_known) {
          check_improper(name, reader.line_number, totals);
          break;
        }
        check_join(directory, line, path);
        check_file(path, line, totals);
        ++files;
        ++since_count;
        break;
      case listing_count:
        if (line.count != since_count) {
          char shown[listing_line_max + 1];
          printable(name, shown, sizeof shown);
          fflush(stdout);
          fprintf(stderr,
                  "tarnix: WARNING: %s:%ld: the count line says %d file(s), the listing holds %d\n",
                  shown, reader.line_number, static_cast<int>(line.count),
                  static_cast<int>(since_count));
          ++totals->count_mismatches;
        }
        since_count = 0;
        break;
      case listing_improper:
        if (strncmp(reader.line, "Directory of", 12) == 0) directory_known = false;
        check_improper(name, reader.line_number, totals);
        break;
      default:
        break;
    }
  }
  if (!totals->output_failed && status == listing_read_failed) {
    char shown[listing_line_max + 1];
    printable(name, shown, sizeof shown);
    fflush(stdout);
    fprintf(stderr, "tarnix: %s: %s\n", shown, strerror(errno != 0 ? errno : EIO));
    *unreadable = true;
  }
  return files;
}

}  // namespace

int check_listings(int count, char **paths) {
  check_totals totals{};
  bool unopened = false, empty = false;
  for (int i = 0; i < count && !totals.output_failed; ++i) {
    const bool standard_input = strcmp(paths[i], "-") == 0;
    FILE *listing = standard_input ? stdin : fopen(paths[i], "rb");
    if (listing == nullptr) {
      char shown[listing_line_max + 1];
      printable(paths[i], shown, sizeof shown);
      fflush(stdout);
      fprintf(stderr, "tarnix: %s: %s\n", shown, strerror(errno));
      unopened = true;
      continue;
    }
    bool unreadable = false;
    if (check_stream(listing, paths[i], &totals, &unreadable) == 0 && !unreadable &&
        !totals.output_failed) {
      char shown[listing_line_max + 1];
      printable(paths[i], shown, sizeof shown);
      fflush(stdout);
      fprintf(stderr, "tarnix: %s: no file line found\n", shown);
      empty = true;
    }
    if (unreadable) unopened = true;
    if (!standard_input) fclose(listing);
  }
  if (fflush(stdout) != 0 || ferror(stdout)) totals.output_failed = true;
  if (totals.output_failed) return 3;
  if (totals.unreadable != 0)
    fprintf(stderr, "tarnix: WARNING: %d listed file(s) could not be read\n",
            static_cast<int>(totals.unreadable));
  if (totals.mismatched != 0)
    fprintf(stderr, "tarnix: WARNING: %d computed check value(s) did NOT match\n",
            static_cast<int>(totals.mismatched));
  if (totals.improper != 0)
    fprintf(stderr, "tarnix: WARNING: %d line(s) are improperly formatted\n",
            static_cast<int>(totals.improper));
  if (unopened) return 2;
  const bool failed = totals.unreadable != 0 || totals.mismatched != 0 || empty;
  return failed ? 1 : 0;
}
