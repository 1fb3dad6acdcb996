#include "dos/names/dos_names.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "ascii.h"
#include "crc32/crc32.h"
#include "dos/search/dos_listing.h"
#include "utf8.h"

namespace {

constexpr size_t dos_base_max = 8;
constexpr size_t dos_ext_max = 3;
constexpr size_t dos_field_size = dos_base_max + dos_ext_max;

bool dos_all_name_chars(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return dos_is_name_char(static_cast<unsigned char>(c));
  });
}

// The length of the valid UTF-8 sequence at text, or 0 when it is none.
size_t dos_utf8_length(std::string_view text) {
  return utf8_sequence_length(reinterpret_cast<const unsigned char *>(text.data()), text.size());
}

// Every character that cannot stand in a DOS name becomes one '_'.
std::string dos_replace_bad_chars(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (dos_is_name_char(c)) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    out += '_';
    size_t sequence = c >= 0x80 ? dos_utf8_length(text.substr(i)) : 0;
    i += sequence > 0 ? sequence : 1;
  }
  return out;
}

// The host name as a long-name volume would store it: without its
// trailing dots.
std::string_view dos_stored_name(std::string_view host) {
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return host;
}

// The base and extension that a name not in short form is built from, as
// long-name volumes make them: upper-case, no blanks, no leading dots, the
// extension after the last dot, no dots in the base, unknown characters as
// '_'.
void dos_alias_parts(std::string_view host, std::string *base, std::string *ext) {
  std::string text;
  for (char c : dos_upper(dos_stored_name(host)))
    if (c != ' ') text += c;
  text.erase(0, text.find_first_not_of('.'));
  size_t dot = text.rfind('.');
  std::string raw_base = text;
  std::string raw_ext;
  if (dot != std::string::npos) {
    raw_base = text.substr(0, dot);
    raw_ext = text.substr(dot + 1);
  }
  raw_base.erase(std::remove(raw_base.begin(), raw_base.end(), '.'), raw_base.end());
  *base = raw_base.empty() ? std::string("_") : dos_replace_bad_chars(raw_base);
  *ext = dos_replace_bad_chars(raw_ext).substr(0, dos_ext_max);
}

// The DOS names taken so far in one directory: open addressing over entry
// indices, keyed by their DOS names.
struct dos_used_names {
  const dos_listing *listing;
  std::vector<uint32_t> slots;  // entry index + 1, or 0
};

bool dos_name_taken(const dos_used_names &used, std::string_view name, size_t *slot_out) {
  const size_t size = used.slots.size();
  size_t slot = dos_index_first(dos_hash_upper(name), size);
  for (; used.slots[slot] != 0; slot = dos_index_next(slot, size))
    if (dos_listing_dos(used.listing->entries[used.slots[slot] - 1]) == name) return true;
  *slot_out = slot;
  return false;
}

// Gives entry index the name when it is free: true, or false when taken.
bool dos_take_name(dos_used_names *used, dos_listing *listing, uint32_t index,
                   std::string_view name) {
  size_t slot;
  if (dos_name_taken(*used, name, &slot)) return false;
  dos_listing_entry &entry = listing->entries[index];
  memset(entry.dos, 0, sizeof entry.dos);
  memcpy(entry.dos, name.data(), name.size());
  used->slots[slot] = index + 1;
  return true;
}

// Hands out NAME~N.EXT names. The smallest free N for a given cut base and
// extension only grows as names are taken, so each (cut base, extension,
// digit count) remembers where its last search stopped: a directory of n
// names that all cut to the same base costs O(n), not O(n^2).
using dos_tail_state = std::unordered_map<std::string, uint32_t>;

void dos_give_tail_name(dos_used_names *used, dos_listing *listing, uint32_t index,
                        const std::string &base, const std::string &ext,
                        dos_tail_state *state) {
  uint32_t first = 1;
  for (size_t digits = 1; digits < dos_base_max; ++digits, first *= 10) {
    const uint32_t limit = first * 10;
    const std::string cut = base.substr(0, dos_base_max - 1 - digits);
    std::string key = cut;
    key += '\0';
    key += ext;
    key += static_cast<char>('0' + digits);
    auto slot = state->try_emplace(key, first).first;
    for (uint32_t n = slot->second; n < limit; ++n) {
      std::string name = cut + "~" + std::to_string(n);
      if (!ext.empty()) name += "." + ext;
      if (dos_take_name(used, listing, index, name)) {
        slot->second = n + 1;
        return;
      }
    }
    slot->second = limit;
  }
  // Unreachable: no directory holds 10^7 names alike.
}

