#include "dos/names/dos_names.h"

#include <gtest/gtest.h>

#include "crc32/crc32.h"
#include "dos/search/dos_listing.h"
#include "dos_match_cases.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<std::string> names_for(const std::vector<std::string> &hosts) {
  dos_listing listing;
  for (const std::string &host : hosts)
    dos_listing_add(&listing, {.host_name = host, .kind = dos_kind_file});
  dos_assign_names(&listing);
  std::vector<std::string> dos;
  for (const dos_listing_entry &entry : listing.entries) dos.emplace_back(dos_listing_dos(entry));
  return dos;
}

TEST(DosNames, ShortForm) {
  const struct {
    const char *name;
    bool short_form;
  } cases[] = {
      {"A", true},           {"README.TXT", true},    {"12345678.123", true},
      {"!#$%&'().-@^", true},   {"_`{}~", true},       {"123456789", false},
      {"A.1234", false},     {"A.B.C", false},        {".PROFILE", false},
      {"FOO.", false},       {"", false},             {"readme.txt", false},
      {"A B", false},        {"A+B", false},          {"A\x01", false},
      {"\x80", false},       {"A:B", false},          {"A\\B", false},
  };
  for (const auto &c : cases) EXPECT_EQ(dos_is_short_name(c.name), c.short_form) << c.name;
}

// The hex digits are the high half of the check value of the host name's
// bytes, as zlib's crc32 complemented gives it.
TEST(DosNames, Examples) {
  const struct {
    std::vector<std::string> hosts;
    std::vector<std::string> dos;
  } cases[] = {
      {{"longfilename.text"}, {"LO0970~1.TEX"}},
      {{".profile"}, {"PR6A1A~1"}},
      {{"my file.txt"}, {"MY0240~1.TXT"}},
      {{"archive.tar.gz"}, {"ARA44F~1.GZ"}},
      {{"Space Invaders.exe"}, {"SP43CD~1.EXE"}},
      {{"readme.txt", "README.TXT"}, {"REDDA6~1.TXT", "README.TXT"}},
      {{"readme.txt"}, {"README.TXT"}},
      // Alike but for case: the first in byte order keeps the name.
      {{"readme.TXT", "Readme.txt"}, {"RE4B01~1.TXT", "README.TXT"}},
      // A made name is never a short name the directory holds: the next tail.
      {{"readme.txt", "README.TXT", "REDDA6~1.TXT"}, {"REDDA6~2.TXT", "README.TXT", "REDDA6~1.TXT"}},
      // Made names alike take their tails in byte order of their host names.
      {{"report 2000.txt", "report 1402.txt"}, {"REDCEC~2.TXT", "REDCEC~1.TXT"}},
      {{"a\x01" "b", "\x80\xff.t\x1bx"}, {"A_F30C~1", "__7E14~1.T_X"}},
      {{"...", " ", ".a"}, {"_E5BC~1", "_1693~1", "A8F94~1"}},
      {{"a.b.c.d", "abc.def.ghij"}, {"ABDAA2~1.D", "AB9B98~1.GHI"}},
      // One character, one '_': a UTF-8 sequence is one, a stray byte one.
      {{"\xc3\xa9" "a.txt"}, {"_AA6BC~1.TXT"}},
      {{"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt"}, {"__C840~1.TXT"}},
      {{"a\xc3.\xf0\x9f\x98\x80x"}, {"A_7D85~1._X"}},
      {{"\xed\xa0\x80"}, {"__E23B~1"}},  // a surrogate is no character: three bytes
      // Trailing dots are no part of a name, but of the bytes the digits are of.
      {{"trail.", "foo..."}, {"TRAIL", "FOO"}},
      {{"trail", "trail."}, {"TRAIL", "TR8C9E~1"}},
      {{"x+y"}, {"X_05F5~1"}},
  };
  for (const auto &c : cases) EXPECT_EQ(names_for(c.hosts), c.dos);
}

// A made name depends on its host name alone: what else the directory
// holds never moves it, unless made names come out alike.
// A name stored with a NUL is never cut short at it into another's 8.3
// name: it gets a made name of its own, whatever the order.
TEST(DosNames, StoredNamesWithANulAreMadeNames) {
  const std::string nul(1, '\0');
  const std::vector<std::string> hosts = {
      dos_host_name_of("readme" + nul + ".exe"), dos_host_name_of("readme"),
      dos_host_name_of("x.txt" + nul), dos_host_name_of("x.txt"), dos_host_name_of(nul)};
  EXPECT_EQ(hosts[0], "readme\xEF\xBF\xBD.exe");
  const std::vector<std::string> dos = names_for(hosts);
  EXPECT_EQ(dos[1], "README");
  EXPECT_EQ(dos[3], "X.TXT");
  for (const size_t i : {size_t{0}, size_t{2}, size_t{4}})
    EXPECT_NE(dos[i].find("~1"), std::string::npos) << dos[i];
  std::vector<std::string> reversed(hosts.rbegin(), hosts.rend());
  const std::vector<std::string> dos_reversed = names_for(reversed);
  EXPECT_EQ(std::vector<std::string>(dos_reversed.rbegin(), dos_reversed.rend()), dos);
}

