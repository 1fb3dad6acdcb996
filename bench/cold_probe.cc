// Cold-cache reading strategies, side by side, for the benchmarks in
// compare.sh and for choosing how tarnix reads ahead. Every directory mode
// reads the regular files of DIR in readdir() order, each file opened,
// fstat()ed, read to EOF in 48 KiB reads (tarnix's stream buffer) and
// fstat()ed again, as tarnix does.
//   cold_probe serial DIR           one file after another
//   cold_probe open DEPTH DIR       the next DEPTH files kept open, no hint
//   cold_probe fadvise DEPTH DIR    ... and hinted with POSIX_FADV_WILLNEED
//   cold_probe readahead DEPTH DIR  ... and hinted with readahead(2)
//   cold_probe nowait DEPTH DIR     serial, each file's first read done
//                                   with preadv2(RWF_NOWAIT); the first one
//                                   the cache cannot serve switches to
//                                   fadvise DEPTH for the rest
//   cold_probe probe DEPTH DIR      as fadvise, but hinted by a one-byte
//                                   preadv2(RWF_NOWAIT), which starts the
//                                   read only when the page is not cached
//   cold_probe nowait1 DEPTH DIR    as nowait, the check a separate
//                                   one-byte read before the ordinary ones
//   cold_probe sampled DEPTH DIR    as nowait1, but only every 32nd file
//                                   checked while the cache serves them
//   cold_probe adaptive DEPTH DIR   sampled, but reading ahead with probe
//                                   hints only until the cache serves the
//                                   files again (read_adaptive)
//   cold_probe census DIR           no timing: how many files' first page
//                                   RWF_NOWAIT finds cached, short or not
//   cold_probe big SIZE ADVICE FILE read FILE in SIZE-byte reads after
//                                   ADVICE: default, sequential, willneed
#define _GNU_SOURCE 1
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static char buffer[16 << 20];
static size_t read_size = 48 << 10;

enum hint_kind { hint_none, hint_fadvise, hint_readahead, hint_probe };

// A one-byte read that does not wait: when the page is not cached the
// kernel starts reading the file ahead and the call returns EAGAIN. 1 when
// it had to start that read.
static int probe_nowait(int fd) {
  char byte;
  struct iovec vector = {&byte, 1};
  return preadv2(fd, &vector, 1, 0, RWF_NOWAIT) < 0 && errno == EAGAIN;
}

static int open_file(int at, const char *name, off_t *size = nullptr) {
  int fd = openat(at, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    return -1;
  }
  if (fd >= 0 && size != nullptr) *size = st.st_size;
  return fd;
}

static void hint(int fd, hint_kind kind) {
  if (kind == hint_fadvise) posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
  if (kind == hint_readahead) readahead(fd, 0, 1 << 20);
  if (kind == hint_probe) probe_nowait(fd);
}

// Reads fd to EOF after the first `done` bytes and takes its status again.
static long read_rest(int fd, long done) {
  long total = done;
  for (ssize_t n; (n = read(fd, buffer, read_size)) > 0;) total += n;
  struct stat st;
  fstat(fd, &st);
  return total;
}

// The first read without waiting on the device: 1 when the cache could
// not serve it (EAGAIN, or fewer bytes than the file holds there), 0 when
// it could, with *done set to the bytes it delivered.
static int first_read_nowait(int fd, off_t size, long *done) {
  struct iovec vector = {buffer, read_size};
  ssize_t n = preadv2(fd, &vector, 1, -1, RWF_NOWAIT);
  if (n < 0) {
    *done = 0;
    return 1;  // EAGAIN: not cached; anything else the plain read will see
  }
  *done = n;
  return static_cast<size_t>(n) < read_size && n < size;
}

static int read_names(const char *path, DIR **dir, std::vector<std::string> *names) {
  *dir = opendir(path);
  if (*dir == nullptr) return 1;
  while (struct dirent *entry = readdir(*dir))
    if (entry->d_type == DT_REG) names->push_back(entry->d_name);
  return 0;
}

// Reads names[from...] with the next depth files held open and hinted.
static long read_ahead(int at, const std::vector<std::string> &names, size_t from, int depth,
                       hint_kind kind) {
  long total = 0;
  std::vector<int> ring(depth + 1, -1);
  size_t opened = from;
  for (size_t i = from; i < names.size(); ++i) {
    for (; opened < names.size() && opened <= i + depth; ++opened) {
      int fd = open_file(at, names[opened].c_str());
      if (fd >= 0) hint(fd, kind);
      ring[opened % ring.size()] = fd;
    }
    int fd = ring[i % ring.size()];
    if (fd < 0) continue;
    total += read_rest(fd, 0);
    close(fd);
  }
  return total;
}

