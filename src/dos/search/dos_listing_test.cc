// The listing's indexes: which entry a name finds among names alike, and
// that names alike, however many, lengthen no probe chain.
#include "dos/search/dos_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct given {
  std::string host;
  std::string dos;
  unsigned char attributes;
  std::string others;  // each ended by a NUL
};

void add_all(dos_listing *listing, const std::vector<given> &entries) {
  for (const given &g : entries)
    dos_listing_add(listing, {.host_name = g.host,
                              .dos_name = g.dos,
                              .kind = dos_kind_file,
                              .attributes = g.attributes,
                              .detailed = true,
                              .other_names = g.others});
  dos_listing_index(listing);
}

// The index of the entry found, or -1 for none.
long index_of(const dos_listing &listing, const dos_listing_entry *entry) {
  return entry == nullptr ? -1 : entry - listing.entries.data();
}

// The longest run of occupied slots, wrapping round: the most probes a
// look-up or an insertion can take.
size_t longest_chain(const std::vector<uint32_t> &table) {
  size_t longest = 0, run = 0;
  for (size_t i = 0; i < 2 * table.size(); ++i) {
    run = table[i % table.size()] != 0 ? run + 1 : 0;
    longest = std::max(longest, std::min(run, table.size()));
  }
  return longest;
}

std::string other(const std::string &name) { return name + std::string(1, '\0'); }

// Among entries alike, a DOS name finds the first of its spelling, or
// ignoring case the first of any spelling; a host name the first in byte
// order of those equal once folded, then the first in the listing; a
// further name, folded too, the first in the listing. A label is never
// found by a look-up, though a host name given exactly finds it.
TEST(DosListing, NamesAlikeFindTheOneChosen) {
  dos_listing listing;
  add_all(&listing, {
                        {"Label", "LABEL", dos_attr_label, ""},                 // 0
                        {"label.dir", "LABEL", 0, ""},                          // 1
                        {"x", "a.txt", 0, ""},                                  // 2
                        {"y", "A.TXT", 0, ""},                                  // 3
                        {"z", "A.TXT", 0, ""},                                  // 4
                        {"\xC3\x84RGER.TXT", "AR1", dos_attr_label, ""},        // 5
                        {"\xC3\xA4rger.txt", "AR2", 0, ""},                     // 6
                        {"\xC3\x84rger.txt", "AR3", 0, ""},                     // 7
                        {"\xC3\x84RGER.TXT", "AR4", 0, ""},                     // 8
                        {"\xC3\x84RGER.TXT", "AR5", 0, ""},                     // 9
                        {"p", "P", 0, other("other;1")},                        // 10
                        {"q", "Q", 0, other("OTHER;1") + other("more;1")},      // 11
                        {"r", "R", 0, other("more;1") + other("Other;1")},      // 12
                        {"s", "S", 0, other("\xC3\xBC" "ber.txt")},              // 13
                        {"t", "T", 0,
                         other("\xC3\x9C" "BER.TXT") + other("\xCF\x89" "mega.txt")},  // 14
                    });
  const struct {
    const char *name;
    long lookup, find_dos, find_host;
  } cases[] = {
      {"LABEL", 1, 1, -1},
      {"Label", 1, -1, 0},
      {"A.TXT", 2, 3, -1},
      {"a.txt", 2, 2, -1},
      {"\xC3\xA4RGER.txt", 8, -1, -1},
      {"\xC3\x84RGER.TXT", 8, -1, 5},
      {"\xC3\xA4rger.txt", 8, -1, 6},
      {"OTHER;1", 10, -1, -1},
      {"More;1", 11, -1, -1},
      {"\xC3\x9C" "ber.TXT", 13, -1, -1},
      {"\xCE\xA9" "MEGA.TXT", 14, -1, -1},
      {"none", -1, -1, -1},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(index_of(listing, dos_listing_lookup(listing, c.name)), c.lookup) << c.name;
    EXPECT_EQ(index_of(listing, dos_listing_find_dos(listing, c.name)), c.find_dos) << c.name;
    EXPECT_EQ(index_of(listing, dos_listing_find_host(listing, c.name)), c.find_host) << c.name;
  }
}

// A directory of many entries of one name (as a damaged archive or disc
// may hold): each table keeps one of them, so the index is built in time
// linear in the entries, and a look-up still finds the first; further
// names alike beyond ASCII too.
TEST(DosListing, NamesAlikeTakeOneSlot) {
  const size_t count = 20000;
  const struct {
    const char *upper, *lower, *typed;
  } others[] = {{"A.TXT;1", "a.txt;1", "A.txt;1"},
                {"\xC3\x84.TXT;1", "\xC3\xA4.txt;1", "\xC3\xA4.TXT;1"}};
  for (const auto &o : others) {
    SCOPED_TRACE(o.typed);
    std::vector<given> entries;
    for (size_t i = 0; i < count; ++i)
      entries.push_back({i % 2 == 0 ? "A.TXT" : "a.txt", i % 2 == 0 ? "A.TXT" : "a.txt", 0,
                         other(i % 2 == 0 ? o.upper : o.lower)});
    dos_listing listing;
    add_all(&listing, entries);
    EXPECT_LE(longest_chain(listing.by_dos), 2u);
    EXPECT_LE(longest_chain(listing.by_host), 1u);
    EXPECT_LE(longest_chain(listing.by_other), 1u);
    EXPECT_EQ(index_of(listing, dos_listing_lookup(listing, "a.TXT")), 0);
    EXPECT_EQ(index_of(listing, dos_listing_find_dos(listing, "a.txt")), 1);
    EXPECT_EQ(index_of(listing, dos_listing_lookup(listing, o.typed)), 0);
  }
}

}  // namespace
