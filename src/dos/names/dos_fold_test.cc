#include "dos/names/dos_fold.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DosFold, LongNamesInAnyCase) {
  const struct {
    const char *a, *b;
    bool equal;
  } cases[] = {
      {"\xC3\xA4rger.doc", "\xC3\x84RGER.DOC", true},            // ä, Ä
      {"\xD0\xB6\xD1\x83\xD0\xBA", "\xD0\x96\xD0\xA3\xD0\x9A", true},  // жук, ЖУК
      {"\xCF\x82", "\xCE\xA3", true},                              // final sigma, capital sigma
      {"\xE2\x84\xAA", "k", true},                                 // KELVIN SIGN: length changes
      {"\xE1\xBA\x9E", "\xC3\x9F", true},                          // capital sharp s: an S entry
      {"STRASSE", "stra\xC3\x9F" "e", false},                      // ß folds to ss only in full
      {"\xC4\xB0", "i", false},                                    // dotted I: Turkic only
      {"\xC3\xA4", "a", false},
      {"\xC4", "\xC4", true},                                      // a byte of no sequence
      {"\xC4", "\xE4", false},                                     // ... is only itself
      {"\xC3", "\xC3\x84", false},                                 // a sequence cut short
      {"\xED\xA0\x80", "\xED\xA0\x80", true},                      // a surrogate's bytes
      {"readme.txt", "README.TXT", true},
      {"a", "ab", false},
      {"", "", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(dos_equal_folded(c.a, c.b), c.equal);
    EXPECT_EQ(dos_equal_folded(c.b, c.a), c.equal);
    if (c.equal) {
      EXPECT_EQ(dos_hash_folded(c.a), dos_hash_folded(c.b));
    }
  }
}

TEST(DosFold, TableEnds) {
  EXPECT_EQ(dos_fold_code('A'), uint32_t{'a'});
  EXPECT_EQ(dos_fold_code('a'), uint32_t{'a'});
  EXPECT_EQ(dos_fold_code(0x1E921), 0x1E943u);  // the last pair: ADLAM CAPITAL SHA
  EXPECT_EQ(dos_fold_code(0x10FFFF), 0x10FFFFu);
  EXPECT_EQ(dos_fold_code(0), 0u);
}

}  // namespace
