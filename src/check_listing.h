// Checks files against saved listings: every file line of each listing is
// looked up through the DOS view, read, and its check value and size
// compared with what the line says.
#ifndef TARNIX_CHECK_LISTING_H_
#define TARNIX_CHECK_LISTING_H_

// Checks the listings at paths[0..count) in turn ("-" is standard input),
// writing one result line per file line to standard output and the
// warnings to standard error. Returns the exit status: 0 when every listed
// file was read and matched, 1 when any was not or a listing holds no file
// line, 2 when a listing could not be opened (the others are still
// checked), 3 when writing standard output failed (already reported).
int check_listings(int count, char **paths);

#endif  // TARNIX_CHECK_LISTING_H_
