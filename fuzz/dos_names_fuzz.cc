// DOS names and DOS matching on any bytes. The input is a directory's host
// names separated by '/' (which no host name holds). Every DOS name made is
// a valid short name, unique in its directory; a name already short keeps
// it, and a made name is the one its host name gets alone unless another
// name contests it. Matching is held to a table of cases written by hand
// at start, and on any input to relations between patterns and names that
// follow from DOS's rule without working it out a second time.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "dos/search/dos_listing.h"
#include "dos/names/dos_names.h"
#include "dos_match_cases.h"

namespace {

void check(bool condition) {
  if (!condition) abort();
}

std::string upper(std::string s) {
  for (char &c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string("!#$%&'()-@^_`{}~").find(c) != std::string::npos;
}

// NAME[.EXT]: 1 to 8 name characters, then a dot and 1 to 3 more.
bool valid_short(const std::string &s) {
  size_t dot = s.find('.');
  std::string base = s.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : s.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string::npos && ext.empty()) return false;
  for (char c : base + ext)
    if (!name_char(c)) return false;
  return true;
}

// The table of hand-written cases, before any input: a misread rule
// shows here at once.
void check_table() {
  for (const dos_match_case &c : dos_match_cases) {
    if (dos_match(c.pattern, c.name) == c.match) continue;
    fprintf(stderr, "dos_match(\"%s\", \"%s\") is not %s\n", c.pattern, c.name,
            c.match ? "true" : "false");
    abort();
  }
}

// Relations between patterns that hold whatever the rule's working, each
// for pattern against every name in names (all valid short names).
void check_pattern(const std::string &pattern, const std::vector<std::string> &names) {
  const bool wild = pattern.find_first_of("*?") != std::string::npos;
  const size_t dot = pattern.find('.');
  const std::string base = pattern.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : pattern.substr(dot + 1);
  const std::string only = dos_name_of_pattern(pattern);
  // Each field with '*' and all after it in the field made '?' up to the
  // field's width, when the '*' lies within it.
  auto questions = [](const std::string &field, size_t width) {
    const size_t star = field.find('*');
    if (star == std::string::npos || star >= width) return field;
    return field.substr(0, star) + std::string(width - star, '?');
  };
  const std::string stars_as_questions =
      questions(base, 8) + (dot == std::string::npos ? "" : "." + questions(ext, 3));
  // Text past both fields' widths is cut away.
  const bool full = dot == std::string::npos ? base.size() >= 8 : ext.size() >= 3;

  if (valid_short(pattern)) check(dos_match(pattern, pattern));
  for (const std::string &name : names) {
    const bool match = dos_match(pattern, name);
    if (pattern.empty()) check(!match);
    // Without wildcards a pattern names one name.
    if (!wild) check(match == (name == only));
    check(dos_match(upper(pattern), name) == match);
    check(dos_match(stars_as_questions, name) == match);
    if (dot == std::string::npos && !pattern.empty())
      check(dos_match(pattern + ".", name) == match);
    if (full) check(dos_match(pattern + "Z", name) == match);
    // Any character but a dot or '*' made '?' loses no match.
    if (!match) continue;
    for (size_t i = 0; i < pattern.size() && i < 16; ++i) {
      if (pattern[i] == '.' || pattern[i] == '*') continue;
      std::string wider = pattern;
      wider[i] = '?';
      check(dos_match(wider, name));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  check_table();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  std::vector<std::string> hosts;
  std::set<std::string> seen_hosts;
  for (size_t start = 0; start <= text.size();) {
    size_t end = std::min(text.find('/', start), text.size());
    std::string host = text.substr(start, end - start);
    host = host.substr(0, host.find('\0'));
    // A directory holds each name once, and never "", "." or "..".
    if (!host.empty() && host != "." && host != ".." && seen_hosts.insert(host).second)
      hosts.push_back(host);
    start = end + 1;
  }

  dos_listing listing;
  for (const std::string &host : hosts)
    dos_listing_add(&listing, {.host_name = host, .kind = dos_kind_file});
  dos_assign_names(&listing);
  std::vector<std::string> dos;
  for (const dos_listing_entry &entry : listing.entries)
    dos.emplace_back(dos_listing_dos(entry));
  check(dos.size() == hosts.size());
  std::set<std::string> unique(dos.begin(), dos.end());
  check(unique.size() == dos.size());
  for (const std::string &name : dos) check(valid_short(name));

  // A host name already short once upper-cased and without its trailing
  // dots keeps that name, unless a host name before it in byte order has
  // the same such form.
  auto stored = [](std::string s) {
    while (!s.empty() && s.back() == '.') s.pop_back();
    return upper(s);
  };
  for (size_t i = 0; i < hosts.size(); ++i) {
    std::string u = stored(hosts[i]);
    if (!valid_short(u)) {
      check(dos[i].find('~') != std::string::npos);
      continue;
    }
    bool beaten = false;
    for (const std::string &other : hosts) beaten = beaten || (other < hosts[i] && stored(other) == u);
    if (!beaten) check(dos[i] == u);
  }

  // A made name depends on its host name alone: it is the name the host
  // name gets alone in a directory, unless another name here gets that
  // name alone too, or is that name once upper-cased.
  auto alone = [](const std::string &host) {
    dos_listing one;
    dos_listing_add(&one, {.host_name = host, .kind = dos_kind_file});
    dos_assign_names(&one);
    return std::string(dos_listing_dos(one.entries[0]));
  };
  std::vector<std::string> alone_names;
  alone_names.reserve(hosts.size());
  for (const std::string &host : hosts) alone_names.push_back(alone(host));
  for (size_t i = 0; i < hosts.size(); ++i) {
    if (valid_short(stored(hosts[i]))) continue;
    bool contested = false;
    for (size_t j = 0; j < hosts.size() && !contested; ++j)
      contested = j != i && (stored(hosts[j]) == alone_names[i] || alone_names[j] == alone_names[i]);
    if (!contested) check(dos[i] == alone_names[i]);
  }

  // Matching. Every name matches "*.*" and "????????.???", "*" those
  // without an extension; as a pattern each name matches itself alone.
  for (const std::string &name : dos) {
    check(dos_match("*.*", name));
    check(dos_match("????????.???", name));
    check(dos_match("*", name) == (name.find('.') == std::string::npos));
    for (const std::string &other : dos) check(dos_match(name, other) == (name == other));
  }
  // The first host names, as they are, as patterns; the input's start
  // when it holds none.
  if (hosts.empty()) check_pattern(text.substr(0, 16), dos);
  for (size_t i = 0; i < hosts.size() && i < 8; ++i) check_pattern(hosts[i], dos);
  return 0;
}