// Serial while the cache serves the files, every 32nd file checked with a
// one-byte RWF_NOWAIT read; once one is not cached, the next depth files
// are held open, each one's probe its hint, until 2 * depth probes in a
// row find their file cached (the cache sometimes reports a stray miss on
// a warm tree).
static long read_adaptive(int at, const std::vector<std::string> &names, int depth,
                          long *switches) {
  long total = 0;
  std::vector<int> ring(depth + 1, -1);
  size_t opened = 0;
  bool cold = false;
  int hits = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    if (opened == i) {  // nothing held ahead: open this file at its turn
      int fd = open_file(at, names[i].c_str());
      ring[opened++ % ring.size()] = fd;
      if (fd >= 0 && !cold && i % 32 == 0 && probe_nowait(fd)) cold = true, hits = 0, ++*switches;
    }
    for (; cold && opened < names.size() && opened <= i + depth; ++opened) {
      int fd = open_file(at, names[opened].c_str());
      ring[opened % ring.size()] = fd;
      if (fd < 0) continue;
      if (probe_nowait(fd)) hits = 0;
      else if (++hits >= 2 * depth) cold = false;
    }
    int fd = ring[i % ring.size()];
    if (fd < 0) continue;
    total += read_rest(fd, 0);
    close(fd);
  }
  return total;
}

static int run_directory(const char *mode, int depth, const char *path) {
  DIR *dir;
  std::vector<std::string> names;
  if (read_names(path, &dir, &names) != 0) return 1;
  int at = dirfd(dir);
  long total = 0;
  if (strcmp(mode, "serial") == 0) {
    for (const std::string &name : names) {
      int fd = open_file(at, name.c_str());
      if (fd < 0) continue;
      total += read_rest(fd, 0);
      close(fd);
    }
  } else if (strcmp(mode, "open") == 0) {
    total = read_ahead(at, names, 0, depth, hint_none);
  } else if (strcmp(mode, "fadvise") == 0) {
    total = read_ahead(at, names, 0, depth, hint_fadvise);
  } else if (strcmp(mode, "readahead") == 0) {
    total = read_ahead(at, names, 0, depth, hint_readahead);
  } else if (strcmp(mode, "adaptive") == 0) {
    long switches = 0;
    total = read_adaptive(at, names, depth, &switches);
    fprintf(stderr, "%ld switches to reading ahead\n", switches);
  } else if (strcmp(mode, "probe") == 0) {
    total = read_ahead(at, names, 0, depth, hint_probe);
  } else if (strcmp(mode, "nowait1") == 0 || strcmp(mode, "sampled") == 0) {
    size_t sample = mode[0] == 's' ? 32 : 1;
    // As nowait, but with a one-byte probe before the ordinary reads, as a
    // reader going through stdio would have to do it.
    size_t i = 0;
    for (; i < names.size(); ++i) {
      int fd = open_file(at, names[i].c_str());
      if (fd < 0) continue;
      int cold = i % sample == 0 && probe_nowait(fd);
      total += read_rest(fd, 0);
      close(fd);
      if (cold) break;
    }
    if (i < names.size()) {
      fprintf(stderr, "cold from file %zu\n", i);
      total += read_ahead(at, names, i + 1, depth, hint_fadvise);
    }
  } else if (strcmp(mode, "nowait") == 0) {
    size_t i = 0;
    for (; i < names.size(); ++i) {
      off_t size;
      int fd = open_file(at, names[i].c_str(), &size);
      if (fd < 0) continue;
      long done;
      int cold = first_read_nowait(fd, size, &done);
      total += read_rest(fd, done);  // a cold file is simply read on
      close(fd);
      if (cold) break;
    }
    if (i < names.size()) {
      fprintf(stderr, "cold from file %zu\n", i);
      total += read_ahead(at, names, i + 1, depth, hint_fadvise);
    }
  } else if (strcmp(mode, "census") == 0) {
    long cached = 0, missing = 0, failed = 0;
    for (const std::string &name : names) {
      off_t size;
      int fd = open_file(at, name.c_str(), &size);
      if (fd < 0) {
        ++failed;
        continue;
      }
      long done;
      ++(first_read_nowait(fd, size, &done) ? missing : cached);
      close(fd);
    }
    printf("%ld cached, %ld not cached, %ld not opened\n", cached, missing, failed);
  } else {
    return 2;
  }
  closedir(dir);
  if (strcmp(mode, "census") != 0) printf("%ld\n", total);
  return 0;
}

static int run_big(size_t size, const char *advice, const char *path) {
  if (size == 0 || size > sizeof buffer) return 2;
  read_size = size;
  int fd = open(path, O_RDONLY);
  if (fd < 0) return 1;
  if (strcmp(advice, "sequential") == 0) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  else if (strcmp(advice, "willneed") == 0) posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
  else if (strcmp(advice, "default") != 0) return 2;
  printf("%ld\n", read_rest(fd, 0));
  close(fd);
  return 0;
}

int main(int argc, char **argv) {
  if (argc == 3 && (strcmp(argv[1], "serial") == 0 || strcmp(argv[1], "census") == 0))
    return run_directory(argv[1], 0, argv[2]);
  if (argc == 4 && atoi(argv[2]) > 0) return run_directory(argv[1], atoi(argv[2]), argv[3]);
  if (argc == 5 && strcmp(argv[1], "big") == 0)
    return run_big(strtoul(argv[2], nullptr, 0), argv[3], argv[4]);
  fprintf(stderr, "usage: see the comment at the top of cold_probe.cc\n");
  return 2;
}
