// Searches over trees in memory: wildcards and plain names, what the mask
// lets through, the order matches come in, and names stored or made.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/testing/dos_test_hooks.h"
#include "dos/testing/dos_testing.h"
#include "dos/testing/memory_host.h"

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

// The long name of each entry a search yields: its host name unless that
// is its DOS name in another case, trailing dots off; a name the medium
// stores beside a long one counts as made. A record of a search that is
// no longer under way has none to tell.
TEST_F(DosTree, LongNamesOfWhatASearchYields) {
  tree.root.children = {
      memory_file("Long name.txt", ""),
      memory_file("readme.txt", ""),
      memory_file("NOTES", ""),
      memory_file("trailing.", ""),
      stored_as(memory_file("Long stored.txt", ""), "LONGST~1.TXT"),
      stored_as(memory_file("Short.txt", ""), "SHORT.TXT"),
  };
  dos_find_record record;
  std::vector<std::pair<std::string, std::string>> seen;  // DOS name, long name or ""
  for (int found = dos_find_first("C:\\*.*", 0, &record); found == 0;
       found = dos_find_next(&record)) {
    const char *name = nullptr;
    const int status = dos_find_long_name(&record, &name);
    ASSERT_TRUE(status == 0 || status == 1) << record.name;
    seen.emplace_back(record.name, status == 0 ? name : "");
  }
  ASSERT_EQ(seen.size(), 6u);
  const std::vector<std::pair<std::string, std::string>> plain = {
      {"LONGST~1.TXT", "Long stored.txt"}, {"NOTES", ""}, {"README.TXT", ""},
      {"SHORT.TXT", ""}, {"TRAILING", ""}};
  for (const auto &entry : plain)
    EXPECT_NE(std::find(seen.begin(), seen.end(), entry), seen.end()) << entry.first;
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                          [](const auto &e) { return e.second == "Long name.txt"; }),
            1);

  dos_find_record other;
  ASSERT_EQ(dos_find_first("C:\\NOTES", 0, &other), 0);
  const char *name = nullptr;
  EXPECT_EQ(dos_find_long_name(&record, &name), -1);
  EXPECT_EQ(dos_find_long_name(&other, &name), 1);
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

// What a search for subdirectories yields, walked as a tree listing walks
// it: each directory's text and, inside it, the files a search for pattern
// yields; then its subdirectories, each before the next. Links are not
// entered, nor a second way to a directory ("again" and its text). Every
// record goes on after the searches below it.
void walk_below(const std::string &prefix, const std::string &pattern, names *trace) {
  dos_find_record record;
  for (int r = dos_find_first((prefix + "*.*").c_str(), dos_testing_files | dos_attr_directory,
                              &record);
       r == 0; r = dos_find_next(&record)) {
    if (!(record.attributes & dos_attr_directory)) continue;
    dos_reach reach = dos_reach_own;
    dos_identity identity;
    ASSERT_EQ(dos_find_subdirectory(&record, &reach, &identity), 0) << record.name;
    if (reach == dos_reach_link) continue;
    const std::string below = prefix + record.name + "\\";
    if (reach == dos_reach_again) {
      trace->push_back("again " + below);
      continue;
    }
    trace->push_back(below);
    for (const std::string &name : dos_found(below + pattern)) trace->push_back("  " + name);
    walk_below(below, pattern, trace);
  }
}

memory_node linked_to(memory_node node) {
  node.linked = true;
  node.listed_unknown = true;
  return node;
}

class DosTreeWalk : public DosTree {
 protected:
  void SetUp() override {
    DosTree::SetUp();
    tree.root.children = {
        memory_file("TOP.TXT", ""),
        memory_directory("sub1", {memory_file("x.txt", ""), memory_file("x.dat", ""),
                                  memory_directory("deep", {memory_file("y.txt", "")})}),
        with_attributes(memory_directory(".hid", {memory_file("h.txt", "")}), dos_attr_hidden),
        memory_directory("empty", {}),
        linked_to(memory_directory("link", {memory_file("l.txt", "")})),
        memory_directory("sub2", {memory_file("z.txt", "")}),
    };
  }
};

// Directories in the order of their DOS names, each with its files and
// then its own subdirectories; hidden ones too, links not.
TEST_F(DosTreeWalk, SearchesForDirectoriesGoOnAfterTheSearchesBelowThem) {
  names trace;
  walk_below("", "*.TXT", &trace);
  EXPECT_EQ(trace, (names{"EMPTY\\", "HI2672~1\\", "  H.TXT", "SUB1\\", "  X.TXT", "SUB1\\DEEP\\",
                          "  Y.TXT", "SUB2\\", "  Z.TXT"}));
  trace.clear();
  walk_below("C:\\SUB1\\", "*.*", &trace);
  EXPECT_EQ(trace, (names{"C:\\SUB1\\DEEP\\", "  Y.TXT"}));
  // A link is a directory to a search, and a path goes through it.
  EXPECT_EQ(dos_found("L*", dos_attr_directory), names{"LINK"});
  EXPECT_EQ(dos_found("LINK\\*.*"), names{"L.TXT"});
}

