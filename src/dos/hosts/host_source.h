// A host file or block device as a byte source (host_source.cc).
#ifndef TARNIX_DOS_HOSTS_HOST_SOURCE_H_
#define TARNIX_DOS_HOSTS_HOST_SOURCE_H_

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "dos/dos_host.h"

// How old a host file's or directory's change and modification times must
// be for a later change to be sure to give other times: FAT keeps
// modification times in steps of 2 seconds, and the clock the kernel
// stamps them from may lag its own by a tick; 3 seconds covers both.
constexpr int64_t host_settle_seconds = 3;

// The change and modification times of a status as a version: 0, or
// non-zero when they are too recent, at the time now (CLOCK_REALTIME), to
// tell a later change by.
int host_stamp_version(const struct stat &st, const struct timespec &now, uint64_t version[2]);

// The version of the regular file open at fd, as host_stamp_version makes
// it from its status now: 0, or non-zero when it has none.
int host_file_stamp(int fd, uint64_t version[2]);

// The characters that end a directory's part of a host path.
extern const char host_path_separators[];

// Opens the regular file or block device at path read-only, never changing
// its access time where the host allows: dos_probe_accepted with the
// source in *source; dos_probe_declined when path is neither (or is
// missing); dos_probe_refused with the host's reason when it cannot be
// opened or sized.
int host_source_open(const char *path, dos_source **source, char *why, size_t why_size);

// The regular file called name in the directory of the host file at
// path, opened as host_source_open does: 0, or non-zero when there is
// none, dos_sibling_outside when it is a link out of that directory. Only
// name's last component counts, so that it never leads out of that
// directory (host_sibling.cc).
int host_source_open_beside(const char *path, const char *name, dos_source **sibling);

// Where file, which is in directory (a path that ends in a separator, or
// empty for the working directory), leads: 0 with the path to open in
// *reached when it is a regular file there, or a link to one in that very
// directory; dos_sibling_outside when it is a link that leads anywhere
// else; -1 when it is none of these. A link is resolved, never opened.
int host_reach_beside(const std::string &directory, const std::string &file,
                      std::string *reached);

#endif  // TARNIX_DOS_HOSTS_HOST_SOURCE_H_
