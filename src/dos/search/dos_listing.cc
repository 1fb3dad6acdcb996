#include "dos/search/dos_listing.h"

#include <algorithm>
#include <cstring>

#include "ascii.h"
#include "dos/names/dos_fold.h"

std::shared_ptr<const dos_listing> dos_listing_empty() {
  static const std::shared_ptr<const dos_listing> empty = std::make_shared<const dos_listing>();
  return empty;
}

uint64_t dos_hash_upper(std::string_view text) {
  uint64_t hash = 0xCBF29CE484222325u;
  for (char c : text) hash = (hash ^ static_cast<unsigned char>(ascii_upper(c))) * 0x100000001B3u;
  return hash;
}

namespace {

// The slot in table of the first entry from hash's first slot that alike
// accepts, or else the empty one that ends the chain. A table holds one
// entry for each name as its look-ups tell names apart, so that names
// alike, however many, cost one probe and not one each.
template <typename Alike>
size_t dos_table_slot(const dos_listing &listing, const std::vector<uint32_t> &table,
                      uint64_t hash, Alike alike) {
  size_t slot = dos_index_first(hash, table.size());
  while (table[slot] != 0 && !alike(listing.entries[table[slot] - 1]))
    slot = dos_index_next(slot, table.size());
  return slot;
}

// The entry of the first slot from hash's first that alike accepts, or null.
template <typename Alike>
const dos_listing_entry *dos_table_find(const dos_listing &listing,
                                        const std::vector<uint32_t> &table, uint64_t hash,
                                        Alike alike) {
  if (table.empty()) return nullptr;
  const size_t slot = dos_table_slot(listing, table, hash, alike);
  return table[slot] == 0 ? nullptr : &listing.entries[table[slot] - 1];
}

}  // namespace

void dos_listing_add(dos_listing *listing, const dos_entry &given) {
  dos_listing_entry entry{};
  entry.host_at = static_cast<uint32_t>(listing->names.size());
  given.dos_name.copy(entry.dos, sizeof entry.dos);
  entry.kind = given.kind;
  entry.attributes = given.attributes;
  if (given.detailed) {
    // A medium that gives details gives them for most entries: room for
    // as many as the entries have, once.
    if (listing->details.empty()) listing->details.reserve(listing->entries.capacity());
    listing->details.push_back({given.size, given.stamp, given.key, 0});
    entry.details = static_cast<uint32_t>(listing->details.size());
  }
  listing->names.append(given.host_name);
  listing->names.push_back('\0');
  if (given.detailed && !given.other_names.empty()) {
    // After the host name, ended by one more NUL.
    listing->details.back().others_at = static_cast<uint32_t>(listing->names.size() + 1);
    listing->names.append(given.other_names);
    if (given.other_names.back() != '\0') listing->names.push_back('\0');
    listing->names.push_back('\0');
  }
  listing->entries.push_back(entry);
}

namespace {

void dos_sink_reserve(dos_entry_sink *sink, size_t count, size_t name_bytes) {
  dos_listing_reserve(static_cast<dos_listing_sink *>(sink)->listing, count, name_bytes);
}

void dos_sink_add(dos_entry_sink *sink, const dos_entry &entry) {
  dos_listing_add(static_cast<dos_listing_sink *>(sink)->listing, entry);
}

}  // namespace

dos_listing_sink dos_listing_sink_for(dos_listing *listing) {
  return {{dos_sink_reserve, dos_sink_add}, listing};
}

std::string_view dos_listing_host(const dos_listing &listing, const dos_listing_entry &entry) {
  return std::string_view(listing.names.c_str() + entry.host_at);
}

dos_entry dos_listing_entry_of(const dos_listing &listing, const dos_listing_entry &entry) {
  dos_entry given{};
  given.host_name = dos_listing_host(listing, entry);
  given.dos_name = dos_listing_dos(entry);
  given.kind = entry.kind;
  given.attributes = entry.attributes;
  if (entry.details != 0) {
    const dos_entry_details &details = listing.details[entry.details - 1];
    given.detailed = true;
    given.size = details.size;
    given.stamp = details.stamp;
    given.key = details.key;
    given.other_names = dos_listing_others(listing, entry);
  }
  return given;
}

std::string_view dos_listing_others(const dos_listing &listing, const dos_listing_entry &entry) {
  if (entry.details == 0 || listing.details[entry.details - 1].others_at == 0) return {};
  const size_t start = listing.details[entry.details - 1].others_at - 1;
  const size_t end = listing.names.find(std::string_view("\0\0", 2), start);
  return std::string_view(listing.names).substr(start, end + 1 - start);
}

namespace {

// Calls visit on each of an entry's further names.
template <typename Visit>
void dos_each_other(const dos_listing &listing, const dos_listing_entry &entry, Visit visit) {
  std::string_view others = dos_listing_others(listing, entry);
  while (!others.empty()) {
    const size_t end = others.find('\0');
    visit(others.substr(0, end));
    others.remove_prefix(end + 1);
  }
}

}  // namespace

std::string_view dos_listing_dos(const dos_listing_entry &entry) {
  return std::string_view(entry.dos, strnlen(entry.dos, sizeof entry.dos));
}

void dos_listing_reserve(dos_listing *listing, size_t count, size_t bytes) {
  listing->entries.reserve(count);
  listing->names.reserve(bytes);
}

size_t dos_listing_bytes(const dos_listing &listing) {
  return sizeof listing + listing.names.capacity() +
         listing.entries.capacity() * sizeof(dos_listing_entry) +
         listing.details.capacity() * sizeof(dos_entry_details) +
         (listing.by_dos.capacity() + listing.by_host.capacity() + listing.by_other.capacity()) *
             sizeof(uint32_t);
}

