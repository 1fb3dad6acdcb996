// The walk down a tree (-s) over trees in memory: the order directories
// come in, what is not entered and what it says, how deep it goes, and a
// lister that fails.
#include "driver/tree_walk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/testing/dos_testing.h"
#include "dos/testing/dos_test_hooks.h"
#include "dos/testing/memory_host.h"

namespace {

using names = std::vector<std::string>;

// What the walk handed over: each directory's prefix, then the files its
// search_path finds, indented; the lister fails at call fail_at (from 1).
struct trace {
  names lines;
  int calls = 0;
  int fail_at = 0;
};

int trace_lister(const char *prefix, const char *search_path, void *context, int *searched) {
  auto *t = static_cast<trace *>(context);
  t->lines.push_back(prefix);
  dos_find_record record;
  int found = dos_find_first(search_path, dos_testing_files, &record);
  *searched = found;
  for (; found == 0; found = dos_find_next(&record))
    t->lines.push_back(std::string("  ") + record.name);
  return ++t->calls == t->fail_at ? 1 : 0;
}

// Walks below prefix for pattern: the trace, with what went to standard
// error in *err and whether the walk left a directory unlisted in
// *incomplete; the prefix must come back as it went.
names walked(const std::string &top, const char *pattern, std::string *err, int fail_at = 0,
             int *status = nullptr, bool media = false, bool *incomplete = nullptr) {
  char prefix[listing_prefix_max + 1];
  memcpy(prefix, top.c_str(), top.size() + 1);
  trace t;
  t.fail_at = fail_at;
  testing::internal::CaptureStderr();
  bool unlisted = false;
  const int result = tree_walk(prefix, pattern, media, trace_lister, &t, &unlisted);
  *err = testing::internal::GetCapturedStderr();
  if (incomplete != nullptr) *incomplete = unlisted;
  EXPECT_EQ(prefix, top);
  if (status != nullptr) *status = result;
  return t.lines;
}

memory_node linked(memory_node node) {
  node.linked = true;
  node.listed_unknown = true;
  return node;
}

memory_node with_identity(memory_node node, int64_t identity) {
  node.identity = identity;
  return node;
}

memory_node unreadable(memory_node node) {
  node.unreadable = true;
  return node;
}

// Depth first, each directory in the order its parent's search yields it
// (DOS names, hidden ones too), its files before the directories below
// it; links are passed over, loops and unreadable directories told.
TEST_F(DosTree, WalksDepthFirstInSearchOrder) {
  memory_node hidden = memory_directory(".secret", {memory_file("s.txt", "")});
  hidden.attributes = dos_attr_hidden;
  tree.root.children = {
      memory_file("top.txt", ""),
      memory_directory("sub2", {memory_file("z.txt", ""), memory_file("z.dat", "")}),
      with_identity(memory_directory("sub1", {memory_file("x.txt", ""),
                                              memory_directory("deep", {memory_file("y.txt", "")}),
                                              // A damaged volume's entry back up to SUB1.
                                              with_identity(memory_directory("up", {}), 7)}),
                    7),
      hidden,
      linked(memory_directory("link", {memory_file("l.txt", "")})),
      unreadable(memory_directory("locked", {memory_directory("inner", {})})),
      // A second way to SUB2's sibling under another name.
      with_identity(memory_directory("twin", {}), 9),
      with_identity(memory_directory("twin2", {}), 9),
  };
  std::string err;
  bool incomplete = false;
  EXPECT_EQ(walked("C:\\", "*.TXT", &err, 0, nullptr, false, &incomplete),
            (names{"C:\\LOCKED\\", "C:\\SE1071~1\\", "  S.TXT", "C:\\SUB1\\", "  X.TXT",
                   "C:\\SUB1\\DEEP\\", "  Y.TXT", "C:\\SUB2\\", "  Z.TXT", "C:\\TWIN\\"}));
  EXPECT_EQ(err,
            "tarnix: error reading directory C:\\LOCKED\n"
            "tarnix: directory loop at C:\\SUB1\\UP\n"
            "tarnix: directory loop at C:\\TWIN2\n");
  EXPECT_TRUE(incomplete);  // LOCKED's files are not listed
  // From the current directory, and from a drive's. A loop leaves nothing
  // unlisted: what lies there is listed the first way.
  EXPECT_EQ(walked("SUB1\\", "*.*", &err, 0, nullptr, false, &incomplete),
            (names{"SUB1\\DEEP\\", "  Y.TXT"}));
  EXPECT_EQ(err, "tarnix: directory loop at SUB1\\UP\n");
  EXPECT_FALSE(incomplete);
  EXPECT_EQ(walked("", "Y.*", &err), (names{"LOCKED\\", "SE1071~1\\", "SUB1\\", "SUB1\\DEEP\\",
                                           "  Y.TXT", "SUB2\\", "TWIN\\"}));
  // A directory named without a pattern after it: nothing below.
  for (const char *top : {"C:\\SUB1\\..", "SUB1\\.", "SUB1"}) {
    EXPECT_EQ(walked(top, "*.*", &err), names{}) << top;
    EXPECT_EQ(err, "");
  }
}

// A lister that fails ends the walk there, with its status.
TEST_F(DosTree, WalkStopsWhenTheListerFails) {
  tree.root.children = {memory_directory("a", {memory_directory("b", {})}),
                        memory_directory("c", {})};
  std::string err;
  int status = 0;
  EXPECT_EQ(walked("C:\\", "*.*", &err, 2, &status), (names{"C:\\A\\", "C:\\A\\B\\"}));
  EXPECT_EQ(status, 1);
  EXPECT_EQ(walked("C:\\", "*.*", &err, 0, &status),
            (names{"C:\\A\\", "C:\\A\\B\\", "C:\\C\\"}));
  EXPECT_EQ(status, 0);
}

// A path grows by nine characters a level here: the deepest directory
// listed is the last whose prefix and pattern fit a search's path, the
// next is told too long, and the walk goes on beside it.
TEST_F(DosTree, WalkGoesAsDeepAsAPathReaches) {
  const std::string name = "ABCDEFGH";
  const char pattern[] = "*.TXT";
  // "C:\" and a level's "ABCDEFGH\" each, with the pattern after it.
  const int deepest = static_cast<int>((dos_path_max - 3 - (sizeof pattern - 1)) / 9);
  memory_node chain = memory_directory(name, {});
  for (int level = deepest; level > 0; --level) chain = memory_directory(name, {chain});
  tree.root.children = {chain, memory_directory("next", {})};
  std::string err;
  bool incomplete = false;
  const names lines = walked("C:\\", pattern, &err, 0, nullptr, false, &incomplete);
  ASSERT_EQ(lines.size(), static_cast<size_t>(deepest + 1));
  EXPECT_TRUE(incomplete);
  std::string too_long = "C:\\";
  for (int level = 0; level <= deepest; ++level) too_long += name + "\\";
  EXPECT_EQ(lines[deepest - 1], too_long.substr(0, too_long.size() - name.size() - 1));
  EXPECT_EQ(lines[deepest], "C:\\NEXT\\");
  too_long.pop_back();
  EXPECT_EQ(err, "tarnix: path too long " + too_long + "\n");
}

// A medium of a format of its own, for what -a makes of files: a source
// that begins "SELF" is a volume holding one file, SELF.BIN, of the
// source's own bytes, so that it holds itself; one that begins "SELX" is
// such a format, damaged.
int self_probe(dos_source *source, dos_volume **volume, dos_bid *bid);
dos_medium self_medium_of() {
  dos_medium medium = memory_medium;
  medium.open_path = nullptr;
  medium.probe_source = self_probe;
  return medium;
}
const dos_medium self_medium = self_medium_of();

int self_probe(dos_source *source, dos_volume **volume, dos_bid *bid) {
  std::string bytes(static_cast<size_t>(source->size), '\0');
  if (source->calls->read_at(source, 0, bytes.data(), bytes.size()) != bytes.size() ||
      bytes.compare(0, 3, "SEL") != 0)
    return dos_bid_say(bid, dos_probe_declined, dos_sure_none);
  if (bytes.compare(0, 4, "SELF") != 0) {
    dos_refuse("damaged self");
    return dos_bid_say(bid, dos_probe_refused, dos_sure_signature);
  }
  auto *made = new memory_volume;
  made->base.medium = &self_medium;
  made->root.children = {memory_file("self.bin", bytes)};
  *volume = &made->base;
  return dos_bid_say(bid, dos_probe_accepted, dos_sure_signature);
}

// With media, a file a medium reads is walked as a directory, in the order
// the search yields it, after its directory's files; one that cannot be
// read so, or that is met again inside itself, is said so and not entered.
TEST_F(DosTree, FilesThatMediaReadAreWalkedAsDirectories) {
  static const bool registered = dos_register_medium(&self_medium) == 0;
  ASSERT_TRUE(registered);
  tree.root.children = {memory_file("a.txt", "SELF, but a text"),
                        memory_directory("sub", {memory_file("b.txt", "b")}),
                        memory_file("loop.bin", "SELF" + std::string(5000, 'x')),
                        memory_file("bad.bin", "SELX"), memory_file("plain.bin", "plain")};
  std::string err;
  bool incomplete = true;
  EXPECT_EQ(walked("C:\\", "*.*", &err, 0, nullptr, false, &incomplete),
            (names{"C:\\SUB\\", "  B.TXT"}));
  EXPECT_EQ(err, "");
  EXPECT_FALSE(incomplete);
  dos_reset(&tree.base);
  dos_media_as_directories();
  // BAD.BIN, damaged, leaves its files unlisted; the loops do not.
  EXPECT_EQ(walked("C:\\", "*.*", &err, 0, nullptr, true, &incomplete),
            (names{"C:\\A.TXT\\", "  SELF.BIN", "C:\\LOOP.BIN\\", "  SELF.BIN", "C:\\SUB\\",
                   "  B.TXT"}));
  EXPECT_EQ(err,
            "tarnix: C:\\A.TXT\\SELF.BIN: not read as a directory: the same as an archive or "
            "image it is inside\n"
            "tarnix: C:\\BAD.BIN: not read as a directory: damaged self\n"
            "tarnix: C:\\LOOP.BIN\\SELF.BIN: not read as a directory: the same as an archive or "
            "image it is inside\n");
  EXPECT_TRUE(incomplete);
}

}  // namespace
