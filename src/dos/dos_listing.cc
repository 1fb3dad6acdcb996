#include "dos_listing.h"

#include <algorithm>
#include <cstring>

#include "dos_names.h"

namespace {

// FNV-1a over the bytes, upper-cased: one function for both indexes.
uint64_t dos_hash_upper(std::string_view text) {
  uint64_t hash = 0xCBF29CE484222325u;
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 'a' && byte <= 'z') byte = static_cast<unsigned char>(byte - 'a' + 'A');
    hash = (hash ^ byte) * 0x100000001B3u;
  }
  return hash;
}

// A table of at least twice as many slots as entries, a power of two.
size_t dos_table_size(size_t count) {
  size_t size = 16;
  while (size < 2 * count) size *= 2;
  return size;
}

void dos_table_insert(std::vector<uint32_t> *table, uint64_t hash, uint32_t index) {
  const size_t mask = table->size() - 1;
  size_t slot = hash & mask;
  while ((*table)[slot] != 0) slot = (slot + 1) & mask;
  (*table)[slot] = index + 1;
}

}  // namespace

void dos_listing_add(dos_listing *listing, std::string_view host, std::string_view dos,
                     unsigned char kind, unsigned char attributes, uint64_t host_ref,
                     uint32_t host_stamp) {
  dos_listing_entry entry{};
  entry.host_ref = host_ref;
  entry.host_at = static_cast<uint32_t>(listing->names.size());
  entry.host_stamp = host_stamp;
  memcpy(entry.dos, dos.data(), std::min(dos.size(), sizeof entry.dos));
  entry.kind = kind;
  entry.attributes = attributes;
  listing->names.append(host);
  listing->names.push_back('\0');
  listing->entries.push_back(entry);
}

std::string_view dos_listing_host(const dos_listing &listing, const dos_listing_entry &entry) {
  return std::string_view(listing.names.c_str() + entry.host_at);
}

std::string_view dos_listing_dos(const dos_listing_entry &entry) {
  return std::string_view(entry.dos, strnlen(entry.dos, sizeof entry.dos));
}

void dos_listing_name_and_sort(dos_listing *listing) {
  dos_assign_names(listing);
  std::vector<uint32_t> order;
  std::vector<std::string_view> dos_names;
  dos_names.reserve(listing->entries.size());
  for (const dos_listing_entry &entry : listing->entries)
    dos_names.push_back(dos_listing_dos(entry));
  if (dos_sort_by_bytes(dos_names, &order)) {
    std::vector<dos_listing_entry> sorted;
    sorted.reserve(order.size());
    for (uint32_t i : order) sorted.push_back(listing->entries[i]);
    listing->entries.swap(sorted);
  }
  listing->sorted = true;
}

void dos_listing_index(dos_listing *listing) {
  const size_t size = dos_table_size(listing->entries.size());
  listing->by_dos.assign(size, 0);
  listing->by_host.assign(size, 0);
  for (uint32_t i = 0; i < listing->entries.size(); ++i) {
    const dos_listing_entry &entry = listing->entries[i];
    dos_table_insert(&listing->by_dos, dos_hash_upper(dos_listing_dos(entry)), i);
    dos_table_insert(&listing->by_host, dos_hash_upper(dos_listing_host(*listing, entry)), i);
  }
}

const dos_listing_entry *dos_listing_lookup(const dos_listing &listing,
                                            std::string_view component) {
  if (listing.by_dos.empty()) return nullptr;
  const size_t mask = listing.by_dos.size() - 1;
  const uint64_t hash = dos_hash_upper(component);
  for (size_t slot = hash & mask; listing.by_dos[slot] != 0; slot = (slot + 1) & mask) {
    const dos_listing_entry &entry = listing.entries[listing.by_dos[slot] - 1];
    if (dos_equal_ignoring_case(dos_listing_dos(entry), component)) return &entry;
  }
  const dos_listing_entry *found = nullptr;
  for (size_t slot = hash & mask; listing.by_host[slot] != 0; slot = (slot + 1) & mask) {
    const dos_listing_entry &entry = listing.entries[listing.by_host[slot] - 1];
    std::string_view host = dos_listing_host(listing, entry);
    if (dos_equal_ignoring_case(host, component) &&
        (found == nullptr || host < dos_listing_host(listing, *found)))
      found = &entry;
  }
  return found;
}

const dos_listing_entry *dos_listing_find_host(const dos_listing &listing, std::string_view host) {
  if (listing.by_host.empty()) return nullptr;
  const size_t mask = listing.by_host.size() - 1;
  for (size_t slot = dos_hash_upper(host) & mask; listing.by_host[slot] != 0;
       slot = (slot + 1) & mask) {
    const dos_listing_entry &entry = listing.entries[listing.by_host[slot] - 1];
    if (dos_listing_host(listing, entry) == host) return &entry;
  }
  return nullptr;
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
    prefix += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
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
