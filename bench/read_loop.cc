// The floor tarnix is measured against: reading without computing anything.
//   read_loop FILE   read() FILE in 1 MiB blocks
//   read_loop -d DIR open, fstat, read and close every regular file in DIR
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

static char buffer[1 << 20];

static long read_all(int fd) {
  long total = 0;
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) total += n;
  return total;
}

int main(int argc, char **argv) {
  long total = 0;
  if (argc == 3 && strcmp(argv[1], "-d") == 0) {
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
