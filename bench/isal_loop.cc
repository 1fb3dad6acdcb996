// What tarnix's reading and folding are measured against on a CPU's best
// known CRC-32 kernel: the same stream tarnix reads through (a 48 KiB
// stdio buffer, read in 8 KiB chunks), folded by ISA-L's crc32_gzip_refl.
//   isal_loop FILE       one file
//   isal_loop -d DIR     open, fstat, read and close every regular file in
//                        DIR, one after another, as the plain read loop does
// Prints the register without its final XOR, as tarnix shows it.
#include <dirent.h>
#include <fcntl.h>
#include <isa-l/crc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

static char stream_buffer[49152];
static unsigned char chunk[8192];

// crc32_gzip_refl takes and gives the register with its final XOR.
static int fold_stream(FILE *stream, uint32_t *crc) {
  setvbuf(stream, stream_buffer, _IOFBF, sizeof stream_buffer);
  uint32_t value = 0;
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, stream)) > 0;)
    value = crc32_gzip_refl(value, chunk, n);
  *crc = ~value;
  return ferror(stream);
}

int main(int argc, char **argv) {
  uint32_t crc = 0, all = 0;
  if (argc == 3 && strcmp(argv[1], "-d") == 0) {
    DIR *dir = opendir(argv[2]);
    if (dir == nullptr) return 1;
    int at = dirfd(dir);
    while (struct dirent *entry = readdir(dir)) {
      if (entry->d_type != DT_REG) continue;
      int fd = openat(at, entry->d_name, O_RDONLY);
      struct stat st;
      FILE *stream = fd < 0 ? nullptr : fdopen(fd, "rb");
      if (stream == nullptr || fstat(fd, &st) != 0 || fold_stream(stream, &crc) != 0) return 1;
      fclose(stream);
      all ^= crc;
    }
    closedir(dir);
  } else if (argc == 2) {
    FILE *stream = fopen(argv[1], "rb");
    if (stream == nullptr || fold_stream(stream, &all) != 0) return 1;
    fclose(stream);
  } else {
    return 2;
  }
  printf("%08X\n", all);
  return 0;
}
