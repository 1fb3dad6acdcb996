// tarnix's exit statuses, shared by the listing driver and the checker.
#ifndef TARNIX_EXIT_STATUS_H_
#define TARNIX_EXIT_STATUS_H_

// Everything listed; or, checking, every listed file read and matched.
constexpr int exit_ok = 0;
// Standard output failed; or, checking, a listed file was not read or did
// not match, or a listing held no file line.
constexpr int exit_failed = 1;
// A bad option, refused before anything is listed; or, checking, a
// listing that could not be opened or read.
constexpr int exit_refused = 2;

#endif  // TARNIX_EXIT_STATUS_H_
