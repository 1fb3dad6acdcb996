// A host directory as a medium: the POSIX calls behind dos_host.h.
// Directories are walked by descriptor, so a path is never rebuilt as host
// text and symbolic links are followed as the host does.

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_failure.h"
#include "dos/dos_host.h"
#include "dos/hosts/host_source.h"
#include "dos/hosts/posix/posix_host.h"

static_assert(dos_path_max == PATH_MAX, "dos_path_max follows the host's path limit");

namespace {

struct posix_volume : dos_volume {
  int root;  // a descriptor of the root directory, held for the run
  std::string root_path;  // the root's physical path
  // The file system refuses reads that do not wait (RWF_NOWAIT): every
  // read is a plain one.
  bool nowait_refused;
  // The devices below the root met so far, and whether each is of a file
  // system whose directories' times change with their entries.
  std::vector<std::pair<dev_t, bool>> devices;
};

struct posix_directory : dos_directory {
  int fd;
};

struct posix_file : dos_file {
  int fd;
  posix_volume *volume;
  // Whether a status has shown the file to be a regular one; whether it
  // showed it to be none, when nothing more is read; whether the last read
  // filled all it was asked for, so that more is to come.
  bool regular;
  bool refused;
  bool filled;
};


posix_volume *posix_volume_of(dos_volume *volume) {
  return static_cast<posix_volume *>(volume);
}
posix_directory *posix_directory_of(dos_directory *directory) {
  return static_cast<posix_directory *>(directory);
}
posix_file *posix_file_of(dos_file *file) { return static_cast<posix_file *>(file); }

// A directory that may be passed through but not read opens as a path
// alone: names below it can still be opened through it, and reading its
// entries fails.
int posix_open_directory_at(dos_volume *volume, int at, const char *name, dos_directory **out) {
  int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) fd = openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  *out = new posix_directory{{volume}, fd};
  return 0;
}

int posix_open_root(dos_volume *volume, dos_directory **out) {
  return posix_open_directory_at(volume, posix_volume_of(volume)->root, ".", out);
}

int posix_open_current(dos_volume *volume, dos_directory **out) {
  return posix_open_directory_at(volume, AT_FDCWD, ".", out);
}