// Going on with a search ends every search started after it; a search for
// files alone outlives none.
TEST_F(DosTreeWalk, GoingOnWithASearchEndsTheLaterOnes) {
  const unsigned directories = dos_testing_files | dos_attr_directory;
  dos_find_record top, below, files;
  ASSERT_EQ(dos_find_first("S*", directories, &top), 0);
  EXPECT_STREQ(top.name, "SUB1");
  ASSERT_EQ(dos_find_first("SUB1\\*.*", directories, &below), 0);
  EXPECT_STREQ(below.name, "DEEP");
  ASSERT_EQ(dos_find_first("SUB1\\DEEP\\*.*", dos_testing_files, &files), 0);
  ASSERT_EQ(dos_find_next(&below), 0);
  EXPECT_STREQ(below.name, "X.DAT");
  EXPECT_NE(dos_find_next(&files), 0);
  ASSERT_EQ(dos_find_next(&top), 0);
  EXPECT_STREQ(top.name, "SUB2");
  EXPECT_NE(dos_find_next(&below), 0);
  EXPECT_NE(dos_find_next(&top), 0);
}

// What a search yields tells a directory from a file, and keeps the
// entry's own bits.
TEST_F(DosTreeWalk, RecordsCarryTheAttributes) {
  tree.root.children.push_back(
      with_attributes(memory_file("ro.sys", ""), dos_attr_readonly | dos_attr_system));
  const struct {
    std::string spec;
    unsigned attributes;
  } cases[] = {
      {"TOP.TXT", 0},
      {"RO.SYS", dos_attr_readonly | dos_attr_system},
      {"SUB1", dos_attr_directory},
      {".hid", dos_attr_directory | dos_attr_hidden},
      {"LINK", dos_attr_directory},
  };
  for (const auto &c : cases) {
    dos_find_record record;
    ASSERT_EQ(dos_find_first(c.spec.c_str(), 0x37, &record), 0) << c.spec;
    EXPECT_EQ(record.attributes, c.attributes) << c.spec;
  }
}

// Nothing found because nothing matches, or because the directory could
// not be reached or read.
TEST_F(DosTreeWalk, NothingMatchesIsToldFromCannotBeRead) {
  memory_node locked = memory_directory("locked", {memory_file("a.txt", "")});
  locked.unreadable = true;
  tree.root.children.push_back(locked);
  const struct {
    std::string spec;
    int found;
  } cases[] = {
      {"*.NONE", dos_find_none},
      {"EMPTY\\*.*", dos_find_none},
      {"SUB1\\", dos_find_none},
      {"..X", dos_find_none},
      {"LOCKED\\*.*", dos_find_unreadable},
      {"MISSING\\*.*", dos_find_unreadable},
      {"TOP.TXT\\*.*", dos_find_unreadable},
      {"Q:*.*", dos_find_unreadable},
      {std::string(dos_path_max + 1, 'A'), dos_find_unreadable},
  };
  for (const auto &c : cases) {
    dos_find_record record;
    EXPECT_EQ(dos_find_first(c.spec.c_str(), dos_testing_files, &record), c.found) << c.spec;
  }
}

// A directory's identity is the same by every way to it; a link is told
// for one, and two nodes given one identity stand for one directory, met
// again when the same search meets it twice.
TEST_F(DosTreeWalk, IdentitiesTellDirectoriesApart) {
  tree.root.children[1].children[2].identity = 7;  // SUB1\\DEEP
  tree.root.children[5].identity = 7;              // SUB2
  const unsigned directories = dos_testing_files | dos_attr_directory;
  auto subdirectory = [&](const char *spec, dos_reach *reach) {
    dos_find_record record;
    dos_identity identity{};
    EXPECT_EQ(dos_find_first(spec, directories, &record), 0) << spec;
    EXPECT_EQ(dos_find_subdirectory(&record, reach, &identity), 0) << spec;
    return identity;
  };
  auto searched_identity = [&](const char *spec) {
    dos_find_record record;
    dos_identity identity{};
    EXPECT_EQ(dos_find_first(spec, directories, &record), 0) << spec;
    EXPECT_EQ(dos_find_searched_identity(&record, &identity), 0) << spec;
    return identity;
  };
  auto same = [](const dos_identity &a, const dos_identity &b) {
    return a.volume == b.volume && a.node == b.node;
  };
  dos_reach reach = dos_reach_again;
  const dos_identity sub1 = subdirectory("SUB1", &reach);
  EXPECT_EQ(reach, dos_reach_own);
  EXPECT_TRUE(same(sub1, searched_identity("SUB1\\*.*")));
  EXPECT_TRUE(same(searched_identity("*.*"), searched_identity("SUB1\\..\\*.*")));
  EXPECT_FALSE(same(sub1, searched_identity("*.*")));
  EXPECT_FALSE(same(sub1, subdirectory("SUB2", &reach)));
  EXPECT_TRUE(same(subdirectory("SUB1\\DEEP", &reach), subdirectory("SUB2", &reach)));
  EXPECT_EQ(reach, dos_reach_own) << "each in a search of its own";
  subdirectory("LINK", &reach);
  EXPECT_EQ(reach, dos_reach_link);
  // The link's own directory, reached through it, is no link.
  dos_find_record record;
  ASSERT_EQ(dos_find_first("LINK\\*.*", directories, &record), 0);
  dos_identity identity;
  EXPECT_EQ(dos_find_searched_identity(&record, &identity), 0);
  // Only of a directory, and only while its search is under way.
  EXPECT_NE(dos_find_subdirectory(&record, &reach, &identity), 0) << "L.TXT is a file";
  dos_find_record other;
  ASSERT_EQ(dos_find_first("SUB1", directories, &other), 0);
  EXPECT_NE(dos_find_searched_identity(&record, &identity), 0);
  EXPECT_NE(dos_find_subdirectory(&record, &reach, &identity), 0);
}

