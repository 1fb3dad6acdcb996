// The host calls behind dos_file_status and dos_close, as pointers that a
// test can swap to provoke failures no real disk gives on demand. The
// program never changes them.
#ifndef TARNIX_DOS_DOS_SEAM_H_
#define TARNIX_DOS_DOS_SEAM_H_

#include <sys/stat.h>

#include <cstdio>

struct dos_seam {
  int (*file_status)(int handle, struct stat *st);  // 0, or -1 on failure
  int (*close)(FILE *stream);                       // 0, or EOF on failure
};

extern dos_seam dos_host;

// What dos_host holds at start.
int dos_host_file_status(int handle, struct stat *st);
int dos_host_close(FILE *stream);

#endif  // TARNIX_DOS_DOS_SEAM_H_