// What a made name begins with: the basis's first two characters, then the
// high half of the check value of the host name's bytes in four hex
// digits. It depends on the name alone, so that no other name in the
// directory can move it to another file.
std::string dos_made_stem(std::string_view host, const std::string &base) {
  uint32_t crc = crc32_initial;
  const auto *bytes = reinterpret_cast<const unsigned char *>(host.data());
  for (size_t at = 0; at < host.size(); at += crc32_chunk) {
    const size_t chunk = std::min(host.size() - at, static_cast<size_t>(crc32_chunk));
    crc = crc32_block(bytes + at, static_cast<int16_t>(chunk), crc);
  }
  char digits[5];
  snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(crc >> 16));
  return base.substr(0, 2) + digits;
}

// Fills field (11 characters) from a name or pattern, DOS's way.
void dos_fields(std::string_view text, bool pattern, char field[dos_field_size]) {
  memset(field, ' ', dos_field_size);
  size_t dot = text.find('.');
  std::string_view base = text.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  auto fill = [pattern](std::string_view part, char *out, size_t size) {
    for (size_t i = 0; i < size && i < part.size(); ++i) {
      if (pattern && part[i] == '*') {
        std::fill(out + i, out + size, '?');
        return;
      }
      out[i] = ascii_upper(part[i]);
    }
  };
  fill(base, field, dos_base_max);
  fill(ext, field + dos_base_max, dos_ext_max);
}

uint64_t dos_order_key(std::string_view text) {
  uint64_t key = 0;
  for (size_t i = 0; i < 8; ++i)
    key = key << 8 | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
  return key;
}

// The entries' indices in byte order of their host names, each beside the
// first 8 bytes as one big-endian number: most comparisons are one integer
// compare, and only names alike in those compare as strings.
std::vector<std::pair<uint64_t, uint32_t>> dos_host_order(const dos_listing &listing) {
  std::vector<std::pair<uint64_t, uint32_t>> keyed(listing.entries.size());
  for (uint32_t i = 0; i < keyed.size(); ++i)
    keyed[i] = {dos_order_key(dos_listing_host(listing, listing.entries[i])), i};
  // Names alike keep the listing's order, so that of entries stored under
  // one name the first keeps it and the rest take their tails in turn,
  // whatever the sort does with equal keys.
  auto before = [&](const auto &a, const auto &b) {
    if (a.first != b.first) return a.first < b.first;
    const std::string_view x = dos_listing_host(listing, listing.entries[a.second]);
    const std::string_view y = dos_listing_host(listing, listing.entries[b.second]);
    return x != y ? x < y : a.second < b.second;
  };
  if (!std::is_sorted(keyed.begin(), keyed.end(), before))
    std::sort(keyed.begin(), keyed.end(), before);
  return keyed;
}

}  // namespace

