#include "crc32.h"

#include "crc32_fold.h"

namespace {

// Every chunk of every file lands here; files are read one at a time.
unsigned char read_buffer[crc32_chunk];

bool crc32_always() { return true; }

#ifdef TARNIX_CRC32_X86
bool crc32_has_pclmul() {
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}
bool crc32_has_vpclmul() {
  return crc32_has_pclmul() && __builtin_cpu_supports("vpclmulqdq") &&
         __builtin_cpu_supports("avx2");
}
#endif

}  // namespace

const crc32_fold_way crc32_folds[] = {
    {"table", crc32_always, crc32_fold_reference},
    {"slice16", crc32_always, crc32_fold_slice16},
#ifdef TARNIX_CRC32_X86
    {"pclmul", crc32_has_pclmul, crc32_fold_pclmul},
    {"vpclmul", crc32_has_vpclmul, crc32_fold_vpclmul},
#endif
};
const int crc32_fold_count = sizeof crc32_folds / sizeof crc32_folds[0];

namespace {

int crc32_best_fold() {
  int choice = crc32_fold_count - 1;
  while (!crc32_folds[choice].available()) --choice;
  return choice;
}

int crc32_choice = crc32_best_fold();
crc32_fold_function crc32_fold = crc32_folds[crc32_choice].fold;

}  // namespace

uint32_t crc32_fold_reference(const unsigned char *bytes, size_t count, uint32_t crc) {
  for (size_t i = 0; i < count; ++i) crc = (crc >> 8) ^ crc32_table[(crc ^ bytes[i]) & 0xFFu];
  return crc;
}

int crc32_choose_fold(int choice) {
  if (choice < 0 || choice >= crc32_fold_count || !crc32_folds[choice].available()) return -1;
  crc32_choice = choice;
  crc32_fold = crc32_folds[choice].fold;
  return 0;
}

int crc32_fold_in_use() { return crc32_choice; }

uint32_t crc32_block(const unsigned char *block, int16_t count, uint32_t crc) {
  return count > 0 ? crc32_fold(block, static_cast<size_t>(count), crc) : crc;
}

int crc32_stream(FILE *stream, uint32_t *crc) {
  *crc = crc32_initial;
  while (!feof(stream) && !ferror(stream)) {
    size_t delivered = fread(read_buffer, 1, sizeof read_buffer, stream);
    *crc = crc32_block(read_buffer, static_cast<int16_t>(delivered), *crc);
  }
  return ferror(stream);
}
