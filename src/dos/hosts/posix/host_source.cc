// Host files and block devices as byte sources: read-only, with pread.

#include "dos/hosts/host_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <ctime>

#include "dos/dos_failure.h"

namespace {

int64_t host_nanoseconds(const struct timespec &time) {
  return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // namespace

int host_stamp_version(const struct stat &st, const struct timespec &now, uint64_t version[2]) {
  const int64_t changed = host_nanoseconds(st.st_ctim), modified = host_nanoseconds(st.st_mtim);
  const int64_t settled = host_nanoseconds(now) - host_settle_seconds * 1000000000;
  if (changed > settled || modified > settled) return 1;
  version[0] = static_cast<uint64_t>(changed);
  version[1] = static_cast<uint64_t>(modified);
  return 0;
}

int host_file_stamp(int fd, uint64_t version[2]) {
  struct stat st;
  struct timespec now;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || clock_gettime(CLOCK_REALTIME, &now) != 0)
    return -1;
  return host_stamp_version(st, now, version);
}

namespace {

struct host_source : dos_source {
  std::string path;  // as opened, for the files beside it
  int fd;
};

host_source *host_source_of(dos_source *source) { return static_cast<host_source *>(source); }

// Retries short reads: fewer bytes only at the end of the file or on an
// error.
size_t host_source_read_at(dos_source *source, uint64_t offset, void *buffer, size_t size) {
  auto *bytes = static_cast<unsigned char *>(buffer);
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread(host_source_of(source)->fd, bytes + done, size - done,
                      static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // The host's words for what failed, which the readers above keep.
    if (n < 0) dos_fail_host_read(errno);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// An image file's times vouch for all it holds; a block device's do not
// change when it is written.
int host_source_stamp(dos_source *source, uint64_t version[2]) {
  return host_file_stamp(host_source_of(source)->fd, version);
}

void host_source_close(dos_source *source) {
  close(host_source_of(source)->fd);
  delete host_source_of(source);
}

int host_source_sibling(dos_source *source, const char *name, dos_source **sibling) {
  return host_source_open_beside(host_source_of(source)->path.c_str(), name, sibling);
}

const dos_source_calls host_source_calls = {
    .read_at = host_source_read_at,
    .stamp = host_source_stamp,
    .close = host_source_close,
    .open_sibling = host_source_sibling,
    .view = nullptr,
};

}  // namespace

const char host_path_separators[] = "/";

int host_reach_beside(const std::string &directory, const std::string &file,
                      std::string *reached) {
  struct stat st;
  if (lstat(file.c_str(), &st) != 0) return -1;
  *reached = file;
  if (!S_ISLNK(st.st_mode)) return S_ISREG(st.st_mode) ? 0 : -1;
  // Only to a file in the directory itself: a name in a sheet must not
  // lead a read elsewhere, least of all a read as root.
  char real[PATH_MAX], home[PATH_MAX];
  if (realpath(file.c_str(), real) == nullptr ||
      realpath(directory.empty() ? "." : directory.c_str(), home) == nullptr)
    return -1;
  const size_t in = static_cast<size_t>(strrchr(real, '/') - real);  // real is absolute
  const size_t home_size = strcmp(home, "/") == 0 ? 0 : strlen(home);
  if (in != home_size || strncmp(real, home, in) != 0) return dos_sibling_outside;
  *reached = real;
  return stat(real, &st) == 0 && S_ISREG(st.st_mode) ? 0 : -1;
}

int host_source_open(const char *path, dos_source **source, char *why, size_t why_size) {
  // Only these are read: opening some devices does something. The path's
  // status keeps them unopened; the opened file's tells what was opened,
  // since another may have taken the path's place in between, opened with
  // O_NONBLOCK so that a FIFO cannot stall the open.
  struct stat st;
  if (stat(path, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)))
    return dos_probe_declined;
  // O_NOATIME where the host allows it (the image's owner), so that even
  // its access time stays as it was.
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = open(path, flags | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = open(path, flags);
  if (fd < 0) {
    snprintf(why, why_size, "%s", strerror(errno));
    return dos_probe_refused;
  }
  if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
    close(fd);
    return dos_probe_declined;
  }
  // Reads wait as reads of an image should (a drive's, for its disc).
  const int status = fcntl(fd, F_GETFL);
  if (status != -1) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  uint64_t size = 0;
  if (S_ISREG(st.st_mode)) {
    size = static_cast<uint64_t>(st.st_size);
  } else {
    // A block device has no size in its status; its end tells.
    const off_t end = lseek(fd, 0, SEEK_END);
    size = end > 0 ? static_cast<uint64_t>(end) : 0;
  }
  *source = new host_source{{&host_source_calls, size}, path, fd};
  return dos_probe_accepted;
}
