// Host directories as a medium (posix_host.cc).
#ifndef TARNIX_DOS_HOSTS_POSIX_POSIX_HOST_H_
#define TARNIX_DOS_HOSTS_POSIX_POSIX_HOST_H_

#include "dos/dos_host.h"

extern const dos_medium posix_medium;

#endif  // TARNIX_DOS_HOSTS_POSIX_POSIX_HOST_H_