bool dos_is_name_char(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c != '\0' && strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

bool dos_is_short_name(std::string_view name) {
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  if (base.empty() || base.size() > dos_base_max || !dos_all_name_chars(base)) return false;
  if (dot == std::string_view::npos) return true;
  std::string_view ext = name.substr(dot + 1);
  return !ext.empty() && ext.size() <= dos_ext_max && dos_all_name_chars(ext);
}

std::string dos_host_name_of(std::string_view stored) {
  std::string host;
  host.reserve(stored.size());
  for (const char c : stored) {
    if (c == '\0')
      host += "\xEF\xBF\xBD";
    else
      host += c;
  }
  return host;
}

std::string dos_upper(std::string_view text) {
  std::string out(text);
  for (char &c : out) c = ascii_upper(c);
  return out;
}

void dos_assign_names(dos_listing *listing, std::vector<uint32_t> *host_order) {
  const size_t count = listing->entries.size();
  const std::vector<std::pair<uint64_t, uint32_t>> order = dos_host_order(*listing);
  dos_used_names used{listing, std::vector<uint32_t>(dos_index_size(count), 0)};
  std::vector<bool> named(count, false);
  for (uint32_t i = 0; i < count; ++i) {  // names the host gave stand
    if (listing->entries[i].dos[0] == '\0') continue;
    const std::string given(dos_listing_dos(listing->entries[i]));
    dos_take_name(&used, listing, i, given);
    named[i] = true;
  }
  for (const auto &[key, i] : order) {
    if (named[i]) continue;
    std::string upper = dos_upper(dos_stored_name(dos_listing_host(*listing, listing->entries[i])));
    named[i] = dos_is_short_name(upper) && dos_take_name(&used, listing, i, upper);
  }
  // Every short name is taken by now, so a made name is never one of them;
  // in host order, so that made names alike take their tails in that order.
  dos_tail_state state;
  for (const auto &[key, i] : order) {
    if (named[i]) continue;
    const std::string_view host = dos_listing_host(*listing, listing->entries[i]);
    std::string base, ext;
    dos_alias_parts(host, &base, &ext);
    dos_give_tail_name(&used, listing, i, dos_made_stem(host, base), ext, &state);
  }
  if (host_order == nullptr) return;
  host_order->clear();
  host_order->reserve(count);
  for (const auto &[key, i] : order) host_order->push_back(i);
}

bool dos_host_makes(std::string_view host, std::string_view name) {
  // STEM~N: N of 1 to 7 digits, the stem cut to leave room for them.
  const std::string upper = dos_upper(name);
  if (!dos_is_short_name(upper)) return false;
  const size_t dot = upper.find('.');
  const std::string_view base = std::string_view(upper).substr(0, dot);
  const size_t tilde = base.rfind('~');
  if (tilde == std::string_view::npos || tilde == 0 || tilde + 1 == base.size() ||
      base[tilde + 1] == '0')
    return false;
  const std::string_view digits = base.substr(tilde + 1);
  if (digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
  const std::string_view ext =
      dot == std::string::npos ? std::string_view() : std::string_view(upper).substr(dot + 1);
  std::string stem, host_ext;
  dos_made_parts(host, &stem, &host_ext);
  return host_ext == ext && stem.substr(0, dos_base_max - 1 - digits.size()) == base.substr(0, tilde);
}

void dos_made_parts(std::string_view host, std::string *stem, std::string *ext) {
  std::string base;
  dos_alias_parts(host, &base, ext);
  *stem = dos_made_stem(host, base);
}

std::string dos_name_of_pattern(std::string_view pattern) {
  char field[dos_field_size];
  dos_fields(pattern, false, field);
  std::string_view base(field, dos_base_max), ext(field + dos_base_max, dos_ext_max);
  base = base.substr(0, base.find_last_not_of(' ') + 1);
  ext = ext.substr(0, ext.find_last_not_of(' ') + 1);
  std::string name(base);
  if (!ext.empty()) name.append(".").append(ext);
  return name;
}

bool dos_match(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return false;
  char want[dos_field_size], have[dos_field_size];
  dos_fields(pattern, true, want);
  dos_fields(name, false, have);
  for (size_t i = 0; i < dos_field_size; ++i)
    if (want[i] != '?' && want[i] != have[i]) return false;
  return true;
}

bool dos_has_wildcards(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

// Sorted in place: DOS names are at most 12 bytes, NUL-padded, so the
// padded bytes compare as the names do.
void dos_listing_name_and_sort(dos_listing *listing) {
  std::vector<uint32_t> order;
  dos_assign_names(listing, &order);
  std::vector<dos_listing_entry> &entries = listing->entries;
  auto before = [&](uint32_t a, uint32_t b) {
    return memcmp(entries[a].dos, entries[b].dos, sizeof entries[a].dos) < 0;
  };
  listing->sorted = true;
  // Most hosts' names are their DOS names, or those in lower case, so the
  // order the names were given in is mostly already the order wanted.
  if (!std::is_sorted(order.begin(), order.end(), before)) {
    // Most comparisons one integer compare of the first 8 bytes.
    std::vector<std::pair<uint64_t, uint32_t>> keyed(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
      uint64_t key = 0;
      for (size_t at = 0; at < 8; ++at)
        key = key << 8 | static_cast<unsigned char>(entries[order[i]].dos[at]);
      keyed[i] = {key, order[i]};
    }
    std::sort(keyed.begin(), keyed.end(), [&](const auto &a, const auto &b) {
      return a.first != b.first ? a.first < b.first : before(a.second, b.second);
    });
    for (size_t i = 0; i < order.size(); ++i) order[i] = keyed[i].second;
  }
  std::vector<dos_listing_entry> sorted;
  sorted.reserve(entries.size());
  for (uint32_t i : order) sorted.push_back(entries[i]);
  entries.swap(sorted);
}