TEST(DosNames, OtherNamesNeverMoveAMadeName) {
  const struct {
    const char *what;
    std::vector<std::string> before, added;
  } cases[] = {
      {"a sibling that sorts first", {"My DOS Collection", "readme.txt"}, {"My DOS Cabinet"}},
      {"a name alike in its first six", {"a very long name.doc"}, {"a very long aardvark.doc"}},
      {"names of every kind",
       {"Space Invaders.exe", ".config", "caf\xc3\xa9", "readme.txt", "GO.BAT"},
       {"README.TXT", "Space Invaders.com", ".configure", " Space Invaders.exe", "a", "A.B.C"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> both = c.added;
    both.insert(both.end(), c.before.begin(), c.before.end());
    const std::vector<std::string> alone = names_for(c.before), among = names_for(both);
    for (size_t i = 0; i < c.before.size(); ++i) {
      if (c.before[i] == "readme.txt") continue;  // README.TXT, added, takes its short name
      EXPECT_EQ(among[c.added.size() + i], alone[i]) << c.before[i];
    }
  }
}

// The high half of the check value of a host name's bytes.
uint32_t high_half(const std::string &host) {
  return crc32_block(reinterpret_cast<const unsigned char *>(host.data()),
                     static_cast<int16_t>(host.size()), crc32_initial) >> 16;
}

// Host names whose made names all come out alike, found by trying names in
// turn: all have the same first two characters and extension, and one in
// 65536 has the first's digits too.
std::vector<std::string> hosts_alike(size_t count) {
  std::vector<std::string> hosts = {"longname 0.text"};
  hosts.reserve(count);
  const uint32_t wanted = high_half(hosts[0]);
  for (uint32_t i = 1; hosts.size() < count; ++i) {
    std::string host = "longname " + std::to_string(i) + ".text";
    if (high_half(host) == wanted) hosts.push_back(host);
  }
  return hosts;
}

TEST(DosNames, TailsGrowPastNine) {
  std::vector<std::string> hosts = hosts_alike(101);
  std::sort(hosts.begin(), hosts.end());
  const std::string stem = names_for({hosts[0]})[0].substr(0, 6);
  std::vector<std::string> dos = names_for(hosts);
  EXPECT_EQ(dos[0], stem + "~1.TEX");
  EXPECT_EQ(dos[8], stem + "~9.TEX");
  EXPECT_EQ(dos[9], stem.substr(0, 5) + "~10.TEX");
  EXPECT_EQ(dos[98], stem.substr(0, 5) + "~99.TEX");
  EXPECT_EQ(dos[99], stem.substr(0, 4) + "~100.TEX");
  EXPECT_EQ(dos[100], stem.substr(0, 4) + "~101.TEX");
}

// What a made name keeps of its file whatever ~N it holds: the stem of two
// characters and four hex digits, cut as the tail grows, and the extension.
TEST(DosNames, HostMakesTheStemAndExtensionOfAnyTail) {
  const struct {
    const char *host, *name;
    bool makes;
  } cases[] = {
      {"Game save 2000.sav", "GAB5B9~1.SAV", true},
      {"Game save 2000.sav", "gab5b9~7.sav", true},   // any tail, either case
      {"Game save 2000.sav", "GAB5B~10.SAV", true},   // the stem cut for the tail
      {"Game save 2000.sav", "GAB5~100.SAV", true},
      {"Game save 2000.sav", "GAB5B9~1.SA", false},   // another extension
      {"Game save 2000.sav", "GAB5B9~1", false},
      {"Game save 2000.sav", "GAB5B8~1.SAV", false},  // another value
      {"Game save 2000.sav", "GAB5C~10.SAV", false},
      {"Game save 2000.sav", "GAB5B~1.SAV", false},   // cut where no tail cuts it
      {"Game save 2000.sav", "GAB5B9~0.SAV", false},  // no tail is ~0
      {"Game save 2000.sav", "GAB5B9.SAV", false},
      {"Game save 2000.sav", "GAB5B9~X.SAV", false},
      {"readme.txt", "REDDA6~1.TXT", true},  // short in form, named so beside README.TXT
      {"REDDA6~1.TXT", "REDDA6~1.TXT", false},  // a short name makes none like itself
      {".profile", "PR6A1A~3", true},
  };
  for (const auto &c : cases) EXPECT_EQ(dos_host_makes(c.host, c.name), c.makes) << c.name;
  // And every name given in a directory of names alike, tails past 99
  // included, is made by its own host name and by none of the others'
  // that differ.
  std::vector<std::string> hosts = hosts_alike(101);
  hosts.push_back("longfilename.txt");
  const std::vector<std::string> dos = names_for(hosts);
  for (size_t i = 0; i < hosts.size(); ++i) {
    EXPECT_TRUE(dos_host_makes(hosts[i], dos[i])) << hosts[i] << " " << dos[i];
    EXPECT_EQ(dos_host_makes(hosts.back(), dos[i]), i + 1 == hosts.size()) << dos[i];
  }
}

TEST(DosNames, ManyAlikeStayUniqueAndShort) {
  std::vector<std::string> hosts;
  hosts.reserve(30001);
  for (int i = 0; i < 30000; ++i) hosts.push_back("same prefix " + std::to_string(i));
  hosts.push_back("SAME~1");  // already short: kept
  std::vector<std::string> dos = names_for(hosts);
  std::set<std::string> seen(dos.begin(), dos.end());
  EXPECT_EQ(seen.size(), dos.size());
  for (const std::string &name : dos) EXPECT_TRUE(dos_is_short_name(name)) << name;
  EXPECT_EQ(dos.back(), "SAME~1");
}

TEST(DosMatch, Table) {
  for (const dos_match_case &c : dos_match_cases)
    EXPECT_EQ(dos_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

}  // namespace
