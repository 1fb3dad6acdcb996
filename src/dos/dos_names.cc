#include "dos_names.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr size_t dos_base_max = 8;
constexpr size_t dos_ext_max = 3;
constexpr size_t dos_field_size = dos_base_max + dos_ext_max;

char dos_upper_char(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool dos_all_name_chars(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return dos_is_name_char(static_cast<unsigned char>(c));
  });
}

std::string dos_replace_bad_chars(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    if (!dos_is_name_char(static_cast<unsigned char>(c))) c = '_';
  return out;
}

// The base and extension that a name not in short form is built from, as
// VFAT does: upper-case, no blanks, no leading dots, the extension after
// the last dot, no dots in the base, unknown characters as '_'.
void dos_vfat_parts(const std::string &host, std::string *base, std::string *ext) {
  std::string text;
  for (char c : dos_upper(host))
    if (c != ' ') text += c;
  text.erase(0, text.find_first_not_of('.'));
  size_t dot = text.rfind('.');
  std::string raw_base = text;
  std::string raw_ext;
  if (dot != std::string::npos) {
    raw_base = text.substr(0, dot);
    raw_ext = text.substr(dot + 1, dos_ext_max);
  }
  raw_base.erase(std::remove(raw_base.begin(), raw_base.end(), '.'), raw_base.end());
  *base = raw_base.empty() ? std::string("_") : dos_replace_bad_chars(raw_base);
  *ext = dos_replace_bad_chars(raw_ext);
}

// Hands out NAME~N.EXT names. The smallest free N for a given cut base and
// extension only grows as names are taken, so each (cut base, extension,
// digit count) remembers where its last search stopped: a directory of n
// names that all cut to the same base costs O(n), not O(n^2).
struct dos_tail_state {
  std::unordered_set<std::string> used;
  std::unordered_map<std::string, uint32_t> next;
};

std::string dos_tail_name(const std::string &base, const std::string &ext,
                          dos_tail_state *state) {
  uint32_t first = 1;
  for (size_t digits = 1; digits < dos_base_max; ++digits, first *= 10) {
    const uint32_t limit = first * 10;
    const std::string cut = base.substr(0, dos_base_max - 1 - digits);
    std::string key = cut;
    key += '\0';
    key += ext;
    key += static_cast<char>('0' + digits);
    auto slot = state->next.try_emplace(key, first).first;
    for (uint32_t n = slot->second; n < limit; ++n) {
      std::string name = cut + "~" + std::to_string(n);
      if (!ext.empty()) name += "." + ext;
      if (state->used.insert(name).second) {
        slot->second = n + 1;
        return name;
      }
    }
    slot->second = limit;
  }
  return std::string();  // unreachable: no directory holds 10^7 names alike
}

// Fills field (11 characters) from a name or pattern, DOS's way.
void dos_fields(const std::string &text, bool pattern, char field[dos_field_size]) {
  memset(field, ' ', dos_field_size);
  size_t dot = text.find('.');
  std::string_view whole(text);
  std::string_view base = whole.substr(0, dot);
  std::string_view ext = dot == std::string::npos ? std::string_view() : whole.substr(dot + 1);
  auto fill = [pattern](std::string_view part, char *out, size_t size) {
    for (size_t i = 0; i < size && i < part.size(); ++i) {
      if (pattern && part[i] == '*') {
        std::fill(out + i, out + size, '?');
        return;
      }
      out[i] = dos_upper_char(part[i]);
    }
  };
  fill(base, field, dos_base_max);
  fill(ext, field + dos_base_max, dos_ext_max);
}

}  // namespace

bool dos_is_name_char(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c != '\0' && strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

bool dos_is_short_name(const std::string &name) {
  size_t dot = name.find('.');
  std::string_view whole(name);
  std::string_view base = whole.substr(0, dot);
  if (base.empty() || base.size() > dos_base_max || !dos_all_name_chars(base)) return false;
  if (dot == std::string::npos) return true;
  std::string_view ext = whole.substr(dot + 1);
  return !ext.empty() && ext.size() <= dos_ext_max && dos_all_name_chars(ext);
}

std::string dos_upper(const std::string &text) {
  std::string out(text);
  for (char &c : out) c = dos_upper_char(c);
  return out;
}

void dos_assign_names(const std::vector<std::string> &host_names,
                      std::vector<std::string> *dos_names, std::vector<uint32_t> *dos_order) {
  std::vector<uint32_t> order;
  dos_sort_by_bytes(host_names, &order);

  dos_names->assign(host_names.size(), std::string());
  dos_tail_state state;
  state.used.reserve(host_names.size());
  std::vector<bool> named(host_names.size(), false);
  for (uint32_t i : order) {
    std::string upper = dos_upper(host_names[i]);
    if (dos_is_short_name(upper) && state.used.insert(upper).second) {
      (*dos_names)[i] = upper;
      named[i] = true;
    }
  }
  for (uint32_t i : order) {
    if (named[i]) continue;
    std::string base, ext;
    dos_vfat_parts(host_names[i], &base, &ext);
    (*dos_names)[i] = dos_tail_name(base, ext, &state);
  }
  if (dos_order != nullptr) {
    // Short names kept in upper case mostly follow their host names' order.
    *dos_order = std::move(order);
    dos_sort_by_bytes(*dos_names, dos_order);
  }
}

namespace {

uint64_t dos_order_key(const std::string &text) {
  uint64_t key = 0;
  for (size_t i = 0; i < 8; ++i)
    key = key << 8 | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
  return key;
}

}  // namespace

// Compares the first 8 bytes as one big-endian number, and only names alike
// in those as strings: most comparisons are one integer compare.
void dos_sort_by_bytes(const std::vector<std::string> &names, std::vector<uint32_t> *order) {
  if (order->size() != names.size()) {
    order->resize(names.size());
    for (uint32_t i = 0; i < order->size(); ++i) (*order)[i] = i;
  }
  std::vector<std::pair<uint64_t, uint32_t>> keyed(order->size());
  for (size_t i = 0; i < keyed.size(); ++i)
    keyed[i] = {dos_order_key(names[(*order)[i]]), (*order)[i]};
  auto before = [&](const auto &a, const auto &b) {
    if (a.first != b.first) return a.first < b.first;
    return names[a.second] < names[b.second];
  };
  if (std::is_sorted(keyed.begin(), keyed.end(), before)) return;
  std::sort(keyed.begin(), keyed.end(), before);
  for (size_t i = 0; i < keyed.size(); ++i) (*order)[i] = keyed[i].second;
}

bool dos_match(const std::string &pattern, const std::string &name) {
  if (pattern.empty()) return false;
  char want[dos_field_size], have[dos_field_size];
  dos_fields(pattern, true, want);
  dos_fields(name, false, have);
  for (size_t i = 0; i < dos_field_size; ++i)
    if (want[i] != '?' && want[i] != have[i]) return false;
  return true;
}

bool dos_has_wildcards(const std::string &text) {
  return text.find_first_of("*?") != std::string::npos;
}

bool dos_equal_ignoring_case(const std::string &a, const std::string &b) {
  return a.size() == b.size() && dos_upper(a) == dos_upper(b);
}
