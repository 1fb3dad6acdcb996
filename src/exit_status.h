// tarnix's exit statuses, shared by the listing driver and the checker.
#ifndef TARNIX_EXIT_STATUS_H_
#define TARNIX_EXIT_STATUS_H_

// Everything named was read, nothing matching and the listing's own file
// left out included; or, checking, every listed file read and matched.
constexpr int exit_ok = 0;
// Listing, a file, a directory, an archive or image to enter, or a drive
// -m gave could not be opened or read: the listing has a hole, though what
// it holds stands. Checking, a listed file was not read or did not match,
// or a listing held no file line. In both, also standard output failing.
constexpr int exit_failed = 1;
// A bad option, refused before anything is listed; or, checking, a
// listing that could not be opened or read.
constexpr int exit_refused = 2;

#endif  // TARNIX_EXIT_STATUS_H_
