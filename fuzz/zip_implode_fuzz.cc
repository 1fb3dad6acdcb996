// Arbitrary bytes as Implode data (method 6; the first byte its general
// purpose flags, whose top bit also picks the size of each read): the
// decoder gives bytes until the data ends or it says the data is broken,
// never more than the codes can stand for, and once broken or ended it
// gives nothing more.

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
  static zip_implode_state state;
  static unsigned char out[5000];
  uint64_t total = 0;
  zip_implode_start(&state, &input, data[0]);
  // A match stands for at most 320 bytes and takes at least 3 bits; the
  // reads stop at a stated size the caller sets, here 2 MiB.
  const uint64_t most = uint64_t{size} * 8 / 3 * 321 + 321;
  for (;;) {
    const long n = zip_implode_read(&state, out, data[0] & 0x80 ? sizeof out : 7);
    if (n <= 0) break;
    total += static_cast<uint64_t>(n);
    check(total <= most);
    if (total > (uint64_t{1} << 21)) break;
  }
  source->calls->close(source);
  return 0;
}
