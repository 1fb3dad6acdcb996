#include "crc32/crc32.h"

#include "crc32/crc32_fold.h"

#ifdef TARNIX_CRC32_AVX512
#include <cpuid.h>
#endif

namespace {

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

#ifdef TARNIX_CRC32_AVX512
// Whether the OS saves the SSE and AVX state (XCR0 bits 1 and 2) and the
// opmask and ZMM state (bits 5 to 7) across context switches; without
// them the AVX-512 registers are not the program's to use.
bool crc32_os_saves_zmm() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_OSXSAVE)) return false;
  unsigned xcr0 = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
  constexpr unsigned sse_avx_opmask_zmm = 0xE6u;
  return (xcr0 & sse_avx_opmask_zmm) == sse_avx_opmask_zmm;
}

bool crc32_has_avx512() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!crc32_has_vpclmul() || !crc32_os_saves_zmm() || !__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
    return false;
  constexpr unsigned avx512_f_bw_vl = bit_AVX512F | bit_AVX512BW | bit_AVX512VL;
  return (ebx & avx512_f_bw_vl) == avx512_f_bw_vl && (ecx & bit_VPCLMULQDQ);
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
#ifdef TARNIX_CRC32_AVX512
    {"avx512", crc32_has_avx512, crc32_fold_avx512},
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

