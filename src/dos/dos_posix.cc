// A host directory as a drive: the POSIX calls behind dos_host.h.
// Directories are walked by descriptor, so a path is never rebuilt as host
// text and symbolic links are followed as the host does.

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "dos.h"
#include "dos_host.h"

static_assert(dos_path_max == PATH_MAX, "dos_path_max follows the host's path limit");

namespace {

// Both members are read through the drive's untyped pointer, which
// cppcheck cannot follow.
struct posix_drive {
  // cppcheck-suppress unusedStructMember
  int root;  // a descriptor of the root directory, held for the run
  // cppcheck-suppress unusedStructMember
  std::string root_path;  // the root's physical path
  // The file system refuses reads that do not wait (RWF_NOWAIT): every
  // read is a plain one.
  // cppcheck-suppress unusedStructMember
  bool nowait_refused = false;
  // Each open file's size when it was opened, by descriptor: a first read
  // short of it did not reach the end.
  // cppcheck-suppress unusedStructMember
  std::vector<int64_t> opened_size;
};

// A directory that may be passed through but not read opens as a path
// alone: names below it can still be opened through it, and reading its
// entries fails.
int posix_open_directory_at(int at, const char *name, int64_t *out) {
  int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) fd = openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
  *out = fd;
  return fd < 0 ? -1 : 0;
}

int posix_open_root(void *drive, int64_t *directory) {
  return posix_open_directory_at(static_cast<posix_drive *>(drive)->root, ".", directory);
}

int posix_open_current(void *, int64_t *directory) {
  return posix_open_directory_at(AT_FDCWD, ".", directory);
}

int posix_locate_current(void *drive, std::vector<std::string> *names) {
  char host[PATH_MAX];
  if (getcwd(host, sizeof host) == nullptr || host[0] != '/') return -1;
  const std::string &root = static_cast<posix_drive *>(drive)->root_path;
  const size_t length = root == "/" ? 0 : root.size();
  if (strncmp(host, root.c_str(), length) != 0 || (host[length] != '/' && host[length] != '\0'))
    return 1;
  names->clear();
  char *rest = nullptr;
  for (char *name = strtok_r(host + length, "/", &rest); name != nullptr;
       name = strtok_r(nullptr, "/", &rest))
    names->emplace_back(name);
  return 0;
}

int posix_open_directory(void *, int64_t directory, const dos_listing &listing,
                         const dos_listing_entry *entry, int64_t *out) {
  const char *name = entry != nullptr ? dos_listing_host(listing, *entry).data() : "..";
  return posix_open_directory_at(static_cast<int>(directory), name, out);
}

int posix_open_named(void *, int64_t directory, const char *host_name, int64_t *out) {
  return posix_open_directory_at(static_cast<int>(directory), host_name, out);
}

void posix_close_directory(void *, int64_t directory) { close(static_cast<int>(directory)); }

unsigned char posix_kind(unsigned char type) {
  switch (type) {
    case DT_REG: return dos_kind_file;
    case DT_DIR: return dos_kind_directory;
    case DT_LNK:
    case DT_UNKNOWN: return dos_kind_unknown;
    default: return dos_kind_other;
  }
}

int posix_read_directory(void *, int64_t directory, dos_listing *listing) {
  int fd = dup(static_cast<int>(directory));
  if (fd < 0) return -1;
  DIR *dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return -1;
  }
  // One pass to count, so that the listing is sized once: growing it as
  // entries come would hold up to twice the memory, and a second read of a
  // directory costs little beside naming its entries.
  rewinddir(dir);
  size_t count = 0, bytes = 0;
  while (struct dirent *entry = readdir(dir)) {
    ++count;
    bytes += strlen(entry->d_name) + 1;
  }
  dos_listing_reserve(listing, count, bytes);
  rewinddir(dir);
  errno = 0;
  while (struct dirent *entry = readdir(dir)) {
    const char *name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    // The host's convention for a hidden file.
    const unsigned char attributes = name[0] == '.' ? dos_attr_hidden : 0;
    dos_listing_add(listing, name, "", posix_kind(entry->d_type), attributes);
  }
  int failed = errno != 0;
  closedir(dir);
  return failed ? -1 : 0;
}

