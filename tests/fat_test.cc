// FAT disk images as drives, end to end: volumes made at test time with
// dosfstools and mtools, listed and checked through -m A:=IMAGE, and damaged
// copies of them. What each listing must say comes from what was put into
// the image, never from the reader under test.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fat_images.h"
#include "test_support.h"

namespace {

// What the fixtures hold, and the lines a listing of them must show.
const std::string stamp = "03-05-94   2:07p";
// A zone with a summer rule, which the stored local stamps must not follow.
const char *const eastern = "EST5EDT,M3.2.0,M11.1.0";
const time_t stamp_time = utc_time(1994, 3, 5, 14, 7);
struct fixture_file {
  std::string path;  // on the image
  size_t size;
  std::string name, ext;  // as listed
};

const std::vector<fixture_file> root_files = {
    {"A.TXT", 3, "A", "TXT"},
    {"EMPTY.DAT", 0, "EMPTY", "DAT"},
    {"Long File Name.text", 5000, "LONGFI~1", "TEX"},
    {"GAP1.BIN", 1024, "GAP1", "BIN"},
    {"GAP3.BIN", 1024, "GAP3", "BIN"},
};
const std::vector<fixture_file> sub_files = {
    {"SUB/NESTED.BIN", 3000, "NESTED", "BIN"},
    {"SUB/FRAG.BIN", 40000, "FRAG", "BIN"},  // in the gap GAP2.BIN left, and after
};

std::string contents(const fixture_file &file) {
  return file.path == "A.TXT" ? std::string("abc") : pattern_bytes(file.path, file.size);
}

std::string line(const fixture_file &file, const std::string &when = stamp) {
  return file_line(file.name, file.ext, file.size, when, printed_crc(contents(file)));
}

std::string lines(const std::vector<fixture_file> &files) {
  std::string text;
  for (const fixture_file &file : files) text += line(file);
  return text;
}

// The files to put in one directory of the image, by their names there.
std::vector<fat_image_file> to_put(const std::vector<fixture_file> &files) {
  std::vector<fat_image_file> put;
  put.reserve(files.size());
  for (const fixture_file &file : files)
    put.push_back({file.path.substr(file.path.rfind('/') + 1), contents(file), stamp_time});
  return put;
}

class Fat : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fat_tools_present()) return;
    dir = temp_tree_make();
    std::vector<fat_image_file> gaps = to_put({root_files[3], root_files[4]});
    gaps.insert(gaps.begin() + 1, {"GAP2.BIN", pattern_bytes("gap2", 1024), stamp_time});
    for (const fat_image_kind &kind : fat_image_kinds) {
      const fat_image image{&kind, Fat::image(kind.name)};
      ASSERT_EQ(fat_image_make(image, "TARNIXVOL"), 0);
      ASSERT_EQ(fat_image_put_files(image, "", to_put({root_files[0], root_files[1], root_files[2]})),
                0);
      ASSERT_EQ(fat_image_make_directories(image, {"SUB"}), 0);
      ASSERT_EQ(fat_image_put_files(image, "", gaps), 0);
      ASSERT_EQ(fat_image_mtools(image, "mdel", "::GAP2.BIN"), 0);
      ASSERT_EQ(fat_image_put_files(image, "SUB", to_put(sub_files)), 0);
      ASSERT_EQ(fat_image_mtools(image, "mattrib", "+h +s +r ::A.TXT"), 0);
    }
  }
  static void TearDownTestSuite() {
    if (!dir.empty()) temp_tree_remove(dir);
  }
  void SetUp() override {
    if (dir.empty()) GTEST_SKIP() << "no dosfstools and mtools";
  }

  static std::string image(const char *kind) { return dir + "/" + kind + ".img"; }

  static std::string dir;
};

std::string Fat::dir;

