// Puts files back into the cold state for the cold-cache benchmarks, one
// file at a time, never the whole system's cache.
//   drop_cache FILE...       drop each file's pages from the page cache
//   drop_cache -d DIR        the same for every regular file in DIR
//   drop_cache -c FILE...    (or -c -d DIR) drop nothing: print how many of
//                            the files' pages are resident, via mincore()
// POSIX_FADV_DONTNEED drops only clean pages; the benchmark files are
// written once and synced, so nothing is left behind. Only files the user
// can open are touched.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

static bool check_only = false;
static long pages_total = 0, pages_resident = 0;

static int count_resident(int fd, off_t size) {
  if (size == 0) return 0;
  void *map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) return 1;
  long page = sysconf(_SC_PAGESIZE);
  size_t pages = (size + page - 1) / page;
  std::vector<unsigned char> resident(pages);
  int status = mincore(map, size, resident.data());
  munmap(map, size);
  if (status != 0) return 1;
  pages_total += pages;
  for (unsigned char bit : resident) pages_resident += bit & 1;
  return 0;
}

static int handle(int at, const char *name) {
  int fd = openat(at, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    perror(name);
    return 1;
  }
  struct stat st;
  int status = 0;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    fprintf(stderr, "drop_cache: %s: not a regular file\n", name);
    status = 1;
  } else if (check_only) {
    status = count_resident(fd, st.st_size);
  } else {
    status = posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    if (status != 0) fprintf(stderr, "drop_cache: %s: %s\n", name, strerror(status));
  }
  close(fd);
  return status != 0;
}

int main(int argc, char **argv) {
  int arg = 1;
  if (arg < argc && strcmp(argv[arg], "-c") == 0) check_only = true, ++arg;
  if (arg >= argc) {
    fprintf(stderr, "usage: drop_cache [-c] FILE... | drop_cache [-c] -d DIR\n");
    return 2;
  }
  int failures = 0;
  if (strcmp(argv[arg], "-d") == 0 && arg + 2 == argc) {
    DIR *dir = opendir(argv[arg + 1]);
    if (dir == nullptr) {
      perror(argv[arg + 1]);
      return 1;
    }
    while (struct dirent *entry = readdir(dir))
      if (entry->d_type == DT_REG) failures += handle(dirfd(dir), entry->d_name);
    closedir(dir);
  } else {
    for (; arg < argc; ++arg) failures += handle(AT_FDCWD, argv[arg]);
  }
  if (check_only) printf("%ld of %ld pages resident\n", pages_resident, pages_total);
  return failures != 0;
}
