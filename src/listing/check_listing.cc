#include "listing/check_listing.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dos/dos.h"
#include "driver/progress.h"
#include "exit_status.h"
#include "file_value.h"
#include "listing/listing_read.h"
#include "listing/listing_text.h"
#include "printable.h"
#include "report.h"

namespace {

// The longest path a line can name: a header's directory, a separator and
// NAME.EXT.
constexpr int check_path_max = listing_line_max + 1 + dos_name_max;

struct check_totals {
  check_options options;
  int32_t unreadable;
  int32_t mismatched;
  int32_t improper;
  int32_t count_mismatches;
  bool output_failed;
};

// D joined with NAME.EXT: no separator after a D that is empty or already
// ends in one or in the drive colon.
void check_join(const char *directory, const listing_file_fields &line, char *path) {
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

// What a line read asks for, held until its turn: lines are read ahead of
// the one checked, so that the layer is told the files the next lines
// name and may fetch them meanwhile, while every result and message still
// comes in the order of the lines.
enum check_kind { check_kind_file, check_kind_improper, check_kind_count };

struct check_pending {
  check_kind kind;
  long line_number;
  char path[check_path_max + 1];  // a file line's file
  uint32_t check_value;
  bool size_known;
  int64_t size;
  int32_t said, held;  // a count line's count, and the file lines since the last
};

// The line being checked and as many after it as the layer fetches ahead.
constexpr int check_window = dos_expect_ahead + 1;

struct check_ring {
  check_pending pending[check_window];
  int first;  // the oldest
  int count;
  int32_t checked;  // files checked so far
};

// Whether a file read whole is the one a line lists.
bool check_agrees(const check_pending &line, const file_value_result &file) {
  return file.check_value == line.check_value && (!line.size_known || file.info.size == line.size);
}

// When the file a line names today is not the one listed, each other file
// its made names may name (dos_listed_other) in turn: the first that
// agrees stands for it. Else *file stays, unless nothing is there by that
// name today: then the first other read whole stands for it. 0 when *file
// is then a file read whole, as file_value tells.
int check_other_names(const check_pending &line, file_value_result *file) {
  static char other[check_path_max + 1];
  static file_value_result tried;
  bool agreed = false, have_read = false;
  for (int i = 0; dos_listed_other(line.path, i, other, sizeof other) == 0; ++i) {
    if (file_value(other, false, &tried) != 0) continue;
    if (check_agrees(line, tried)) {
      *file = tried;
      agreed = true;
      break;
    }
    if (file->missing && !have_read) {
      *file = tried;
      have_read = true;
    }
  }
  dos_listed_other(nullptr, 0, nullptr, 0);
  return agreed || have_read ? 0 : 1;
}

// Reads the file a line names as the listing reads a found file; writes
// its result line, after why when it could not be read. Returns whether
// it was checked: a file that is not there, with ignore_missing, is not.
bool check_file(const check_pending &line, check_totals *totals) {
  char shown[check_path_max + 1];
  printable(line.path, shown, sizeof shown);
  const check_options &options = totals->options;
  file_value_result file;
  const char *result = "OK";
  int failed = file_value(line.path, false, &file);
  if (failed != 0 || !check_agrees(line, file)) {
    const int other = check_other_names(line, &file);
    if (other == 0 || failed != 0) failed = other;
  }
  if (failed != 0) {
    if (options.ignore_missing && file.missing) return false;
    report(text_lead, line.path, ": %s\n", file.reason);
    result = "FAILED open or read";
    ++totals->unreadable;
  } else if (!check_agrees(line, file)) {
    result = "FAILED";
    ++totals->mismatched;
  } else if (options.quiet) {
    result = nullptr;
  }
  if (result != nullptr && !options.status_only) {
    progress_before_output(&progress_run);
    printf("%s: %s\n", shown, result);
  }
  if (ferror(stdout)) totals->output_failed = true;
  progress_file(&progress_run, file.have_status ? file.info.size : 0);
  return true;
}

void check_improper(const char *listing, long line_number, check_totals *totals) {
  report(text_lead, listing, ":%ld: improperly formatted line\n", line_number);
  ++totals->improper;
}

// Does what the oldest line held asks, and lets it go.
void check_next(check_ring *ring, const char *name, check_totals *totals) {
  const check_pending &line = ring->pending[ring->first];
  switch (line.kind) {
    case check_kind_file:
      if (check_file(line, totals)) ++ring->checked;
      break;
    case check_kind_improper: check_improper(name, line.line_number, totals); break;
    case check_kind_count:
      if (!totals->options.status_only)
        report(text_warning_lead, name,
               ":%ld: the count line says %d file(s), the listing holds %d\n", line.line_number,
               static_cast<int>(line.said), static_cast<int>(line.held));
      ++totals->count_mismatches;
      break;
  }
  progress_line(&progress_run, line.line_number);
  progress_update(&progress_run);
  ring->first = (ring->first + 1) % check_window;
  --ring->count;
}

// A place for the next line to hold, once the oldest is done when the
// ring is full.
check_pending *check_hold(check_ring *ring, check_kind kind, long line_number, const char *name,
                          check_totals *totals) {
  if (ring->count == check_window) check_next(ring, name, totals);
  check_pending *line = &ring->pending[(ring->first + ring->count++) % check_window];
  line->kind = kind;
  line->line_number = line_number;
  return line;
}

// A line that begins with the header's words, with or without a directory
// after them: when it is improper, the file lines below it are in no known
// directory.
bool check_is_header_like(const char *line) {
  return strncmp(line, text_header, sizeof text_header - 2) == 0;
}

// Checks one open listing; the number of file lines it held, in *checked
// how many of their files were checked, and in *unreadable whether
// reading the listing itself failed.
int32_t check_stream(FILE *listing, const char *name, check_totals *totals, int32_t *checked,
                     bool *unreadable) {
  static listing_reader reader;
  static listing_line line;
  static char directory[listing_line_max + 1];
  static check_ring ring;
  ring.first = ring.count = ring.checked = 0;
  directory[0] = '\0';  // a file line before any header is in the current directory
  // After a header that is improper, the file lines below it are in no
  // known directory: improper too, never checked somewhere else.
  bool directory_known = true;
  int32_t files = 0, since_count = 0;
  listing_reader_start(listing, &reader);
  errno = 0;
  int status;
  while (!totals->output_failed && (status = listing_read_line(&reader)) == listing_read_ok) {
    const long number = reader.line_number;
    if (reader.too_long) {
      if (check_is_header_like(reader.line)) directory_known = false;
      check_hold(&ring, check_kind_improper, number, name, totals);
      continue;
    }
    listing_parse_line(reader.line, reader.length, &line);
    switch (line.kind) {
      case listing_header:
        memcpy(directory, line.directory, strlen(line.directory) + 1);
        directory_known = true;
        break;
      case listing_file: {
        if (!directory_known) {
          check_hold(&ring, check_kind_improper, number, name, totals);
          break;
        }
        check_pending *file = check_hold(&ring, check_kind_file, number, name, totals);
        check_join(directory, line.file, file->path);
        file->check_value = line.file.check_value;
        file->size_known = line.file.size_known;
        file->size = line.file.size;
        dos_expect_open(file->path);
        ++files;
        ++since_count;
        break;
      }
      case listing_count:
        if (line.count != since_count) {
          check_pending *count = check_hold(&ring, check_kind_count, number, name, totals);
          count->said = line.count;
          count->held = since_count;
        }
        since_count = 0;
        break;
      case listing_improper:
        if (check_is_header_like(reader.line)) directory_known = false;
        check_hold(&ring, check_kind_improper, number, name, totals);
        break;
      default:
        break;
    }
  }
  const int read_errno = errno;
  while (ring.count > 0 && !totals->output_failed) check_next(&ring, name, totals);
  dos_expect_open(nullptr);
  progress_line(&progress_run, reader.line_number);
  progress_update(&progress_run);
  *checked = ring.checked;
  if (!totals->output_failed && status == listing_read_failed) {
    report(text_lead, name, ": %s\n", strerror(read_errno != 0 ? read_errno : EIO));
    *unreadable = true;
  }
  return files;
}

// How many lines the listing at path holds, read as the check reads them,
// for the progress line; 0 when it is not drawn, or when counting them
// would take them from the check (a pipe's) or the listing cannot be read
// again. The listing is opened a second time, so that the check's own
// stream is left as it was.
int64_t check_count_lines(FILE *listing, const char *path) {
  if (!progress_run.on || !dos_listing_is_file(listing)) return 0;
  FILE *again = dos_open_listing(path);
  if (again == nullptr) return 0;
  dos_read_alone(again);
  static listing_reader reader;
  listing_reader_start(again, &reader);
  int status;
  while ((status = listing_read_line(&reader)) == listing_read_ok) {
  }
  fclose(again);
  return status == listing_read_end ? reader.line_number : 0;
}

}  // namespace

int check_listings(int count, char **paths, const check_options &options) {
  check_totals totals{};
  totals.options = options;
  bool unopened = false, empty = false;
  for (int i = 0; i < count && !totals.output_failed; ++i) {
    const bool standard_input = strcmp(paths[i], "-") == 0;
    FILE *listing = standard_input ? stdin : dos_open_listing(paths[i]);
    if (listing == nullptr) {
      report(text_lead, paths[i], ": %s\n", strerror(errno));
      unopened = true;
      continue;
    }
    dos_read_alone(listing);  // read a character at a time
    progress_listing(&progress_run, standard_input ? 0 : check_count_lines(listing, paths[i]));
    bool unreadable = false;
    int32_t checked = 0;
    const int32_t files = check_stream(listing, paths[i], &totals, &checked, &unreadable);
    if (checked == 0 && !unreadable && !totals.output_failed) {
      report(text_lead, paths[i], "%s\n",
             files == 0 ? ": no file line found" : ": no file was verified");
      empty = true;
    }
    if (unreadable) unopened = true;
    if (!standard_input) fclose(listing);
  }
  progress_end(&progress_run);
  if (fflush(stdout) != 0 || ferror(stdout)) totals.output_failed = true;
  if (totals.output_failed) return check_output_failed;
  const struct {
    int32_t count;
    const char *what;
  } warnings[] = {
      {totals.unreadable, "listed file(s) could not be read"},
      {totals.mismatched, "computed check value(s) did NOT match"},
      {totals.improper, "line(s) are improperly formatted"},
  };
  for (const auto &warning : warnings)
    if (warning.count != 0 && !options.status_only)
      report(text_warning_lead, nullptr, "%d %s\n", static_cast<int>(warning.count), warning.what);
  if (unopened) return exit_refused;
  const bool improper = totals.improper != 0 || totals.count_mismatches != 0;
  const bool failed = totals.unreadable != 0 || totals.mismatched != 0 || empty ||
                      (options.strict && improper);
  return failed ? exit_failed : exit_ok;
}
