// The process's own descriptors on the host: the three standard ones made
// safe at start, and which file standard output writes to.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "dos/dos.h"
#include "dos/dos_host.h"

int dos_start() {
  // Open takes the lowest free descriptor, so each closed one is filled in
  // turn. Read-only, so that a write to a closed output still fails.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", O_RDONLY | O_NOCTTY);
    if (opened != fd) {
      if (opened >= 0) close(opened);
      return -1;
    }
  }
  return 0;
}

int dos_host_output_id(dos_file_id *id, bool *regular) {
  struct stat st;
  if (fstat(STDOUT_FILENO, &st) != 0) return -1;
  *id = {true, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  if (regular != nullptr) *regular = S_ISREG(st.st_mode);
  return 0;
}