// Every kind lists as stored: the volume's own names in the directory's
// own order, hidden and system files but no label, no directory and no
// deleted entry, and the stamps as stored whatever the time zone.
TEST_F(Fat, ListsEveryKindAsStored) {
  for (const fat_image_kind &kind : fat_image_kinds) {
    SCOPED_TRACE(kind.name);
    run_result r =
        run_on(dir, 'A', image(kind.name), {"A:\\*.*", "a:\\sub\\*.*", "A:*.BIN"}, eastern);
    EXPECT_EQ(r.out, header("A:\\") + lines(root_files) + header("A:\\SUB", false) +
                         lines(sub_files) + header("A:", false) + line(root_files[3]) +
                         line(root_files[4]) + count_line(9));
    EXPECT_EQ(r.err, banner);
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(Fat, LongNamesMayBeTypedInAnyCase) {
  run_result r = run_on(dir, 'A', image("floppy"),
                        {"A:\\LONG FILE NAME.TEXT", "A:\\longfi~1.tex",
                         "A:\\Sub\\..\\..\\sub\\frag.bin"},
                        eastern);
  EXPECT_EQ(r.out, header("A:\\") + line(root_files[2]) + header("A:\\", false) +
                       line(root_files[2]) + header("A:\\SUB\\..\\..\\SUB", false) +
                       line(sub_files[1]) + count_line(3));
  EXPECT_EQ(r.err, banner);
}

// A listing made of an image checks clean on it; the image is never
// changed, not even its access time.
TEST_F(Fat, ChecksCleanAndLeavesTheImageAsItWas) {
  const std::string path = image("fat32");
  const std::string before = read_whole_file(path);
  struct stat st_before;
  ASSERT_EQ(stat(path.c_str(), &st_before), 0);
  run_result listed = run_on(dir, 'A', path, {"A:\\*.*", "A:\\SUB\\*.*"}, eastern);
  write_whole_file(dir + "/fat32.lst", listed.out);
  run_result checked = run_on(dir, 'A', path, {"-c", dir + "/fat32.lst"}, eastern);
  EXPECT_EQ(checked.out, "A:\\A.TXT: OK\nA:\\EMPTY.DAT: OK\nA:\\LONGFI~1.TEX: OK\n"
                         "A:\\GAP1.BIN: OK\nA:\\GAP3.BIN: OK\nA:\\SUB\\NESTED.BIN: OK\n"
                         "A:\\SUB\\FRAG.BIN: OK\n");
  EXPECT_EQ(checked.err, banner);
  EXPECT_EQ(checked.status, 0);
  struct stat st_after;
  ASSERT_EQ(stat(path.c_str(), &st_after), 0);
  EXPECT_EQ(read_whole_file(path), before);
  EXPECT_EQ(st_after.st_atim.tv_sec, st_before.st_atim.tv_sec);
  EXPECT_EQ(st_after.st_atim.tv_nsec, st_before.st_atim.tv_nsec);
}

// Damaged copies of the floppy: none may crash tarnix, hang it, read
// outside the image or put a value under the wrong name.
TEST_F(Fat, DamagedImages) {
  const std::string good = read_whole_file(image("floppy"));
  const fat_layout l = fat_layout_of(good, 0, 12);
  auto root_entry = [&](const char *raw) {
    return fat_find_entry(good, l.root, l.root_entries, raw);
  };
  const size_t long_entry = root_entry("LONGFI~1TEX");
  const size_t sub_entry = root_entry("SUB        ");
  const size_t empty_entry = root_entry("EMPTY   DAT");
  const size_t gap3_entry = root_entry("GAP3    BIN");
  ASSERT_NE(long_entry, std::string::npos);
  ASSERT_NE(sub_entry, std::string::npos);
  const size_t sub_at = fat_cluster_at(l, fat_entry_cluster(good, sub_entry));
  const size_t nested_entry = fat_find_entry(good, sub_at, l.cluster_bytes / 32, "NESTED  BIN");
  ASSERT_NE(nested_entry, std::string::npos);
  const std::string long_bytes = contents(root_files[2]);

  // The long file's first cluster leads back to itself, in the first table,
  // the one read.
  std::string looped = good;
  const uint32_t long_cluster = fat_entry_cluster(good, long_entry);
  fat_set_link(&looped, l, long_cluster, long_cluster, 1);
  std::string itself = good;  // NESTED.BIN made a directory that is SUB itself
  itself[nested_entry + 11] = 0x10;
  itself[nested_entry + 26] = good[sub_entry + 26];
  itself[nested_entry + 27] = good[sub_entry + 27];
  // A control byte (shown as ?) and a separator (as _) in stored names, a
  // stamp of month 0.
  std::string odd = good;
  const size_t gap1_entry = root_entry("GAP1    BIN");
  odd[gap1_entry + 2] = '\\';
  odd[gap3_entry + 2] = 0x01;
  odd[empty_entry + 24] = static_cast<char>(odd[empty_entry + 24] & 0x1F);
  odd[empty_entry + 25] = static_cast<char>(odd[empty_entry + 25] & 0xFE);
  const fixture_file gap1_renamed = {"GAP1.BIN", 1024, "GA_1", "BIN"};
  const fixture_file gap3_renamed = {"GAP3.BIN", 1024, "GA?3", "BIN"};
  // The long name's two entries made one complete one and one numbered 0.
  std::string numbered_zero = good;
  numbered_zero[long_entry - 64] = 0x41;
  numbered_zero[long_entry - 32] = 0x20;
  const std::string unknown = "?\?-?\?-?\?  ?\?:?\??";
  const std::string mount = "A:=" + shown(dir + "/damaged.img");
  const run_result zeros = unmounted_run(mount, "not a FAT volume", {"A:\\*.*"});
  const run_result cut =
      unmounted_run(mount, "not a FAT volume (truncated boot sector)", {"A:\\*.*"});

  const struct {
    const char *what;
    std::string image;
    std::vector<std::string> args;
    std::string out, err;
    int status;
  } cases[] = {
      {"a boot sector of zeros", std::string(512, '\0') + good.substr(512), {"A:\\*.*"}, zeros.out,
       zeros.err, zeros.status},
      {"cut inside the boot sector", good.substr(0, 100), {"A:\\*.*"}, cut.out, cut.err,
       cut.status},
      {"a chain that loops", looped, {"A:\\LONGFI~1.TEX", "A:\\A.TXT"},
       header("A:\\") +
           file_line("LONGFI~1", "TEX", 5000, stamp,
                     printed_crc(long_bytes.substr(0, l.cluster_bytes))) +
           header("A:\\", false) + line(root_files[0]) + count_line(2),
       "tarnix: error reading file A:\\LONGFI~1.TEX\n"
       "tarnix: A:\\LONGFI~1.TEX: cluster chain of LONGFI~1.TEX comes back on itself\n", 1},
      {"a directory that holds itself", itself, {"A:\\SUB\\*.*", "A:\\SUB\\NESTED.BIN\\NESTED.BIN\\*.*"},
       header("A:\\SUB") + line(sub_files[1]) + header("A:\\SUB\\NESTED.BIN\\NESTED.BIN", false) +
           line(sub_files[1]) + count_line(2),
       "", 0},
      {"odd stored bytes", odd, {"A:\\*.*"},
       header("A:\\") + line(root_files[0]) + line(root_files[1], unknown) +
           line(root_files[2]) + line(gap1_renamed) + line(gap3_renamed) + count_line(5),
       "", 0},
      {"a long-name entry numbered 0", numbered_zero, {"A:\\*.*"},
       header("A:\\") + lines(root_files) + count_line(5), "", 0},
      // Cut inside FRAG.BIN's data: what lies past the end cannot be read.
      {"shorter than it claims", good.substr(0, l.data + uint64_t{40} * l.cluster_bytes), {"A:\\SUB\\*.*"},
       "", "", -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir + "/damaged.img";
    write_whole_file(path, c.image);
    run_result r = run_on(dir, 'A', path, c.args, eastern);
    if (c.status < 0) {  // only that it ends, and says which files it could not read
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("tarnix: error reading file A:\\SUB\\"), std::string::npos) << r.err;
      continue;
    }
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, banner + c.err);
    EXPECT_EQ(r.status, c.status);
  }
}

}  // namespace