namespace {

// A volume label is never part of a path: an entry of the same name is
// found past it, and the indexes leave labels out.
bool dos_is_label(const dos_listing_entry &entry) {
  return (entry.attributes & dos_attr_label) != 0;
}

// Whether one of entry's further names is name, ignoring case as host
// names are (dos_fold.h): a disc's other trees hold long names too.
bool dos_has_other(const dos_listing &listing, const dos_listing_entry &entry,
                   std::string_view name) {
  bool has = false;
  dos_each_other(listing, entry, [&](std::string_view other) {
    has = has || dos_equal_folded(other, name);
  });
  return has;
}

}  // namespace

// Each table keeps, of the entries whose names its look-ups cannot tell
// apart, only the one they would choose: for a DOS name the first in the
// listing of each spelling (a look-up ignoring case then meets the
// spellings in the listing's order), for a host name the first in byte
// order of those equal once folded, then the first in the listing; for a
// further name the first in the listing.
void dos_listing_index(dos_listing *listing) {
  const size_t size = dos_index_size(listing->entries.size());
  listing->by_dos.assign(size, 0);
  listing->by_host.assign(size, 0);
  for (uint32_t i = 0; i < listing->entries.size(); ++i) {
    const dos_listing_entry &entry = listing->entries[i];
    if (dos_is_label(entry)) continue;
    const std::string_view dos = dos_listing_dos(entry);
    size_t slot =
        dos_table_slot(*listing, listing->by_dos, dos_hash_upper(dos),
                       [&](const dos_listing_entry &e) { return dos_listing_dos(e) == dos; });
    if (listing->by_dos[slot] == 0) listing->by_dos[slot] = i + 1;
    const std::string_view host = dos_listing_host(*listing, entry);
    slot = dos_table_slot(*listing, listing->by_host, dos_hash_folded(host),
                          [&](const dos_listing_entry &e) {
                            return dos_equal_folded(dos_listing_host(*listing, e), host);
                          });
    uint32_t &kept = listing->by_host[slot];
    if (kept == 0 || host < dos_listing_host(*listing, listing->entries[kept - 1])) kept = i + 1;
  }
  size_t others = 0;
  for (const dos_listing_entry &entry : listing->entries)
    dos_each_other(*listing, entry, [&](std::string_view) { ++others; });
  listing->by_other.clear();
  if (others == 0) return;
  listing->by_other.assign(dos_index_size(others), 0);
  for (uint32_t i = 0; i < listing->entries.size(); ++i)
    dos_each_other(*listing, listing->entries[i], [&](std::string_view name) {
      const size_t slot = dos_table_slot(*listing, listing->by_other, dos_hash_folded(name),
                                         [&](const dos_listing_entry &e) {
                                           return dos_has_other(*listing, e, name);
                                         });
      if (listing->by_other[slot] == 0) listing->by_other[slot] = i + 1;
    });
}

const dos_listing_entry *dos_listing_find_dos(const dos_listing &listing, std::string_view dos) {
  return dos_table_find(
      listing, listing.by_dos, dos_hash_upper(dos),
      [&](const dos_listing_entry &entry) { return dos_listing_dos(entry) == dos; });
}

// Asked once a run, for the current directory's components: the listing
// in order, labels too.
const dos_listing_entry *dos_listing_find_host(const dos_listing &listing, std::string_view host) {
  for (const dos_listing_entry &entry : listing.entries)
    if (dos_listing_host(listing, entry) == host) return &entry;
  return nullptr;
}

const dos_listing_entry *dos_listing_lookup(const dos_listing &listing,
                                            std::string_view component) {
  const dos_listing_entry *found = dos_table_find(
      listing, listing.by_dos, dos_hash_upper(component), [&](const dos_listing_entry &entry) {
        return ascii_equal_ignoring_case(dos_listing_dos(entry), component);
      });
  if (found != nullptr) return found;
  // Long names, and further names, in any case, beyond ASCII too.
  found = dos_table_find(listing, listing.by_host, dos_hash_folded(component),
                         [&](const dos_listing_entry &entry) {
                           return dos_equal_folded(dos_listing_host(listing, entry), component);
                         });
  if (found != nullptr) return found;
  return dos_table_find(listing, listing.by_other, dos_hash_folded(component),
                        [&](const dos_listing_entry &entry) {
                          return dos_has_other(listing, entry, component);
                        });
}

void dos_listing_candidates(const dos_listing &listing, std::string_view pattern, size_t *first,
                            size_t *last) {
  *first = 0;
  *last = listing.entries.size();
  if (!listing.sorted) return;
  // Every name the pattern matches begins with the fixed characters that
  // lead its name field: no DOS name holds a blank.
  std::string prefix;
  for (char c : pattern.substr(0, 8)) {
    if (c == '*' || c == '?' || c == '.' || c == ' ') break;
    prefix += ascii_upper(c);
  }
  if (prefix.empty()) return;
  auto begin = listing.entries.begin(), end = listing.entries.end();
  auto low = std::lower_bound(begin, end, prefix, [](const dos_listing_entry &e,
                                                     const std::string &p) {
    return dos_listing_dos(e) < std::string_view(p);
  });
  auto high = std::find_if(low, end, [&](const dos_listing_entry &e) {
    return dos_listing_dos(e).substr(0, prefix.size()) != prefix;
  });
  *first = static_cast<size_t>(low - begin);
  *last = static_cast<size_t>(high - begin);
}
