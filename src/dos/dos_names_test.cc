#include "dos/dos_names.h"

#include <gtest/gtest.h>

#include "dos/dos_listing.h"
#include "dos_match_cases.h"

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

TEST(DosNames, Examples) {
  const struct {
    std::vector<std::string> hosts;
    std::vector<std::string> dos;
  } cases[] = {
      {{"longfilename.text"}, {"LONGFI~1.TEX"}},
      {{".profile"}, {"PROFIL~1"}},
      {{"my file.txt"}, {"MYFILE~1.TXT"}},
      {{"archive.tar.gz"}, {"ARCHIV~1.GZ"}},
      {{"readme.txt", "README.TXT"}, {"README~1.TXT", "README.TXT"}},
      {{"readme.txt"}, {"README.TXT"}},
      // Alike but for case: the first in byte order keeps the name.
      {{"readme.TXT", "Readme.txt"}, {"README~1.TXT", "README.TXT"}},
      // A name already in short form is never taken by a made one.
      {{"readme.txt", "README.TXT", "README~1.TXT"}, {"README~2.TXT", "README.TXT", "README~1.TXT"}},
      {{"a\x01" "b", "\x80\xff.t\x1bx"}, {"A_B~1", "__~1.T_X"}},
      {{"...", " ", ".a"}, {"_~2", "_~1", "A~1"}},
      {{"a.b.c.d"}, {"ABC~1.D"}},
      // One character, one '_': a UTF-8 sequence is one, a stray byte one.
      {{"caf\xc3\xa9.txt"}, {"CAF_~1.TXT"}},
      {{"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt"}, {"___~1.TXT"}},
      {{"a\xc3.\xf0\x9f\x98\x80x"}, {"A_~1._X"}},
      {{"\xed\xa0\x80"}, {"___~1"}},  // a surrogate is no character: three bytes
      // Trailing dots are no part of a name.
      {{"trail.", "foo..."}, {"TRAIL", "FOO"}},
      {{"trail", "trail."}, {"TRAIL", "TRAIL~1"}},
      {{"x+y"}, {"X_Y~1"}},
  };
  for (const auto &c : cases) EXPECT_EQ(names_for(c.hosts), c.dos);
}

TEST(DosNames, TailsGrowPastNine) {
  std::vector<std::string> hosts;
  hosts.reserve(120);
  for (int i = 0; i < 120; ++i) hosts.push_back("longname" + std::to_string(1000 + i) + ".text");
  std::vector<std::string> dos = names_for(hosts);
  EXPECT_EQ(dos[0], "LONGNA~1.TEX");
  EXPECT_EQ(dos[8], "LONGNA~9.TEX");
  EXPECT_EQ(dos[9], "LONGN~10.TEX");
  EXPECT_EQ(dos[98], "LONGN~99.TEX");
  EXPECT_EQ(dos[99], "LONG~100.TEX");
}

TEST(DosNames, ManyAlikeStayUniqueAndShort) {
  std::vector<std::string> hosts;
  hosts.reserve(30001);
  for (int i = 0; i < 30000; ++i) hosts.push_back("same prefix " + std::to_string(i));
  hosts.push_back("SAME~1");  // already short: kept, and skipped by the made names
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
