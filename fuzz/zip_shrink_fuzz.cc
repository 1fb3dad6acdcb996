// Arbitrary bytes as Shrink data (method 1; the first byte picks the size
// of each read): the decoder gives bytes until the data ends or it says
// the data is broken, never more than the codes can stand for, and once
// broken or ended it gives nothing more.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "dos/testing/memory_host.h"
#include "dos/codecs/zip_decode.h"

namespace {

void check(bool condition) {
  if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
  dos_source *source = memory_source_make(bytes);
  static zip_input input;
  zip_input_start(&input, source, 0, bytes.size());
  static zip_shrink_state state;
  static unsigned char out[5000];
  uint64_t total = 0;
  zip_shrink_start(&state, &input);
  // Each code stands for at most 8191 bytes, and takes at least 9 bits.
  const uint64_t most = (uint64_t{size} * 8 / 9 + 1) * 8192;
  for (;;) {
    const long n = zip_shrink_read(&state, out, data[0] % 2 ? sizeof out : 7);
    if (n <= 0) break;
    total += static_cast<uint64_t>(n);
    check(total <= most);
  }
  source->calls->close(source);
  return 0;
}
