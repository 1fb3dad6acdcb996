// The floor tarnix is measured against: reading without computing anything.
//   read_loop FILE            read() FILE in 1 MiB blocks
//   read_loop -d DIR          open, fstat, read and close every regular file
//                             in DIR, one after another
//   read_loop -a DEPTH DIR    the same, but with the next DEPTH files kept
//                             open and hinted with POSIX_FADV_WILLNEED, so
//                             that on a cold cache the device has that many
//                             reads in flight
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static char buffer[1 << 20];

static long read_all(int fd) {
  long total = 0;
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) total += n;
  return total;
}

static int open_file(int at, const char *name) {
  int fd = openat(at, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    return -1;
  }
  return fd;
}

// Every regular file's name in DIR, in the order readdir() yields them.
static int read_names(DIR *dir, std::vector<std::string> *names) {
  while (struct dirent *entry = readdir(dir))
    if (entry->d_type == DT_REG) names->push_back(entry->d_name);
  return 0;
}

static int read_ahead(int depth, const char *path, long *total) {
  DIR *dir = opendir(path);
  if (dir == nullptr) return 1;
  std::vector<std::string> names;
  read_names(dir, &names);
  int at = dirfd(dir);
  std::vector<int> ring(depth + 1, -1);  // the fd of file i is ring[i % (depth + 1)]
  size_t opened = 0;
  int status = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    for (; opened < names.size() && opened <= i + depth; ++opened) {
      int fd = open_file(at, names[opened].c_str());
      if (fd >= 0) posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
      ring[opened % ring.size()] = fd;
    }
    int fd = ring[i % ring.size()];
    if (fd < 0) {
      status = 1;
      continue;
    }
    *total += read_all(fd);
    close(fd);
  }
  closedir(dir);
  return status;
}

int main(int argc, char **argv) {
  long total = 0;
  if (argc == 4 && strcmp(argv[1], "-a") == 0) {
    int depth = atoi(argv[2]);
    if (depth < 1 || read_ahead(depth, argv[3], &total) != 0) return 1;
  } else if (argc == 3 && strcmp(argv[1], "-d") == 0) {
    DIR *dir = opendir(argv[2]);
    if (dir == nullptr) return 1;
    int at = dirfd(dir);
    while (struct dirent *entry = readdir(dir)) {
      if (entry->d_type != DT_REG) continue;
      int fd = openat(at, entry->d_name, O_RDONLY);
      struct stat st;
      if (fd < 0 || fstat(fd, &st) != 0) return 1;
      total += read_all(fd);
      close(fd);
    }
    closedir(dir);
  } else if (argc == 2) {
    int fd = open(argv[1], O_RDONLY);
    if (fd < 0) return 1;
    total = read_all(fd);
    close(fd);
  } else {
    return 2;
  }
  printf("%ld\n", total);
  return 0;
}