unsigned char posix_entry_kind(void *, int64_t directory, const dos_listing &listing,
                               const dos_listing_entry &entry) {
  struct stat st;
  if (fstatat(static_cast<int>(directory), dos_listing_host(listing, entry).data(), &st, 0) != 0)
    return dos_kind_file;
  return S_ISREG(st.st_mode) ? dos_kind_file : S_ISDIR(st.st_mode) ? dos_kind_directory
                                                                   : dos_kind_other;
}

int posix_open_file(void *drive, int64_t directory, const dos_listing &listing,
                    const dos_listing_entry &entry, int64_t *file) {
  // O_NONBLOCK so that a FIFO or device put in the file's place cannot
  // stall the open; only a regular file goes on. The flag stays: Linux
  // ignores it for regular files (open(2)), and clearing it would cost a
  // system call per file.
  int fd = openat(static_cast<int>(directory), dos_listing_host(listing, entry).data(),
                  O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  std::vector<int64_t> &sizes = static_cast<posix_drive *>(drive)->opened_size;
  if (static_cast<size_t>(fd) >= sizes.size()) sizes.resize(fd + 1);
  sizes[fd] = st.st_size;
  *file = fd;
  return 0;
}

long posix_read_file(void *, int64_t file, unsigned char *buffer, size_t size) {
  for (;;) {
    ssize_t n = read(static_cast<int>(file), buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// RWF_NOWAIT fails with EAGAIN where the page cache holds none of the read,
// and stops short where it holds only the start (preadv2(2)); offset -1
// reads at the file position, as read() does. Any other failure is left to
// the plain read, so that the outcome is the one it gives.
long posix_read_cached(void *drive, int64_t file, unsigned char *buffer, size_t size,
                       bool *partly) {
  auto *posix = static_cast<posix_drive *>(drive);
  struct iovec vector = {buffer, size};
  *partly = false;
  while (!posix->nowait_refused) {
    ssize_t n = preadv2(static_cast<int>(file), &vector, 1, -1, RWF_NOWAIT);
    if (n >= 0) {
      *partly = static_cast<size_t>(n) < size && n < posix->opened_size[file];
      return n;
    }
    if (errno == EAGAIN) return -2;
    if (errno == EOPNOTSUPP || errno == EINVAL) posix->nowait_refused = true;
    if (errno != EINTR) break;
  }
  return posix_read_file(drive, file, buffer, size);
}

// The first MiB: all of a small file, and for a large one enough to keep
// the device busy until the kernel's own read-ahead takes over as it is
// read. Held files times this bounds what is fetched ahead.
void posix_hint_file(void *, int64_t file) {
  posix_fadvise(static_cast<int>(file), 0, 1 << 20, POSIX_FADV_WILLNEED);
}

int posix_file_status(void *, int64_t file, dos_file_info *info) {
  struct stat st;
  if (fstat(static_cast<int>(file), &st) != 0) return -1;
  info->size = st.st_size;
  info->modified = dos_stamp{dos_stamp_calendar, st.st_mtime, {}};
  return 0;
}

int posix_close_file(void *, int64_t file) {
  return close(static_cast<int>(file)) == 0 ? 0 : -1;
}

}  // namespace

dos_host_calls dos_posix_calls = {
    posix_open_root,       posix_open_current,   posix_locate_current,
    posix_open_directory,  posix_open_named,     posix_close_directory,
    posix_read_directory,
    posix_entry_kind,      posix_open_file,      posix_read_file,
    posix_file_status,     posix_close_file,     posix_read_cached,
    posix_hint_file,
};

int dos_posix_make_drive(const char *path, void **drive, char *why, size_t why_size) {
  int root = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  char real[PATH_MAX];
  if (root < 0 || realpath(path, real) == nullptr) {
    snprintf(why, why_size, "%s", strerror(errno));
    if (root >= 0) close(root);
    return -1;
  }
  *drive = new posix_drive{root, real, false, {}};
  return 0;
}
