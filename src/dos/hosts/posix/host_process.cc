// The process's own facts on the host: the three standard descriptors made
// safe at start, which file standard output writes to, the arguments, and
// the time zone.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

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

int dos_arguments(int *, char ***) { return 0; }

const char *dos_drives_note() { return "C: is / unless given"; }

FILE *dos_open_listing(const char *path) { return fopen(path, "rb"); }

int dos_host_local_time(int64_t calendar, struct tm *local) {
  const time_t time = static_cast<time_t>(calendar);
  return localtime_r(&time, local) == nullptr ? -1 : 0;
}

void dos_host_read_time_zone() { tzset(); }
