#include "listing/check_listing.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ascii.h"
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

// The lines of one listing on drives the run does not have, by letter:
// how many, and why (dos_why_no_drive or dos_why_unmounted), told once
// for each drive when the listing ends, when the count is known, in the
// order the drives were first met.
struct check_absent_drives {
  int32_t lines[26];
  int why[26];
  char order[26];
  int count;
};

struct check_totals {
  check_options options;
  int32_t unreadable;
  int32_t mismatched;
  int32_t improper;
  int32_t count_mismatches;
  int32_t counts_missing;  // listings whose count line is missing
  int32_t unlisted;        // files no line names (--new)
  check_absent_drives absent;
  bool output_failed;
};

// --status: nothing is written, on either stream.
bool check_silent = false;

// report(), unless the run is silent.
__attribute__((format(printf, 3, 4))) void check_say(const char *lead, const char *text,
                                                     const char *format, ...) {
  if (check_silent) return;
  char rest[512];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(rest, sizeof rest, format, arguments);  // NOLINT(clang-analyzer-valist.Uninitialized)
  va_end(arguments);
  report(lead, text, "%s", rest);
}

// D joined with the name text: no separator after a D that is empty or
// already ends in one or in the drive colon.
void check_join_text(const char *directory, const char *name, char path[check_path_max + 1]) {
  const size_t length = strlen(directory);
  const bool separate = length > 0 && strchr("\\/:", directory[length - 1]) == nullptr;
  snprintf(path, check_path_max + 1, "%s%s%s", directory, separate ? "\\" : "", name);
}

// A line's NAME.EXT, or NAME alone when it has no extension.
void check_line_name(const listing_file_fields &line, char name[dos_name_max + 1]) {
  snprintf(name, dos_name_max + 1, "%s%s%s", line.name, line.extension[0] != '\0' ? "." : "",
           line.extension);
}

