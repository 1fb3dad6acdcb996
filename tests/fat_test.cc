// FAT disk images as drives, end to end: volumes made at test time with
// dosfstools and mtools, listed and checked through -m A:=IMAGE, and damaged
// copies of them. What each listing must say comes from what was put into
// the image, never from the reader under test.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

std::string bytes_of(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void put_bytes(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string pattern(const std::string &seed, size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 2166136261u;
  for (char c : seed) state = (state ^ static_cast<unsigned char>(c)) * 16777619u;
  for (char &b : bytes) b = static_cast<char>((state = state * 1103515245u + 12345u) >> 23);
  return bytes;
}

bool shell(const std::string &command) {
  return system(("MTOOLS_SKIP_CHECK=1 TZ=UTC0 " + command + " >/dev/null 2>&1").c_str()) == 0;
}

struct image_kind {
  const char *name;
  const char *mkfs;  // options, the image, its size in KiB
  bool partitioned;
};

const image_kind kinds[] = {
    {"floppy", "-C @ 1440", false},
    {"fat16", "-F 16 -C @ 32768", false},
    {"fat32", "-F 32 -s 1 -C @ 40000", false},
    {"partitioned", "-F 16 --offset=2048 @ 16384", true},
};

// What the fixtures hold, and the lines a listing of them must show.
const std::string stamp = "03-05-94   2:07p";
struct fixture_file {
  std::string path;  // on the image
  size_t size;
  std::string shown;  // NAME     EXT as listed
};

const std::vector<fixture_file> root_files = {
    {"A.TXT", 3, "A        TXT"},
    {"EMPTY.DAT", 0, "EMPTY    DAT"},
    {"Long File Name.text", 5000, "LONGFI~1 TEX"},
    {"GAP1.BIN", 1024, "GAP1     BIN"},
    {"GAP3.BIN", 1024, "GAP3     BIN"},
};
const std::vector<fixture_file> sub_files = {
    {"SUB/NESTED.BIN", 3000, "NESTED   BIN"},
    {"SUB/FRAG.BIN", 40000, "FRAG     BIN"},  // in the gap GAP2.BIN left, and after
};

std::string contents(const fixture_file &file) {
  return file.path == "A.TXT" ? std::string("abc") : pattern(file.path, file.size);
}

std::string line(const fixture_file &file, const std::string &when = stamp) {
  char size[32];
  snprintf(size, sizeof size, "%9zu", file.size);
  return file.shown + " " + size + "  " + when + "   " + printed_crc(contents(file)) + "\n";
}

std::string lines(const std::vector<fixture_file> &files) {
  std::string text;
  for (const fixture_file &file : files) text += line(file);
  return text;
}

class Fat : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!shell("command -v mkfs.fat mcopy mmd mattrib mlabel mdel")) return;
    dir = temp_tree_make();
    const std::string host = dir + "/host";
    for (const auto &files : {root_files, sub_files})
      for (const fixture_file &file : files) {
        write_file(host + "/" + file.path, contents(file), utc_time(1994, 3, 5, 14, 7));
      }
    write_file(host + "/GAP2.BIN", pattern("gap2", 1024), utc_time(1994, 3, 5, 14, 7));
    for (const image_kind &kind : kinds) {
      const std::string image = dir + "/" + kind.name + ".img";
      std::string mkfs = kind.mkfs;
      mkfs.replace(mkfs.find('@'), 1, image);
      if (kind.partitioned) {
        // An MBR whose one partition, FAT16 (type 0x06), starts at sector 2048.
        std::string mbr(512, '\0');
        const uint32_t start = 2048, sectors = 16384 * 2;
        mbr[446 + 4] = 0x06;
        for (int i = 0; i < 4; ++i) {
          mbr[446 + 8 + i] = static_cast<char>(start >> (8 * i));
          mbr[446 + 12 + i] = static_cast<char>(sectors >> (8 * i));
        }
        mbr[510] = 0x55;
        mbr[511] = static_cast<char>(0xAA);
        put_bytes(image, mbr);
        ASSERT_EQ(truncate(image.c_str(), (2048 + 16384 * 2) * 512), 0);
      }
      ASSERT_TRUE(shell("mkfs.fat " + mkfs));
      const std::string m = "-i " + image + (kind.partitioned ? "@@1048576" : "");
      const std::string h = host + "/";
      ASSERT_TRUE(shell("mlabel " + m + " ::TARNIXVOL"));
      ASSERT_TRUE(shell("mcopy -m " + m + " " + h + "A.TXT " + h + "EMPTY.DAT '" + h +
                        "Long File Name.text' ::"));
      ASSERT_TRUE(shell("mmd " + m + " ::SUB"));
      ASSERT_TRUE(shell("mcopy -m " + m + " " + h + "GAP1.BIN " + h + "GAP2.BIN " + h +
                        "GAP3.BIN ::"));
      ASSERT_TRUE(shell("mdel " + m + " ::GAP2.BIN"));
      ASSERT_TRUE(shell("mcopy -m " + m + " " + h + "SUB/NESTED.BIN " + h + "SUB/FRAG.BIN ::SUB"));
      ASSERT_TRUE(shell("mattrib " + m + " +h +s +r ::A.TXT"));
    }
  }
  static void TearDownTestSuite() {
    if (!dir.empty()) temp_tree_remove(dir);
  }
  void SetUp() override {
    if (dir.empty()) GTEST_SKIP() << "no dosfstools and mtools";
  }

  static std::string image(const char *kind) { return dir + "/" + kind + ".img"; }

  // tarnix with A: the image, under a time limit: a hang is a failure.
  static run_result run_on(const std::string &image_path, std::vector<std::string> args,
                           const char *tz = "EST5EDT,M3.2.0,M11.1.0") {
    args.insert(args.begin(), {"20", TARNIX_BINARY, "-m", "A:=" + image_path});
    return run_program("/usr/bin/timeout", dir, args, {std::string("TZ=") + tz});
  }

  static std::string dir;
};

