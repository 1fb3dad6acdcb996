// DOS names and DOS matching on any bytes. The input is a directory's host
// names separated by '/' (which no host name holds). Every DOS name made is
// a valid short name, unique in its directory, and a name already short
// keeps it; matching agrees with a plain reference written here.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "dos/dos_listing.h"
#include "dos/dos_names.h"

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

// One field of the 8.3 comparison, written out: cut, '*' turning the rest
// into '?', blanks after.
std::string field(const std::string &part, size_t width, bool pattern) {
  std::string out;
  for (size_t i = 0; i < width; ++i) {
    if (i >= part.size()) {
      out += ' ';
    } else if (pattern && part[i] == '*') {
      out += std::string(width - i, '?');
      break;
    } else {
      out += part[i];
    }
  }
  return out;
}

bool reference_match(const std::string &pattern, const std::string &name) {
  if (pattern.empty()) return false;
  auto fields = [](const std::string &text, bool is_pattern) {
    std::string u = upper(text);
    size_t dot = u.find('.');
    std::string base = u.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : u.substr(dot + 1);
    return field(base, 8, is_pattern) + field(ext, 3, is_pattern);
  };
  std::string want = fields(pattern, true), have = fields(name, false);
  for (size_t i = 0; i < want.size(); ++i)
    if (want[i] != '?' && want[i] != have[i]) return false;
  return true;
}

}  // namespace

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

  // Matching: the first host name as a pattern against every DOS name.
  const std::string pattern = hosts.empty() ? text.substr(0, 16) : hosts[0];
  for (const std::string &name : dos) check(dos_match(pattern, name) == reference_match(pattern, name));
  return 0;
}
