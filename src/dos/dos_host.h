// The calls each kind of drive provides: reading its directories and its
// files. The portable layer (dos_resolve.cc) walks paths, names entries and
// runs searches through these alone; dos_posix.cc gives them for a host
// directory. Directory and file handles are the host's own numbers.
#ifndef TARNIX_DOS_DOS_HOST_H_
#define TARNIX_DOS_DOS_HOST_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dos.h"
#include "dos_listing.h"

struct dos_host_calls {
  // The drive's root directory, and the process's working directory.
  int (*open_root)(void *drive, int64_t *directory);
  int (*open_current)(void *drive, int64_t *directory);
  // When the process's working directory is at or below the drive's root:
  // 0, with the host names of its components below the root; 1 when it
  // lies elsewhere; -1 when it cannot be read. Null for a drive the working
  // directory can never be on.
  int (*locate_current)(void *drive, std::vector<std::string> *names);
  // The directory an entry of directory names, or with entry null its
  // parent (never asked at the root).
  int (*open_directory)(void *drive, int64_t directory, const dos_listing &listing,
                        const dos_listing_entry *entry, int64_t *out);
  // The subdirectory of that host name, for a directory whose entries
  // cannot be read but which may be passed through; null where a host has
  // no such directories.
  int (*open_named)(void *drive, int64_t directory, const char *host_name, int64_t *out);
  void (*close_directory)(void *drive, int64_t directory);
  // Adds every entry but "." and ".." to listing. A host that gives no DOS
  // names leaves them empty for the layer to make.
  int (*read_directory)(void *drive, int64_t directory, dos_listing *listing);
  // The kind of an entry listed as dos_kind_unknown, following links; an
  // entry that cannot be told counts as a file, so that opening it fails
  // and the user hears of it.
  unsigned char (*entry_kind)(void *drive, int64_t directory, const dos_listing &listing,
                              const dos_listing_entry &entry);
  // Opens a regular file for reading, without blocking.
  int (*open_file)(void *drive, int64_t directory, const dos_listing &listing,
                   const dos_listing_entry &entry, int64_t *file);
  // Reads up to size bytes: the count, 0 at the end, -1 on failure.
  long (*read_file)(void *drive, int64_t file, unsigned char *buffer, size_t size);
  int (*file_status)(void *drive, int64_t file, dos_file_info *info);
  int (*close_file)(void *drive, int64_t file);
  // The first read of an open file, as read_file, but only from what the
  // host already holds in memory: -2, having read nothing, when none of it
  // is there; *partly set when the read stops short of what the file holds
  // because the rest is not there. Null on a drive whose reads never wait
  // on a device.
  long (*read_cached)(void *drive, int64_t file, unsigned char *buffer, size_t size,
                      bool *partly);
  // Starts fetching the beginning of an open file that will be read soon,
  // without waiting for it. Null where reads never wait on a device.
  void (*hint_file)(void *drive, int64_t file);
};

// The host directory at path as a drive (dos_posix.cc): 0, or non-zero
// with the host's reason in why. A test build may swap a call to provoke
// failures no real disk gives on demand.
extern dos_host_calls dos_posix_calls;
int dos_posix_make_drive(const char *path, void **drive, char *why, size_t why_size);

// The FAT volume in the disk image or block device at path as a drive
// (dos_fat.cc): 0, or non-zero with the reason in why.
extern const dos_host_calls dos_fat_calls;
int dos_fat_make_drive(const char *path, void **drive, char *why, size_t why_size);

#endif  // TARNIX_DOS_DOS_HOST_H_
