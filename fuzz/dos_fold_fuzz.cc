// Long names compared in any case, on any bytes. The input is two texts
// separated by the first NUL. Folded equality is an equivalence that
// hashes alike; upper-casing a to z never changes it; a directory of
// those names finds each by its upper-cased form, never by one it does
// not fold equal to.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "dos/names/dos_fold.h"
#include "dos/search/dos_listing.h"

namespace {

void check(bool condition) {
  if (!condition) abort();
}

std::string ascii_upper(std::string s) {
  for (char &c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  const size_t split = text.find('\0');
  const std::string a = text.substr(0, split);
  const std::string b = split == std::string::npos ? ascii_upper(a) : text.substr(split + 1);

  check(dos_equal_folded(a, a));
  const bool equal = dos_equal_folded(a, b);
  check(equal == dos_equal_folded(b, a));
  if (equal) check(dos_hash_folded(a) == dos_hash_folded(b));
  check(dos_equal_folded(a, ascii_upper(a)));
  check(dos_hash_folded(a) == dos_hash_folded(ascii_upper(a)));
  // Transitive through the upper-cased forms.
  check(equal == dos_equal_folded(ascii_upper(a), ascii_upper(b)));

  if (a.empty() || b.empty() || a.find('\0') != std::string::npos ||
      b.find('\0') != std::string::npos || a == b)
    return 0;
  dos_listing listing;
  dos_listing_add(&listing, {.host_name = a, .dos_name = "A", .kind = dos_kind_file});
  dos_listing_add(&listing, {.host_name = b, .dos_name = "B", .kind = dos_kind_file});
  dos_listing_index(&listing);
  for (const std::string &typed : {ascii_upper(a), ascii_upper(b)}) {
    const dos_listing_entry *found = dos_listing_lookup(listing, typed);
    if (typed == "A" || typed == "B") continue;  // a DOS name: found by it
    check(found != nullptr);
    check(dos_equal_folded(dos_listing_host(listing, *found), typed));
  }
  return 0;
}