int posix_locate_current(dos_volume *volume, std::vector<std::string> *names) {
  char host[PATH_MAX];
  if (getcwd(host, sizeof host) == nullptr || host[0] != '/') return -1;
  const std::string &root = posix_volume_of(volume)->root_path;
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

// Entries handed back by the layer have their host names NUL-terminated.
int posix_open_directory(dos_directory *directory, const dos_entry &entry, dos_directory **out) {
  return posix_open_directory_at(directory->volume, posix_directory_of(directory)->fd,
                                 entry.host_name.data(), out);
}

int posix_open_parent(dos_directory *directory, dos_directory **out) {
  return posix_open_directory_at(directory->volume, posix_directory_of(directory)->fd, "..", out);
}

int posix_open_named(dos_directory *directory, const char *host_name, dos_directory **out) {
  return posix_open_directory_at(directory->volume, posix_directory_of(directory)->fd, host_name,
                                 out);
}

void posix_close_directory(dos_directory *directory) {
  close(posix_directory_of(directory)->fd);
  delete posix_directory_of(directory);
}

unsigned char posix_kind(unsigned char type) {
  switch (type) {
    case DT_REG: return dos_kind_file;
    case DT_DIR: return dos_kind_directory;
    case DT_LNK:
    case DT_UNKNOWN: return dos_kind_unknown;
    default: return dos_kind_other;
  }
}

int posix_read_directory(dos_directory *directory, dos_entry_sink *sink) {
  int fd = dup(posix_directory_of(directory)->fd);
  if (fd < 0) return -1;
  DIR *dir = fdopendir(fd);
  if (dir == nullptr) {
    const int failed = errno;
    close(fd);
    errno = failed;
    return -1;
  }
  // One pass, its names gathered first so that the listing is sized once:
  // a second pass to count them costs as much as the first (the kernel
  // names every entry again), a gathered copy of the names only their bytes.
  std::string names;
  std::vector<unsigned char> kinds;
  rewinddir(dir);  // the copied descriptor shares the offset of earlier reads
  errno = 0;
  while (struct dirent *entry = readdir(dir)) {
    const char *name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    names.append(name, strlen(name) + 1);
    kinds.push_back(posix_kind(entry->d_type));
  }
  const int failed = errno;
  closedir(dir);
  sink->reserve(sink, kinds.size(), names.size());
  size_t at = 0;
  for (unsigned char kind : kinds) {
    dos_entry given{};
    given.host_name = std::string_view(names.data() + at);
    at += given.host_name.size() + 1;
    given.kind = kind;
    // The host's convention for a hidden file.
    given.attributes = given.host_name[0] == '.' ? dos_attr_hidden : 0;
    sink->add(sink, given);
  }
  errno = failed;
  return failed != 0 ? -1 : 0;
}

unsigned char posix_entry_kind(dos_directory *directory, const dos_entry &entry) {
  struct stat st;
  if (fstatat(posix_directory_of(directory)->fd, entry.host_name.data(), &st, 0) != 0)
    return dos_kind_file;
  return S_ISREG(st.st_mode) ? dos_kind_file : S_ISDIR(st.st_mode) ? dos_kind_directory
                                                                   : dos_kind_other;
}

// What any status of the file tells: whether it is a
// regular file, and which file it is.
void posix_took_status(posix_file *posix, const struct stat &st) {
  posix->regular = S_ISREG(st.st_mode);
  posix->refused = !posix->regular;
  posix->id = {true, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// Whether the file is a regular one, by its status: a file opened on the
// directory's word alone is asked once it has filled a read, since a
// device put in its place may give bytes without end.
int posix_check_regular(posix_file *posix) {
  struct stat st;
  if (fstat(posix->fd, &st) != 0) return -1;
  posix_took_status(posix, st);
  return posix->regular ? 0 : -1;
}

// File systems that keep a directory's change and modification times with
// every change of its entries, or whose directories never change; others
// (/proc's, a network's or a FUSE file system's) may not, and their
// directories are read afresh every time.
bool posix_times_follow_entries(int fd) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:  // vfat
    case EXFAT_SUPER_MAGIC:
    case ISOFS_SUPER_MAGIC:
    case SQUASHFS_MAGIC: return true;
    default: return false;
  }
}

// The directory by device and inode, at the version its times give; none
// on a file system that may not keep them, or while they are too recent.
int posix_stamp_directory(dos_directory *directory, dos_directory_stamp *stamp) {
  const int fd = posix_directory_of(directory)->fd;
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  std::vector<std::pair<dev_t, bool>> &devices = posix_volume_of(directory->volume)->devices;
  auto known = std::find_if(devices.begin(), devices.end(),
                            [&](const std::pair<dev_t, bool> &d) { return d.first == st.st_dev; });
  if (known == devices.end()) {
    devices.emplace_back(st.st_dev, posix_times_follow_entries(fd));
    known = devices.end() - 1;
  }
  if (!known->second) return -1;
  stamp->identity[0] = static_cast<uint64_t>(st.st_dev);
  stamp->identity[1] = static_cast<uint64_t>(st.st_ino);
  struct timespec now;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return -1;
  return host_stamp_version(st, now, stamp->version);
}

long posix_read(dos_file *file, unsigned char *buffer, size_t size) {
  posix_file *posix = posix_file_of(file);
  if (posix->refused || (posix->filled && !posix->regular && posix_check_regular(posix) != 0))
    return -1;
  for (;;) {
    ssize_t n = read(posix->fd, buffer, size);
    posix->filled = n > 0 && static_cast<size_t>(n) == size;
    if (n >= 0 || errno != EINTR) return n;
  }
}

// RWF_NOWAIT fails with EAGAIN where the page cache holds none of the read,
// and stops short where it holds only the start (preadv2(2)); offset -1
// reads at the file position, as read() does. A read that stops short of
// the request may also have met the end: the file's size tells, asked
// only then. (A second read without waiting is no test: the first starts
// fetching what is missing, which may have come by then.) Any other
// failure is left to the plain read, so that the outcome is the one it
// gives.
long posix_read_cached(dos_file *file, unsigned char *buffer, size_t size, bool *partly) {
  posix_file *posix = posix_file_of(file);
  struct iovec vector = {buffer, size};
  *partly = false;
  while (!posix->volume->nowait_refused) {
    const ssize_t n = preadv2(posix->fd, &vector, 1, -1, RWF_NOWAIT);
    if (n >= 0) {
      struct stat st;
      posix->filled = static_cast<size_t>(n) == size;
      *partly = !posix->filled && fstat(posix->fd, &st) == 0 && n < st.st_size;
      return n;
    }
    if (errno == EAGAIN) return -2;
    // Refused for a regular file, it is the file system that refuses;
    // what took a file's place is not asked.
    if ((errno == EOPNOTSUPP || errno == EINVAL) && posix_check_regular(posix) == 0)
      posix->volume->nowait_refused = true;
    if (errno != EINTR) break;
  }
  return posix_read(file, buffer, size);
}

// cachestat(2), from Linux 6.5: the kernel's own count of a range's pages
// in the page cache. preadv2 with RWF_NOWAIT tells only that a read would
// wait, which it also says of a page held locked or not yet filled, and it
// starts fetching what is missing, so that asking afterwards finds it.
// The call and its structs are the kernel's (include/uapi/linux/mman.h);
// 451 is its number in the table most architectures share.
#if defined(SYS_cachestat)
constexpr long posix_cachestat_call = SYS_cachestat;
#elif defined(__x86_64__) || defined(__aarch64__) || defined(__riscv) || defined(__i386__)
constexpr long posix_cachestat_call = 451;
#else
constexpr long posix_cachestat_call = -1;
#endif

// Filled and read by the kernel; cppcheck sees no use of most members.
struct posix_cachestat_range {
  // cppcheck-suppress unusedStructMember
  uint64_t offset;
  // cppcheck-suppress unusedStructMember
  uint64_t length;
};

struct posix_cachestat {
  uint64_t cached;
  // cppcheck-suppress unusedStructMember
  uint64_t dirty;
  // cppcheck-suppress unusedStructMember
  uint64_t writeback;
  // cppcheck-suppress unusedStructMember
  uint64_t evicted;
  // cppcheck-suppress unusedStructMember
  uint64_t recently_evicted;
};

// Whether every page of the file's first size bytes is in the page cache;
// -1 where the kernel cannot say (older than 6.5, or a file system without
// a page cache), which is then remembered for the run. The status it takes
// for the file's size also shows whether the file is a regular one.
int posix_cached(dos_file *file, size_t size) {
  static bool absent = posix_cachestat_call < 0;
  posix_file *posix = posix_file_of(file);
  struct stat st;
  if (absent || fstat(posix->fd, &st) != 0) return -1;
  posix_took_status(posix, st);
  const uint64_t length = std::min<uint64_t>(size, static_cast<uint64_t>(st.st_size));
  if (posix->refused || length == 0) return 1;  // nothing to wait for
  posix_cachestat_range range = {0, length};
  posix_cachestat counts{};
  if (syscall(posix_cachestat_call, posix->fd, &range, &counts, 0) != 0) {
    if (errno == ENOSYS) absent = true;
    return -1;
  }
  static const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  return counts.cached >= (length + page - 1) / page ? 1 : 0;
}

// The first MiB: all of a small file, and for a large one enough to keep
// the device busy until the kernel's own read-ahead takes over as it is
// read. Held files times this bounds what is fetched ahead.
void posix_hint(dos_file *file) {
  posix_fadvise(posix_file_of(file)->fd, 0, 1 << 20, POSIX_FADV_WILLNEED);
}

// The one status of a file opened on the directory's word, taken after
// the read: it also tells whether what was read was a regular file.
int posix_status(dos_file *file, dos_file_info *info) {
  posix_file *posix = posix_file_of(file);
  struct stat st;
  if (posix->refused) return dos_status_not_a_file;
  if (fstat(posix->fd, &st) != 0) return -1;
  posix_took_status(posix, st);
  if (posix->refused) return dos_status_not_a_file;
  info->size = st.st_size;
  info->modified = dos_stamp{dos_stamp_calendar, st.st_mtime, {}};
  return 0;
}

int posix_close(dos_file *file) {
  const int closed = close(posix_file_of(file)->fd);
  const int failed = errno;
  delete posix_file_of(file);
  errno = failed;
  return closed == 0 ? 0 : -1;
}

// Which file it is costs a status: taken only when asked, and then it also
// tells whether the file is a regular one.
int posix_identify_file(dos_file *file) {
  posix_file *posix = posix_file_of(file);
  if (posix->id.known) return 0;
  struct stat st;
  if (fstat(posix->fd, &st) != 0) return -1;
  posix_took_status(posix, st);
  return 0;
}

long posix_read_at(dos_file *file, uint64_t offset, unsigned char *buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(posix_file_of(file)->fd, buffer + done, size - done,
                            static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      dos_fail_host_read(errno);  // a file read as an image's bytes keeps the host's words
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<long>(done);
}

int posix_file_stamp(dos_file *file, uint64_t version[2]) {
  return host_file_stamp(posix_file_of(file)->fd, version);
}

const dos_file_calls posix_file_calls = {
    .read = posix_read,
    .read_cached = posix_read_cached,
    .cached = posix_cached,
    .hint = posix_hint,
    .status = posix_status,
    .close = posix_close,
    .identify_file = posix_identify_file,
    .read_at = posix_read_at,
    .seek = nullptr,
    .stamp = posix_file_stamp,
};

int posix_open_file(dos_directory *directory, const dos_entry &entry, dos_file **out) {
  // O_NONBLOCK so that a FIFO or device put in the file's place cannot
  // stall the open or a read. The flag stays: Linux ignores it for
  // regular files (open(2)), and clearing it would cost a system call per
  // file.
  int fd = openat(posix_directory_of(directory)->fd, entry.host_name.data(),
                  O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  auto *file = new posix_file{{&posix_file_calls}, fd, posix_volume_of(directory->volume),
                              false, false, false};
  // A file the directory lists as regular is taken at its word, and its
  // one status, after the read, confirms it; any other (a link, a type the
  // directory does not give) is asked now, before anything is read.
  if (entry.kind != dos_kind_file && posix_check_regular(file) != 0) {
    const int not_file = file->refused ? dos_open_not_file : -1;
    posix_close(file);
    return not_file;
  }
  *out = file;
  return 0;
}

// Not following a link, so that a link is told for what it is; a mount
// point is the root of what is mounted there, so that a bind mount of an
// ancestor shows as that ancestor.
int posix_identify_directory(dos_directory *directory, const dos_entry *entry,
                             dos_identity *identity, dos_reach *reach) {
  const int fd = posix_directory_of(directory)->fd;
  struct stat st;
  if ((entry == nullptr ? fstat(fd, &st)
                        : fstatat(fd, entry->host_name.data(), &st, AT_SYMLINK_NOFOLLOW)) != 0)
    return -1;
  *reach = S_ISLNK(st.st_mode) ? dos_reach_link : dos_reach_own;
  *identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return 0;
}

// A directory is this medium's; a regular file or block device is left
// for the media that read images; anything else cannot be a drive, with
// the host's reason.
int posix_open_path(const char *path, dos_volume **volume, char *why, size_t why_size) {
  struct stat st;
  if (stat(path, &st) != 0) {
    snprintf(why, why_size, "%s", strerror(errno));
    return dos_probe_refused;
  }
  if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) return dos_probe_declined;
  if (!S_ISDIR(st.st_mode)) {
    dos_copy_text(why, why_size, "not a directory or regular file");
    return dos_probe_refused;
  }
  int root = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  char real[PATH_MAX];
  if (root < 0 || realpath(path, real) == nullptr) {
    snprintf(why, why_size, "%s", strerror(errno));
    if (root >= 0) close(root);
    return dos_probe_refused;
  }
  *volume = new posix_volume{{&posix_medium}, root, real, false, {}};
  return dos_probe_accepted;
}

void posix_close_volume(dos_volume *volume) {
  close(posix_volume_of(volume)->root);
  delete posix_volume_of(volume);
}

}  // namespace

const dos_medium posix_medium = {
    .open_path = posix_open_path,
    .probe_source = nullptr,
    .reads_partitions = false,
    .close_volume = posix_close_volume,
    .open_root = posix_open_root,
    .open_current = posix_open_current,
    .locate_current = posix_locate_current,
    .open_directory = posix_open_directory,
    .open_parent = posix_open_parent,
    .open_named = posix_open_named,
    .close_directory = posix_close_directory,
    .read_directory = posix_read_directory,
    .entry_kind = posix_entry_kind,
    .stamp_directory = posix_stamp_directory,
    .open_file = posix_open_file,
    .identify_directory = posix_identify_directory,
};
