// Checks files against saved listings: every file line of each listing is
// looked up through the DOS view, read, and its check value and size
// compared with what the line says.
#ifndef TARNIX_LISTING_CHECK_LISTING_H_
#define TARNIX_LISTING_CHECK_LISTING_H_

// check_listings' status when writing standard output failed: the run
// stops, and the caller says so.
constexpr int check_output_failed = 3;

// How to check, as the options that go with -c say (driver/options.h).
struct check_options {
  bool quiet;           // --quiet: no OK lines
  bool status_only;     // --status: no result lines and no warnings
  bool strict;          // --strict: improper lines and counts that disagree fail
  bool ignore_missing;  // --ignore-missing: a file line whose file is not there is skipped
  bool new_files;       // --new: the files of a listed directory that no line names fail
};

// Checks the listings at paths[0..count) in turn ("-" is standard input),
// writing one result line per file line to standard output and the
// warnings to standard error, and before a file's FAILED open or read line
// why; for the lines of a drive the run does not have, one message for
// the drive at the end of the listing instead. With new_files, after each
// listing's results, a "PATH: NEW" line for each file of a directory it
// has a header for that none of its lines name. With status_only nothing
// at all is written. Returns the exit status (exit_status.h): exit_ok
// when every listed file was read and matched, exit_failed when any was
// not, a listing holds no file line or no file of it was checked, a file
// is NEW, or (strict) a line was improper, a count disagreed or a
// listing's count line is missing; exit_refused when a listing could not
// be opened (the others are still checked); or check_output_failed, when
// writing standard output failed.
int check_listings(int count, char **paths, const check_options &options);

#endif  // TARNIX_LISTING_CHECK_LISTING_H_
