// Searches over trees in memory: wildcards and plain names, what the mask
// lets through, the order matches come in, and names stored or made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_testing.h"
#include "dos/hosts/memory_host.h"

namespace {

using names = std::vector<std::string>;

memory_node with_attributes(memory_node node, unsigned char attributes) {
  node.attributes = attributes;
  return node;
}

memory_node of_kind(memory_node node, unsigned char kind, bool listed_unknown = false) {
  node.kind = kind;
  node.listed_unknown = listed_unknown;
  return node;
}

memory_node stored_as(memory_node node, std::string dos_name) {
  node.dos_name = std::move(dos_name);
  return node;
}

TEST_F(DosTree, PatternsAndMasks) {
  tree.root.children = {
      memory_file("b.txt", ""),
      memory_file("A.TXT", ""),
      with_attributes(memory_file(".hidden", ""), dos_attr_hidden),
      with_attributes(memory_file("sys.dat", ""), dos_attr_system),
      with_attributes(memory_file("ro.txt", ""), dos_attr_readonly | dos_attr_archive),
      // A label is never found, whatever the kind its medium gives.
      with_attributes(memory_file("LABEL", ""), dos_attr_label),
      memory_file("longfilename.text", ""),
      memory_file("LONGFILE.TEX", ""),
      memory_directory("SUB", {}),
      of_kind(memory_file("link", ""), dos_kind_file, true),
      of_kind(memory_file("dirlink", ""), dos_kind_directory, true),
      of_kind(memory_file("fifo", ""), dos_kind_other),
  };
  const unsigned plain = dos_attr_readonly | dos_attr_archive;
  const unsigned all = dos_testing_files | dos_attr_directory;
  const struct {
    std::string spec;
    unsigned attributes;
    names expected;
  } cases[] = {
      {"*.*", plain, {"A.TXT", "B.TXT", "LINK", "LO0970~1.TEX", "LONGFILE.TEX", "RO.TXT"}},
      {"*.*", dos_testing_files,
       {"A.TXT", "B.TXT", "HIC48E~1", "LINK", "LO0970~1.TEX", "LONGFILE.TEX", "RO.TXT", "SYS.DAT"}},
      {"*.*", all,
       {"A.TXT", "B.TXT", "DIRLINK", "HIC48E~1", "LINK", "LO0970~1.TEX", "LONGFILE.TEX", "RO.TXT",
        "SUB", "SYS.DAT"}},
      {"*.*", plain | dos_attr_hidden,
       {"A.TXT", "B.TXT", "HIC48E~1", "LINK", "LO0970~1.TEX", "LONGFILE.TEX", "RO.TXT"}},
      {"*", dos_testing_files, {"HIC48E~1", "LINK"}},
      {"?.TXT", plain, {"A.TXT", "B.TXT"}},
      {"l*.*", plain, {"LINK", "LO0970~1.TEX", "LONGFILE.TEX"}},
      {"LO0970~1.*", plain, {"LO0970~1.TEX"}},
      {"*.TE?", plain, {"LO0970~1.TEX", "LONGFILE.TEX"}},
      {"S*", all, {"SUB"}},
      // A plain name is a DOS name and may be a host name as well: both
      // match, in the order of the listing.
      {"longfilename.text", plain, {"LO0970~1.TEX", "LONGFILE.TEX"}},
      {"b.TXT", plain, {"B.TXT"}},
      {".hidden", dos_testing_files, {"HIC48E~1"}},
      {".hidden", plain, {}},
      {"NOTHERE.TXT", plain, {}},
      {"fifo", all, {}},
      {"LABEL", all, {}},
      // What starts with a directory reference matches nothing.
      {"..TXT", plain, {}},
      {"...X", plain, {}},
  };
  for (const auto &c : cases) EXPECT_EQ(dos_found(c.spec, c.attributes), c.expected) << c.spec;
}

// Names stored on the medium stand and come in the directory's own order;
// names the layer makes never take one of them, and then the directory is
// in order of DOS names.
TEST_F(DosTree, StoredNamesAndOrder) {
  tree.root.children = {
      memory_directory("stored", {stored_as(memory_file("Zeta file.txt", ""), "ZETA.TXT"),
                                  stored_as(memory_file("alpha.txt", ""), "ALPHA.TXT"),
                                  stored_as(memory_file("Mid", ""), "MID")}),
      memory_directory("mixed", {stored_as(memory_file("readme.txt", ""), "README.TXT"),
                                 memory_file("README.TXT", ""), memory_file("a", "")}),
  };
  const struct {
    std::string spec;
    names expected;
  } cases[] = {
      {"STORED\\*.*", {"ZETA.TXT", "ALPHA.TXT", "MID"}},
      {"STORED\\A*.*", {"ALPHA.TXT"}},
      {"STORED\\M*", {"MID"}},
      {"STORED\\zeta file.txt", {"ZETA.TXT"}},
      {"MIXED\\*.*", {"A", "RE760B~1.TXT", "README.TXT"}},
      {"MIXED\\readme.txt", {"README.TXT"}},
  };
  for (const auto &c : cases) EXPECT_EQ(dos_found(c.spec), c.expected) << c.spec;
}

// A record belongs to its search: once another starts, it yields nothing.
TEST_F(DosTree, ARecordOutlivesNoOtherSearch) {
  tree.root.children = {memory_file("A.TXT", ""), memory_file("B.TXT", ""),
                        memory_file("C.DAT", "")};
  dos_find_record first, second;
  ASSERT_EQ(dos_find_first("*.TXT", dos_testing_files, &first), 0);
  EXPECT_STREQ(first.name, "A.TXT");
  ASSERT_EQ(dos_find_first("*.DAT", dos_testing_files, &second), 0);
  EXPECT_NE(dos_find_next(&first), 0);
  EXPECT_NE(dos_find_next(&second), 0);
  EXPECT_NE(dos_find_first("", dos_testing_files, &first), 0);
  EXPECT_STREQ(first.name, "");
}

}  // namespace
