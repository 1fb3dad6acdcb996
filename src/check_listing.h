// Checks files against saved listings: every file line of each listing is
// looked up through the DOS view, read, and its check value and size
// compared with what the line says.
#ifndef TARNIX_CHECK_LISTING_H_
#define TARNIX_CHECK_LISTING_H_

// check_listings' status when writing standard output failed: the run
// stops, and the caller says so.
constexpr int check_output_failed = 3;

// Checks the listings at paths[0..count) in turn ("-" is standard input),
// writing one result line per file line to standard output and the
// warnings to standard error. Returns the exit status (exit_status.h):
// exit_ok when every listed file was read and matched, exit_failed when
// any was not or a listing holds no file line, exit_refused when a listing
// could not be opened (the others are still checked); or
// check_output_failed, when writing standard output failed.
int check_listings(int count, char **paths);

#endif  // TARNIX_CHECK_LISTING_H_
