// One directory as the layer keeps it while searches use it: every entry's
// host name in one block, a small fixed record per entry, and two hash
// indexes (by DOS name, by upper-cased host name) built once. Portable.
#ifndef TARNIX_DOS_SEARCH_DOS_LISTING_H_
#define TARNIX_DOS_SEARCH_DOS_LISTING_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_host.h"

struct dos_listing_entry {
  uint32_t host_at;  // offset of its NUL-terminated host name in names
  uint32_t details;  // 1 + its index in the listing's details, or 0 for none
  char dos[dos_name_max];  // its DOS name, NUL-padded; unterminated at 12
  unsigned char kind;      // dos_kind
  unsigned char attributes;  // dos_attr_... bits
};
static_assert(sizeof(dos_listing_entry) == 24, "an entry stays small");

// What a medium that gives details tells of an entry beyond its name.
struct dos_entry_details {
  int64_t size;
  dos_stamp stamp;
  uint64_t key;
  uint32_t others_at;  // 1 + offset in names of its further names, or 0 for none
};

struct dos_listing {
  std::string names;
  std::vector<dos_listing_entry> entries;  // in the order searches yield them
  std::vector<dos_entry_details> details;  // only for entries given with them
  bool sorted = false;  // entries in byte order of their DOS names
  // Open addressing, entry index + 1 or 0, one entry for each name as the
  // look-ups below tell names apart (labels left out of the first two).
  std::vector<uint32_t> by_dos;    // by DOS name
  std::vector<uint32_t> by_host;   // by host name, case-folded
  std::vector<uint32_t> by_other;  // by each further name; empty when none has one
  // Why the directory was read only in part, as its medium said (damaged
  // past some entry); empty when it was read whole.
  std::string damaged;
};

// A listing of no entries, shared.
std::shared_ptr<const dos_listing> dos_listing_empty();

// The tables of entry indices, here and in dos_names.cc: about 1.5 slots an
// entry, the first slot of a hash by multiplying it into the size (no
// power of two needed), then the next free one.
inline size_t dos_index_size(size_t count) { return count + count / 2 + 8; }
inline size_t dos_index_first(uint64_t hash, size_t size) {
  return static_cast<size_t>((static_cast<unsigned __int128>(hash) * size) >> 64);
}
inline size_t dos_index_next(size_t slot, size_t size) { return slot + 1 == size ? 0 : slot + 1; }

// FNV-1a over the bytes, with a to z upper-cased.
uint64_t dos_hash_upper(std::string_view text);

// Room for count entries whose host names take bytes in all, when the host
// can tell beforehand: the listing then takes no more memory than it needs.
void dos_listing_reserve(dos_listing *listing, size_t count, size_t bytes);

// The memory a listing takes.
size_t dos_listing_bytes(const dos_listing &listing);

// Adds an entry as its medium gives it; its DOS name, when not empty, is
// kept (at most 12 characters).
void dos_listing_add(dos_listing *listing, const dos_entry &entry);

// A sink that adds what a medium reads to listing.
struct dos_listing_sink : dos_entry_sink {
  dos_listing *listing;
};
dos_listing_sink dos_listing_sink_for(dos_listing *listing);

std::string_view dos_listing_host(const dos_listing &listing, const dos_listing_entry &entry);
std::string_view dos_listing_dos(const dos_listing_entry &entry);

// An entry's further names as its medium gave them, each with its NUL;
// empty when it has none.
std::string_view dos_listing_others(const dos_listing &listing, const dos_listing_entry &entry);

// The entry as its medium gave it, for handing back to the medium.
dos_entry dos_listing_entry_of(const dos_listing &listing, const dos_listing_entry &entry);

// Builds the two indexes; after this the listing is not changed.
void dos_listing_index(dos_listing *listing);

// The entry a typed component names, never the volume label: the one of
// that DOS name (upper-cased as typed), or else the first in byte order
// whose host name it equals ignoring case (Unicode's simple case folding,
// dos_fold.h), or else the first in the listing with a further name it
// equals ignoring case as well. Null when none.
const dos_listing_entry *dos_listing_lookup(const dos_listing &listing,
                                            std::string_view component);

// The entry whose DOS name is exactly dos, never the volume label, or null.
const dos_listing_entry *dos_listing_find_dos(const dos_listing &listing, std::string_view dos);

// The entry whose host name is exactly host, or null.
const dos_listing_entry *dos_listing_find_host(const dos_listing &listing, std::string_view host);

// The range [*first, *last) of entries that a pattern can match: all of
// them, or for a sorted listing those that begin with the pattern's
// leading fixed characters.
void dos_listing_candidates(const dos_listing &listing, std::string_view pattern, size_t *first,
                            size_t *last);

#endif  // TARNIX_DOS_SEARCH_DOS_LISTING_H_