// Two entries of one directory for one directory (bind mounts, a damaged
// volume's entries): the second is a second way to it, however often the
// search is asked, and whatever other searches ran between.
TEST_F(DosTree, ASecondEntryForOneDirectoryIsMetAgain) {
  memory_node first = memory_directory("first", {memory_file("a", "")});
  memory_node second = memory_directory("second", {memory_file("a", "")});
  first.identity = second.identity = 3;
  memory_node below = memory_directory("below", {memory_file("b", "")});
  below.identity = 3;
  tree.root.children = {first, memory_directory("other", {below}), second};
  names trace;
  walk_below("", "*.*", &trace);
  EXPECT_EQ(trace, (names{"FIRST\\", "  A", "OTHER\\", "OTHER\\BELOW\\", "  B",
                          "again SECOND\\"}));
}

// A walk holds a directory for each level on its way down, however wide
// the tree.
TEST_F(DosTree, AWalkHoldsADirectoryForEachLevel) {
  auto chain = [](const std::string &name, int depth) {
    memory_node node = memory_directory(name, {memory_file("f", "")});
    for (int i = 0; i < depth; ++i) node = memory_directory(name, {node, memory_file("f", "")});
    return node;
  };
  for (int i = 0; i < 40; ++i)
    tree.root.children.push_back(chain(std::string("d") + std::to_string(i), 2));
  tree.root.children.push_back(chain("deep", 6));
  names trace;
  walk_below("", "*.*", &trace);
  EXPECT_EQ(trace.size(), 2u * (40 * 3 + 7));
  // The root and the six levels below it that have directories below them,
  // and the one being opened.
  EXPECT_LE(tree.most_directories_open, 8);
}

// A damaged volume can hold two directories of one stored name: the one a
// search yielded is the one entered.
TEST_F(DosTree, TheDirectoryYieldedIsTheOneEntered) {
  tree.root.children = {
      stored_as(memory_directory("first", {memory_file("one", "")}), "DUP"),
      stored_as(memory_directory("second", {memory_file("two", "")}), "DUP"),
  };
  for (bool stamped : {false, true}) {
    SCOPED_TRACE(stamped ? "stamped" : "unstamped");
    dos_reset(&tree.base);
    tree.stamped = stamped;
    names trace;
    walk_below("", "*.*", &trace);
    EXPECT_EQ(trace, (names{"DUP\\", "  ONE", "DUP\\", "  TWO"}));
  }
}

// Walks over kept listings: each directory is read once for all walks
// while it stays as it is, and one that changed between two walks is seen
// as it is now, with the directories around it kept.
TEST_F(DosTreeWalk, WalksOverKeptListingsSeeEachDirectoryAsItIs) {
  tree.stamped = true;
  const names before = {"EMPTY\\", "HI2672~1\\", "  H.TXT", "SUB1\\", "  X.TXT",
                        "SUB1\\DEEP\\", "  Y.TXT", "SUB2\\", "  Z.TXT"};
  names trace;
  walk_below("", "*.TXT", &trace);
  EXPECT_EQ(trace, before);
  const int reads = tree.directories_read;
  trace.clear();
  walk_below("", "*.TXT", &trace);
  EXPECT_EQ(trace, before);
  EXPECT_EQ(tree.directories_read, reads) << "a directory unchanged was read again";

  memory_node &deep = tree.root.children[1].children[2];
  ASSERT_EQ(deep.name, "deep");
  deep.children.push_back(memory_file("new.txt", ""));
  deep.version++;
  trace.clear();
  walk_below("", "*.TXT", &trace);
  EXPECT_EQ(trace, (names{"EMPTY\\", "HI2672~1\\", "  H.TXT", "SUB1\\", "  X.TXT",
                          "SUB1\\DEEP\\", "  NEW.TXT", "  Y.TXT", "SUB2\\", "  Z.TXT"}));
  EXPECT_EQ(tree.directories_read, reads + 1);
}

}  // namespace
