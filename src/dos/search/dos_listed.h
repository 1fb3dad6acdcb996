// The other paths a listed path may name through made short names that
// moved (dos_listed_other in dos.h). Internal to the layer.
#ifndef TARNIX_DOS_SEARCH_DOS_LISTED_H_
#define TARNIX_DOS_SEARCH_DOS_LISTED_H_

// Whether path is one dos_listed_other gave for the listed path asked last.
bool dos_listed_given(const char *path);

#endif  // TARNIX_DOS_SEARCH_DOS_LISTED_H_
