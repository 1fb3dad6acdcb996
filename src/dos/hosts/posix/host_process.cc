// The process's own facts on the host: the three standard descriptors made
// safe at start, which file standard output writes to, which of its
// outputs are terminals, the arguments, the time zone and the clock.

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

int dos_host_stream_id(FILE *stream, dos_file_id *id) {
  struct stat st;
  if (fstat(fileno(stream), &st) != 0) return -1;
  *id = {true, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return 0;
}

int dos_arguments(int *, char ***) { return 0; }

const char *dos_drives_note() { return "C: is / unless given"; }

FILE *dos_open_listing(const char *path) { return fopen(path, "rb"); }

bool dos_listing_is_file(FILE *listing) {
  struct stat st;
  return fstat(fileno(listing), &st) == 0 && S_ISREG(st.st_mode);
}

bool dos_error_is_terminal() { return isatty(STDERR_FILENO) == 1; }

bool dos_output_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

int64_t dos_clock_ms() {
  // Linux's coarse clock is the time of the last tick (1 to 10 ms), read
  // from memory the kernel shares with the process: no system call, and
  // not even the CPU's counter, whatever clock source the machine has.
#ifdef CLOCK_MONOTONIC_COARSE
  constexpr clockid_t clock = CLOCK_MONOTONIC_COARSE;
#else
  constexpr clockid_t clock = CLOCK_MONOTONIC;
#endif
  struct timespec now;
  if (clock_gettime(clock, &now) != 0) return 0;
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int dos_host_local_time(int64_t calendar, struct tm *local) {
  const time_t time = static_cast<time_t>(calendar);
  return localtime_r(&time, local) == nullptr ? -1 : 0;
}

void dos_host_read_time_zone() { tzset(); }