// D joined with NAME.EXT.
void check_join(const char *directory, const listing_file_fields &line, char *path) {
  char name[dos_name_max + 1];
  check_line_name(line, name);
  check_join_text(directory, name, path);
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

// Counts a line whose file did not open for why, when that is that its
// drive is not there: whether it was.
bool check_absent_drive(const char *path, int why, check_absent_drives *absent) {
  if ((why != dos_why_no_drive && why != dos_why_unmounted) || path[0] == '\0' || path[1] != ':')
    return false;
  const char letter = ascii_upper(path[0]);
  if (letter < 'A' || letter > 'Z') return false;
  const int index = letter - 'A';
  if (absent->lines[index]++ == 0) {
    absent->why[index] = why;
    absent->order[absent->count++] = letter;
  }
  return true;
}

// The message of each drive check_absent_drive counted lines of.
void check_tell_absent(const check_absent_drives &absent) {
  for (int i = 0; i < absent.count; ++i) {
    const int index = absent.order[i] - 'A';
    const int32_t lines = absent.lines[index];
    check_say(text_lead, nullptr, "drive %c: %s: %d line%s not checked\n", absent.order[i],
              absent.why[index] == dos_why_unmounted ? "could not be mounted" : "is not given",
              static_cast<int>(lines), lines == 1 ? "" : "s");
  }
}

// Whether the file at path is the listing being checked, which a listing
// run does not list either.
bool check_is_listing(const char *path, FILE *listing) {
  dos_stream *stream = dos_open_read(path);
  if (stream == nullptr) return false;
  bool same = false;
  dos_is_listing(stream, listing, &same);
  dos_close(stream);
  return same;
}

// Writes "PATH: NEW" for each file a search of every directory the
// listing's headers name finds that none of its lines name, but the
// listing itself: the directories in the order first named, the files in
// the search's.
void check_new_files(FILE *listing, check_totals *totals) {
  for (size_t i = 0; const char *directory = dos_named_directory_at(i); ++i) {
    char pattern[check_path_max + 1];
    check_join_text(directory, "*.*", pattern);
    dos_find_record record;
    for (int found = dos_find_first(pattern, listing_search_attributes, &record);
         found == 0 && !totals->output_failed; found = dos_find_next(&record)) {
      if (dos_named_holds(i, record.name)) continue;
      char path[check_path_max + 1], shown[check_path_max + 1];
      check_join_text(directory, record.name, path);
      if (check_is_listing(path, listing)) continue;
      ++totals->unlisted;
      if (check_silent) continue;
      progress_before_output(&progress_run);
      printf("%s: NEW\n", printable(path, shown, sizeof shown));
      if (ferror(stdout)) totals->output_failed = true;
    }
  }
}

// Whether a file read whole is the one a line lists.
bool check_agrees(const check_pending &line, const file_value_result &file) {
  return file.check_value == line.check_value && (!line.size_known || file.info.size == line.size);
}

// When the file a line names today is not the one listed, each other file
// its made names may name (dos_listed_other) in turn: the first that
// agrees stands for it. Else *file stays, unless nothing is there by that
// name today: then the first other read whole stands for it. 0 when *file
// is then a file read whole, as file_value tells; *path is then the path
// of the file that stands for it.
int check_other_names(const check_pending &line, file_value_result *file, const char **path) {
  static char other[check_path_max + 1];
  static file_value_result tried;
  bool agreed = false, have_read = false;
  for (int i = 0; dos_listed_other(line.path, i, other, sizeof other) == 0; ++i) {
    if (file_value(other, false, &tried) != 0) continue;
    if (check_agrees(line, tried)) {
      *file = tried;
      *path = other;
      agreed = true;
      break;
    }
    if (file->missing && !have_read) {
      *file = tried;
      *path = other;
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
  const char *read_path = line.path;
  if (failed != 0 || !check_agrees(line, file)) {
    const int other = check_other_names(line, &file, &read_path);
    if (other == 0 || failed != 0) failed = other;
  }
  // The file the line stands for today is one the listing names (--new),
  // under the name it has now; the rest of its directory is not.
  if (totals->options.new_files) dos_named_path(read_path);
  if (failed != 0) {
    if (options.ignore_missing && file.missing) return false;
    if (!check_absent_drive(line.path, file.why, &totals->absent))
      check_say(text_lead, line.path, ": %s\n", file.reason);
    result = "FAILED open or read";
    ++totals->unreadable;
  } else if (!check_agrees(line, file)) {
    result = "FAILED";
    ++totals->mismatched;
  } else if (options.quiet) {
    result = nullptr;
  }
  if (result != nullptr && !check_silent) {
    progress_before_output(&progress_run);
    printf("%s: %s\n", shown, result);
  }
  if (ferror(stdout)) totals->output_failed = true;
  progress_file(&progress_run, file.have_status ? file.info.size : 0);
  return true;
}

void check_improper(const char *listing, long line_number, check_totals *totals) {
  check_say(text_lead, listing, ":%ld: improperly formatted line\n", line_number);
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
      check_say(text_warning_lead, name,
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
  static char previous[listing_line_max];
  size_t previous_length = 0;
  static check_ring ring;
  ring.first = ring.count = ring.checked = 0;
  directory[0] = '\0';  // a file line before any header is in the current directory
  // After a header that is improper, the file lines below it are in no
  // known directory: improper too, never checked somewhere else.
  bool directory_known = true;
  // A header or a file line since the last count line: a listing tarnix
  // wrote whole ends with its count.
  bool count_owed = false;
  int32_t files = 0, since_count = 0;
  totals->absent = check_absent_drives{};
  const bool new_files = totals->options.new_files;
  if (new_files) dos_named_clear();
  listing_reader_start(listing, &reader);
  errno = 0;
  int status;
  while (!totals->output_failed && (status = listing_read_line(&reader)) == listing_read_ok) {
    const long number = reader.line_number;
    if (reader.too_long) {
      if (check_is_header_like(reader.line)) directory_known = false;
      previous_length = 0;
      check_hold(&ring, check_kind_improper, number, name, totals);
      continue;
    }
    listing_parse_line(reader.line, reader.length, &line);
    // A file's reason, saved with the listing, follows its "error reading
    // file" line.
    if (line.kind == listing_improper &&
        listing_is_reason_after(previous, previous_length, reader.line, reader.length))
      line.kind = listing_skipped;
    memcpy(previous, reader.line, reader.length);
    previous_length = reader.length;
    switch (line.kind) {
      case listing_header:
        memcpy(directory, line.directory, strlen(line.directory) + 1);
        directory_known = true;
        count_owed = true;
        if (new_files) dos_named_directory(directory);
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
        count_owed = true;
        break;
      }
      case listing_count:
        if (line.count != since_count) {
          check_pending *count = check_hold(&ring, check_kind_count, number, name, totals);
          count->said = line.count;
          count->held = since_count;
        }
        since_count = 0;
        count_owed = false;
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
  if (totals->output_failed) return files;
  // A listing not read whole would show the files of its lost lines NEW.
  if (new_files && status != listing_read_failed) check_new_files(listing, totals);
  check_tell_absent(totals->absent);
  if (status == listing_read_failed) {
    check_say(text_lead, name, ": %s\n", strerror(read_errno != 0 ? read_errno : EIO));
    *unreadable = true;
  } else if (count_owed && files > 0) {
    check_say(text_warning_lead, name, ": the count line is missing\n");
    ++totals->counts_missing;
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
  check_silent = options.status_only;
  bool unopened = false, empty = false;
  for (int i = 0; i < count && !totals.output_failed; ++i) {
    const bool standard_input = strcmp(paths[i], "-") == 0;
    FILE *listing = standard_input ? stdin : dos_open_listing(paths[i]);
    if (listing == nullptr) {
      check_say(text_lead, paths[i], ": %s\n", strerror(errno));
      unopened = true;
      continue;
    }
    dos_read_alone(listing);  // read a character at a time
    progress_listing(&progress_run, standard_input ? 0 : check_count_lines(listing, paths[i]));
    bool unreadable = false;
    int32_t checked = 0;
    const int32_t files = check_stream(listing, paths[i], &totals, &checked, &unreadable);
    if (checked == 0 && !unreadable && !totals.output_failed) {
      check_say(text_lead, paths[i], "%s\n",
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
    if (warning.count != 0)
      check_say(text_warning_lead, nullptr, "%d %s\n", static_cast<int>(warning.count),
                warning.what);
  if (unopened) return exit_refused;
  const bool improper =
      totals.improper != 0 || totals.count_mismatches != 0 || totals.counts_missing != 0;
  const bool failed = totals.unreadable != 0 || totals.mismatched != 0 || empty ||
                      totals.unlisted != 0 || (options.strict && improper);
  return failed ? exit_failed : exit_ok;
}