std::string Fat::dir;

// Every kind lists as stored: the volume's own names in the directory's
// own order, hidden and system files but no label, no directory and no
// deleted entry, and the stamps as stored whatever the time zone.
TEST_F(Fat, ListsEveryKindAsStored) {
  for (const image_kind &kind : kinds) {
    SCOPED_TRACE(kind.name);
    run_result r = run_on(image(kind.name), {"A:\\*.*", "a:\\sub\\*.*", "A:*.BIN"});
    EXPECT_EQ(r.out, header("A:\\") + lines(root_files) + header("A:\\SUB", false) +
                         lines(sub_files) + header("A:", false) + line(root_files[3]) +
                         line(root_files[4]) + count_line(9));
    EXPECT_EQ(r.err, banner);
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(Fat, LongNamesMayBeTypedInAnyCase) {
  run_result r = run_on(image("floppy"), {"A:\\LONG FILE NAME.TEXT", "A:\\longfi~1.tex",
                                          "A:\\Sub\\..\\..\\sub\\frag.bin"});
  EXPECT_EQ(r.out, header("A:\\") + line(root_files[2]) + header("A:\\", false) +
                       line(root_files[2]) + header("A:\\SUB\\..\\..\\SUB", false) +
                       line(sub_files[1]) + count_line(3));
  EXPECT_EQ(r.err, banner);
}

// A listing made of an image checks clean on it; the image is never
// changed, not even its access time.
TEST_F(Fat, ChecksCleanAndLeavesTheImageAsItWas) {
  const std::string path = image("fat32");
  const std::string before = bytes_of(path);
  struct stat st_before;
  ASSERT_EQ(stat(path.c_str(), &st_before), 0);
  run_result listed = run_on(path, {"A:\\*.*", "A:\\SUB\\*.*"});
  put_bytes(dir + "/fat32.lst", listed.out);
  run_result checked = run_on(path, {"-c", dir + "/fat32.lst"});
  EXPECT_EQ(checked.out, "A:\\A.TXT: OK\nA:\\EMPTY.DAT: OK\nA:\\LONGFI~1.TEX: OK\n"
                         "A:\\GAP1.BIN: OK\nA:\\GAP3.BIN: OK\nA:\\SUB\\NESTED.BIN: OK\n"
                         "A:\\SUB\\FRAG.BIN: OK\n");
  EXPECT_EQ(checked.err, banner);
  EXPECT_EQ(checked.status, 0);
  struct stat st_after;
  ASSERT_EQ(stat(path.c_str(), &st_after), 0);
  EXPECT_EQ(bytes_of(path), before);
  EXPECT_EQ(st_after.st_atim.tv_sec, st_before.st_atim.tv_sec);
  EXPECT_EQ(st_after.st_atim.tv_nsec, st_before.st_atim.tv_nsec);
}

// The 1.44 MiB floppy's layout, from its boot sector: 512-byte sectors and
// clusters, one reserved sector, two FATs of nine, 224 root entries.
constexpr size_t fat_at = 512, root_at = 512 * 19, data_at = root_at + 224 * 32;

size_t entry_at(const std::string &image, size_t directory, const char raw[12]) {
  for (size_t at = directory; at < directory + 224 * 32; at += 32)
    if (image.compare(at, 11, raw, 11) == 0) return at;
  return std::string::npos;
}

unsigned first_cluster(const std::string &image, size_t entry) {
  return static_cast<unsigned char>(image[entry + 26]) |
         static_cast<unsigned char>(image[entry + 27]) << 8;
}

// Points a FAT12 entry at value, in the first FAT (the one read).
void set_link(std::string *image, unsigned cluster, unsigned value) {
  const size_t at = fat_at + cluster * 3 / 2;
  unsigned word = static_cast<unsigned char>((*image)[at]) |
                  static_cast<unsigned char>((*image)[at + 1]) << 8;
  word = cluster % 2 ? (word & 0x000F) | value << 4 : (word & 0xF000) | value;
  (*image)[at] = static_cast<char>(word & 0xFF);
  (*image)[at + 1] = static_cast<char>(word >> 8);
}

// Damaged copies of the floppy: none may crash tarnix, hang it, read
// outside the image or put a value under the wrong name.
TEST_F(Fat, DamagedImages) {
  const std::string good = bytes_of(image("floppy"));
  const size_t long_entry = entry_at(good, root_at, "LONGFI~1TEX");
  const size_t sub_entry = entry_at(good, root_at, "SUB        ");
  const size_t empty_entry = entry_at(good, root_at, "EMPTY   DAT");
  const size_t gap3_entry = entry_at(good, root_at, "GAP3    BIN");
  ASSERT_NE(long_entry, std::string::npos);
  ASSERT_NE(sub_entry, std::string::npos);
  const size_t sub_at = data_at + (first_cluster(good, sub_entry) - 2) * 512;
  const size_t nested_entry = entry_at(good, sub_at, "NESTED  BIN");
  ASSERT_NE(nested_entry, std::string::npos);
  const std::string long_bytes = contents(root_files[2]);

  std::string looped = good;  // the long file's first cluster leads back to itself
  set_link(&looped, first_cluster(good, long_entry), first_cluster(good, long_entry));
  std::string itself = good;  // NESTED.BIN made a directory that is SUB itself
  itself[nested_entry + 11] = 0x10;
  itself[nested_entry + 26] = good[sub_entry + 26];
  itself[nested_entry + 27] = good[sub_entry + 27];
  // A control byte and a separator in stored names, a stamp of month 0.
  std::string odd = good;
  const size_t gap1_entry = entry_at(good, root_at, "GAP1    BIN");
  odd[gap1_entry + 2] = '\\';
  odd[gap3_entry + 2] = 0x01;
  odd[empty_entry + 24] = static_cast<char>(odd[empty_entry + 24] & 0x1F);
  odd[empty_entry + 25] = static_cast<char>(odd[empty_entry + 25] & 0xFE);
  const fixture_file gap1_renamed = {"GAP1.BIN", 1024, "GA_1     BIN"};
  const fixture_file gap3_renamed = {"GAP3.BIN", 1024, "GA_3     BIN"};
  // The long name's two entries made one complete one and one numbered 0.
  std::string numbered_zero = good;
  numbered_zero[long_entry - 64] = 0x41;
  numbered_zero[long_entry - 32] = 0x20;
  const std::string unknown = "?\?-?\?-?\?  ?\?:?\??";

  const struct {
    const char *what;
    std::string image;
    std::vector<std::string> args;
    std::string out, err;
    int status;
  } cases[] = {
      {"a boot sector of zeros", std::string(512, '\0') + good.substr(512), {"A:\\*.*"}, "",
       "tarnix: -m A:=" + dir + "/damaged.img: not a FAT volume\n", 2},
      {"cut inside the boot sector", good.substr(0, 100), {"A:\\*.*"}, "",
       "tarnix: -m A:=" + dir + "/damaged.img: not a FAT volume (truncated boot sector)\n", 2},
      {"a chain that loops", looped, {"A:\\LONGFI~1.TEX", "A:\\A.TXT"},
       header("A:\\") + "LONGFI~1 TEX      5000  " + stamp + "   " +
           printed_crc(long_bytes.substr(0, 512)) + "\n" + header("A:\\", false) +
           line(root_files[0]) + count_line(2),
       "tarnix: error reading file A:\\LONGFI~1.TEX\n", 0},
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
      {"shorter than it claims", good.substr(0, data_at + 40 * 512), {"A:\\SUB\\*.*"},
       "", "", -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir + "/damaged.img";
    put_bytes(path, c.image);
    run_result r = run_on(path, c.args);
    if (c.status < 0) {  // only that it ends, and says which files it could not read
      EXPECT_EQ(r.status, 0);
      EXPECT_NE(r.err.find("tarnix: error reading file A:\\SUB\\"), std::string::npos) << r.err;
      continue;
    }
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, banner + c.err);
    EXPECT_EQ(r.status, c.status);
  }
}

}  // namespace
