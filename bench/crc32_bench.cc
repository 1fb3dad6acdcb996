// crc32_block on 8 KiB blocks, each fold forced in turn, beside zlib's
// crc32 and ISA-L's crc32_gzip_refl on the same block.

#include <benchmark/benchmark.h>
#include <isa-l/crc.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "crc32/crc32.h"
#include "crc32/crc32_fold.h"

namespace {

std::vector<unsigned char> random_block() {
  std::vector<unsigned char> block(crc32_chunk);
  std::mt19937 random(1);
  for (unsigned char &b : block) b = static_cast<unsigned char>(random());
  return block;
}

void bench_fold(benchmark::State &state, int choice) {
  if (crc32_choose_fold(choice) != 0) {
    state.SkipWithError("this CPU lacks the fold");
    return;
  }
  std::vector<unsigned char> block = random_block();
  uint32_t crc = crc32_initial;
  for (auto _ : state) {
    crc = crc32_block(block.data(), crc32_chunk, crc);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * crc32_chunk);
}

// A library's CRC-32 on the same block: crc = update(crc, block, length).
template <typename Update>
void bench_library(benchmark::State &state, Update update) {
  std::vector<unsigned char> block = random_block();
  uint32_t crc = 0;
  for (auto _ : state) {
    crc = update(crc, block.data(), crc32_chunk);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * crc32_chunk);
}

uint32_t zlib_update(uint32_t crc, const unsigned char *bytes, int length) {
  return static_cast<uint32_t>(crc32(crc, bytes, static_cast<uInt>(length)));
}

uint32_t isal_update(uint32_t crc, const unsigned char *bytes, int length) {
  return crc32_gzip_refl(crc, bytes, static_cast<uint64_t>(length));
}

}  // namespace

// Every fold in the table, then the libraries.
int main(int argc, char **argv) {
  for (int choice = 0; choice < crc32_fold_count; ++choice)
    benchmark::RegisterBenchmark(crc32_folds[choice].name, bench_fold, choice);
  benchmark::RegisterBenchmark("zlib", bench_library<decltype(&zlib_update)>, zlib_update);
  benchmark::RegisterBenchmark("isal", bench_library<decltype(&isal_update)>, isal_update);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
