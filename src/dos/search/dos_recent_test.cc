// Listings kept from one walk to the next: each directory read once while
// its stamp holds, read afresh when its version changes or its medium
// gives no stamp, and the kept ones bounded by count and by memory.
#include "dos/search/dos_recent.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/testing/dos_test_hooks.h"
#include "dos/testing/dos_testing.h"
#include "dos/testing/memory_host.h"

namespace {

using names = std::vector<std::string>;

std::string numbered(const char *format, int i) {
  char name[24];
  snprintf(name, sizeof name, format, i);
  return name;
}

// A parent P of count directories D000... beside count files, each
// directory with one file X.DAT.
memory_node parent_of(int count) {
  std::vector<memory_node> children;
  for (int i = 0; i < count; ++i) {
    children.push_back(memory_directory(numbered("D%03d", i), {memory_file("X.DAT", "x")}));
    children.push_back(memory_file(numbered("F%03d.DAT", i), "f"));
  }
  return memory_directory("P", std::move(children));
}

class DosRecent : public DosTree {
 protected:
  void SetUp() override {
    DosTree::SetUp();
    tree.stamped = true;
    tree.root.children = {parent_of(100), memory_file("ROOT.TXT", "r")};
  }
  memory_node &parent() { return tree.root.children[0]; }
  memory_node &sub(int i) { return parent().children[2 * static_cast<size_t>(i)]; }
  // One search of each directory given, in turn.
  void search_each(const std::vector<int> &directories) {
    for (int i : directories)
      ASSERT_EQ(dos_found(numbered("\\P\\D%03d\\*.*", i)), names{"X.DAT"}) << i;
  }
};

// File specifications below one parent read the root and the parent once, and
// each directory of theirs once however often it is searched; without
// stamps every walk reads every directory on its way, as it always did.
TEST_F(DosRecent, EachDirectoryReadOnce) {
  const struct {
    bool stamped;
    int reads;
  } cases[] = {{true, 2 + 10}, {false, 2 * 3 * 10}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.stamped ? "stamped" : "unstamped");
    dos_reset(&tree.base);
    tree.stamped = c.stamped;
    tree.directories_read = 0;
    const std::vector<int> ten = {0, 7, 14, 21, 28, 35, 42, 49, 56, 63};
    search_each(ten);
    search_each(ten);
    EXPECT_EQ(tree.directories_read, c.reads);
  }
}

// Alternating between a large directory and the root reads each once, and
// what a search looked up by path alone (as -c does) is found through the
// kept listings too.
TEST_F(DosRecent, AlternatingDirectoriesReadOnce) {
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(dos_found(i % 2 ? "\\ROOT.TXT" : "\\P\\F042.DAT"),
              names{i % 2 ? "ROOT.TXT" : "F042.DAT"});
    dos_stream *stream = dos_open_read(i % 2 ? "\\P\\F017.DAT" : "\\ROOT.TXT");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(dos_read_all(stream), i % 2 ? "f" : "r");
    dos_close(stream);
  }
  EXPECT_EQ(tree.directories_read, 2);
}

// A directory whose entries changed between two searches is seen as it is
// when each starts: the new version is read, and so is a directory whose
// medium cannot vouch for it any more.
TEST_F(DosRecent, ChangedDirectoriesReadAfresh) {
  search_each({3});
  sub(3).children.push_back(memory_file("Y.DAT", "y"));
  sub(3).version++;
  EXPECT_EQ(dos_found("\\P\\D003\\*.*"), (names{"X.DAT", "Y.DAT"}));
  parent().children.back().name = "G099.DAT";  // F099.DAT renamed
  parent().version++;
  EXPECT_EQ(dos_found("\\P\\?099.DAT"), names{"G099.DAT"});
  EXPECT_EQ(tree.directories_read, 2 + 1 + 2);
  tree.stamped = false;
  EXPECT_EQ(dos_found("\\P\\D003\\*.*"), (names{"X.DAT", "Y.DAT"}));
  EXPECT_EQ(tree.directories_read, 2 + 1 + 2 + 3);
}

// What a search learns of an entry the directory does not type (a link's
// target) is asked again by the next search, since it changes without the
// directory changing.
TEST_F(DosRecent, KindsAskedBySearch) {
  memory_node link = memory_file("LINK.DAT", "l");
  link.listed_unknown = true;
  parent().children.push_back(link);
  EXPECT_EQ(dos_found("\\P\\L*.*"), names{"LINK.DAT"});
  parent().children.back().kind = dos_kind_other;
  EXPECT_EQ(dos_found("\\P\\L*.*"), names{});
  EXPECT_EQ(tree.directories_read, 2);
}

// The least recent listings go once more than dos_recent_count are kept.
TEST_F(DosRecent, KeptByCount) {
  std::vector<int> all(dos_recent_count + 1);
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
  search_each(all);  // the root and P stay the most recent: D000 and D001 go
  const int read = tree.directories_read;
  search_each({static_cast<int>(dos_recent_count)});
  EXPECT_EQ(tree.directories_read, read);
  search_each({0});
  EXPECT_EQ(tree.directories_read, read + 1);
}

// And by memory: the least recent go while the kept take more than
// dos_recent_bytes, and one larger than that alone is never kept.
TEST(DosRecentBytes, KeptByMemory) {
  dos_reset();
  dos_volume volume{&memory_medium};
  auto sized = [](size_t bytes) {
    auto listing = std::make_shared<dos_listing>();
    listing->names.reserve(bytes);
    return std::shared_ptr<const dos_listing>(listing);
  };
  auto stamp = [](uint64_t directory) { return dos_directory_stamp{{directory, 0}, {1, 0}}; };
  const size_t half = dos_recent_bytes / 2 - 1024;  // room for the listings' own structs
  dos_recent_keep(&volume, stamp(1), sized(half));
  dos_recent_keep(&volume, stamp(2), sized(half / 2));
  EXPECT_NE(dos_recent_find(&volume, stamp(1)), nullptr);  // now the most recent
  dos_recent_keep(&volume, stamp(3), sized(half));         // 2 goes, then 1 fits
  EXPECT_EQ(dos_recent_find(&volume, stamp(2)), nullptr);
  EXPECT_NE(dos_recent_find(&volume, stamp(1)), nullptr);
  EXPECT_NE(dos_recent_find(&volume, stamp(3)), nullptr);
  dos_recent_keep(&volume, stamp(4), sized(dos_recent_bytes + 1));
  EXPECT_EQ(dos_recent_find(&volume, stamp(4)), nullptr);
  EXPECT_NE(dos_recent_find(&volume, stamp(3)), nullptr) << "nothing went for it";
  // Another version of a kept directory is no listing of it.
  EXPECT_EQ(dos_recent_find(&volume, {{3, 0}, {2, 0}}), nullptr);
  EXPECT_EQ(dos_recent_find(&volume, stamp(3)), nullptr) << "the old version is gone";
  dos_reset();
}

}  // namespace
