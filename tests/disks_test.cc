// Disks as people have them, end to end through -m A:=IMAGE[@N]: volumes
// of partitioned disks (MBR primaries and logical drives, GPT, 4 KiB
// sectors), floppies without a boot signature or without a BPB, other
// file systems refused by name, and stored names and stamps that no tool
// writes, laid out by hand. Disks are made with sfdisk, mkfs.fat and
// mtools at test time; what a listing must say comes from what was put
// on them.

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "fat_images.h"
#include "test_support.h"

namespace {

const std::string stamp = "03-05-94   2:07p";
const time_t stamp_time = utc_time(1994, 3, 5, 14, 7);
const char tools[] = "MTOOLS_SKIP_CHECK=1 TZ=UTC0 LC_ALL=C.UTF-8 PATH=$PATH:/usr/sbin:/sbin ";

// A volume of a partitioned disk and the one file put on it.
struct volume_spec {
  uint32_t sector;  // where it starts, in 512-byte sectors
  const char *mkfs;
  const char *file;  // NAME.TXT, holding its own name
};

std::string line_of(const std::string &file, const std::string &bytes) {
  const size_t dot = file.find('.');
  return file_line(file.substr(0, dot), file.substr(dot + 1), bytes.size(), stamp,
                   printed_crc(bytes));
}

class Disks : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (run_shell(std::string(tools) + "command -v sfdisk mkfs.fat mcopy mmd mlabel") != 0) return;
    dir = temp_tree_make();
    // The primaries: 1 FAT16, 2 extended, 3 FAT16 typed FAT32 (LBA); the
    // logical drives: 5 FAT12, 6 FAT16 typed FAT16 (LBA).
    ASSERT_TRUE(make_disk("mbr.img", 32,
                          "label: dos\n"
                          "start=2048, size=8192, type=6\n"
                          "start=10240, size=40960, type=5\n"
                          "start=51200, size=8192, type=c\n"
                          "start=12288, size=8192, type=1\n"
                          "start=22528, size=8192, type=e\n",
                          {{2048, "-F 16 -s 1", "P1.TXT"},
                           {51200, "-F 16 -s 1", "P3.TXT"},
                           {12288, "-F 12", "L5.TXT"},
                           {22528, "-F 16 -s 1", "L6.TXT"}}));
    ASSERT_TRUE(make_disk("gpt.img", 16,
                          "label: gpt\n"
                          "start=2048, size=8192, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n"
                          "start=10240, size=8192, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n"
                          "start=18432, size=8192, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B\n",
                          {{2048, "-F 12", "G1.TXT"},
                           {10240, "-F 12", "LINUX.TXT"},  // not a FAT type: never counted
                           {18432, "-F 16 -s 1", "G3.TXT"}}));
    // Disks of 4096-byte sectors: the table's entries count 4 KiB units.
    std::string mbr(512, '\0');
    mbr[446 + 4] = 0x06;
    mbr.replace(446 + 8, 4, little_endian(256, 4));
    mbr.replace(446 + 12, 4, little_endian(2048, 4));
    mbr[510] = 0x55;
    mbr[511] = static_cast<char>(0xAA);
    write_whole_file(dir + "/4k.img", mbr);
    ASSERT_EQ(run_shell(std::string(tools) + "truncate -s 9M " + at("4k.img") +
                        " && mkfs.fat -S 4096 --offset=256 " + at("4k.img") + " 8192"),
              0);
    ASSERT_TRUE(put_file("4k.img", 1 << 20, "SECTOR4K.TXT"));
  }
  static void TearDownTestSuite() {
    if (!dir.empty()) temp_tree_remove(dir);
  }
  void SetUp() override {
    if (dir.empty()) GTEST_SKIP() << "no sfdisk, dosfstools and mtools";
  }

  static std::string at(const std::string &name) { return shell_quoted(dir + "/" + name); }

  // name.txt holds its own name.
  static std::string bytes_of(const std::string &file) { return "holds " + file + "\n"; }

  static bool put_file(const std::string &image, uint64_t offset, const std::string &file) {
    const std::string host = dir + "/put/" + file;
    write_file(host, bytes_of(file), stamp_time);
    return run_shell(std::string(tools) + "mcopy -m -i " + at(image) + "@@" +
                     std::to_string(offset) + " " + shell_quoted(host) + " ::") == 0;
  }

  static bool make_disk(const std::string &name, int mib, const std::string &table,
                        const std::vector<volume_spec> &volumes) {
    write_whole_file(dir + "/table.sf", table);
    if (run_shell(std::string(tools) + "truncate -s " + std::to_string(mib) + "M " + at(name) +
                  " && sfdisk -q " + at(name) + " < " + at("table.sf")) != 0)
      return false;
    for (const volume_spec &v : volumes) {
      if (run_shell(std::string(tools) + "mkfs.fat " + v.mkfs + " --offset=" +
                    std::to_string(v.sector) + " " + at(name) + " 4096") != 0 ||
          !put_file(name, uint64_t{v.sector} * 512, v.file))
        return false;
    }
    return true;
  }

  // The run's listing of A:\*.* must be the one file's line, or, when
  // the image is refused, the refusal the message given.
  static void expect_volume(const std::string &image, const std::string &file,
                            const std::string &refusal = "") {
    SCOPED_TRACE(image);
    const run_result r = run_on(dir, 'A', image, {"A:\\*.*"});
    if (!refusal.empty()) {
      const run_result expected = unmounted_run("A:=" + shown(image), refusal, {"A:\\*.*"});
      EXPECT_EQ(r.out, expected.out);
      EXPECT_EQ(r.err, banner + expected.err);
      EXPECT_EQ(r.status, expected.status);
      return;
    }
    EXPECT_EQ(r.out, header("A:\\") + line_of(file, bytes_of(file)) + count_line(1));
    EXPECT_EQ(r.err, banner);
    EXPECT_EQ(r.status, 0);
  }

  static std::string dir;
};

std::string Disks::dir;

// Primary first, then the logical drives in the chain's order, then the
// other primaries, as DOS gave them letters.
TEST_F(Disks, VolumesInDriveLetterOrder) {
  const std::string mbr = dir + "/mbr.img";
  expect_volume(mbr, "P1.TXT");
  expect_volume(mbr + "@1", "P1.TXT");
  expect_volume(mbr + "@2", "L5.TXT");
  expect_volume(mbr + "@3", "L6.TXT");
  expect_volume(mbr + "@4", "P3.TXT");
  expect_volume(mbr + "@5", "",
                "not a FAT volume (no volume @5: the disk has 4 FAT partitions)");
  const std::string gpt = dir + "/gpt.img";
  expect_volume(gpt, "G1.TXT");
  expect_volume(gpt + "@2", "G3.TXT");
  expect_volume(gpt + "@3", "",
                "not a FAT volume (no volume @3: the disk has 2 FAT partitions)");
  expect_volume(dir + "/4k.img", "SECTOR4K.TXT");
}

// A first primary that was never formatted: by default the first volume
// that reads; asked for by number, refused saying which.
TEST_F(Disks, UnformattedPartitionIsPassedByDefault) {
  std::string bytes = read_whole_file(dir + "/mbr.img");
  bytes.replace(2048 * 512, 512, std::string(512, '\0'));
  const std::string path = dir + "/unformatted.img";
  write_whole_file(path, bytes);
  expect_volume(path, "L5.TXT");
  expect_volume(path + "@1", "", "not a FAT volume (volume @1: no FAT boot sector)");
  expect_volume(path + "@4", "P3.TXT");
  // Only logical drives.
  bytes = read_whole_file(dir + "/mbr.img");
  bytes[446 + 4] = 0x00;
  bytes[446 + 32 + 4] = 0x00;
  write_whole_file(path, bytes);
  expect_volume(path, "L5.TXT");
  expect_volume(path + "@2", "L6.TXT");
}

// A path that exists is the image, '@' and all; only one that does not
// is split.
TEST_F(Disks, PathsThatExistAreNeverSplit) {
  const std::string floppy = read_whole_file(dir + "/4k.img");
  write_whole_file(dir + "/odd@2", floppy);
  expect_volume(dir + "/odd@2", "SECTOR4K.TXT");
  expect_volume(dir + "/odd@2@1", "SECTOR4K.TXT");
  expect_volume(dir + "/odd@2@2", "",
                "not a FAT volume (no volume @2: the disk has 1 FAT partition)");
  for (const char *suffix : {"@0", "@", "@1x", "@1000"})
    expect_volume(dir + "/mbr.img" + suffix, "", "No such file or directory");
  expect_volume(dir + "/none.img@1", "", "No such file or directory");
}

// The MBR is known by its signature and sane entries, whatever the boot
// flags say.
TEST_F(Disks, BootFlagsDoNotHideTheTable) {
  std::string bytes = read_whole_file(dir + "/mbr.img");
  for (unsigned char flag : {0x81, 0x7F, 0xFF}) {
    bytes[446] = static_cast<char>(flag);
    bytes[446 + 16] = static_cast<char>(flag);
    write_whole_file(dir + "/flags.img", bytes);
    expect_volume(dir + "/flags.img", "P1.TXT");
    expect_volume(dir + "/flags.img@2", "L5.TXT");
  }
}

// Floppies made by mkfs.fat to each DOS 1.x layout, their boot sector's
// BPB then wiped: the media byte and the size say which they are.
TEST_F(Disks, FloppiesWithoutBpbOrSignature) {
  const struct {
    const char *size_kib, *media, *cluster_sectors, *root_entries;
  } layouts[] = {
      {"160", "0xFE", "1", "64"},
      {"180", "0xFC", "1", "64"},
      {"320", "0xFF", "2", "112"},
      {"360", "0xFD", "2", "112"},
  };
  for (const auto &l : layouts) {
    const std::string name = std::string("dos1-") + l.size_kib + ".img";
    ASSERT_EQ(run_shell(std::string(tools) + "mkfs.fat -C " + at(name) + " " + l.size_kib +
                        " -F 12 -S 512 -R 1 -f 2 -M " + l.media + " -s " + l.cluster_sectors +
                        " -r " + l.root_entries),
              0);
    ASSERT_TRUE(put_file(name, 0, "DOS1.TXT"));
    const std::string path = dir + "/" + name;
    std::string bytes = read_whole_file(path);
    bytes.replace(3, 509, std::string(509, '\xF6'));  // boot code, no BPB, no signature
    write_whole_file(path, bytes);
    expect_volume(path, "DOS1.TXT");
    std::string signed_sector = bytes;  // some such boot sectors end in 0x55AA
    signed_sector[510] = 0x55;
    signed_sector[511] = static_cast<char>(0xAA);
    write_whole_file(path, signed_sector);
    expect_volume(path, "DOS1.TXT");
    // The same media byte on an image of another size is no DOS 1.x disk.
    bytes.append(512, '\0');
    write_whole_file(path, bytes);
    expect_volume(path, "", "not a FAT volume");
  }
  // A 720K floppy with its BPB, without 0x55AA.
  ASSERT_EQ(run_shell(std::string(tools) + "mkfs.fat -C " + at("unsigned.img") + " 720"), 0);
  ASSERT_TRUE(put_file("unsigned.img", 0, "UNSIGNED.TXT"));
  std::string bytes = read_whole_file(dir + "/unsigned.img");
  bytes[510] = bytes[511] = '\0';
  write_whole_file(dir + "/unsigned.img", bytes);
  expect_volume(dir + "/unsigned.img", "UNSIGNED.TXT");
}

// Long names are found in any case beyond ASCII too, as VFAT compares
// them; the one file's line is the one a listing of the whole volume shows.
TEST_F(Disks, LongNamesInAnyCase) {
  ASSERT_EQ(run_shell(std::string(tools) + "mkfs.fat -C " + at("long.img") + " 720"), 0);
  ASSERT_TRUE(put_file("long.img", 0, "\xC3\x84rger.doc"));          // Ärger.doc
  ASSERT_TRUE(put_file("long.img", 0, "\xD0\x96\xD1\x83\xD0\xBA.txt"));  // Жук.txt
  const std::string image = dir + "/long.img";
  const struct {
    const char *typed;
    const char *extension;  // of the file it finds, or null for none
  } cases[] = {
      {"\xC3\xA4rger.doc", "DOC"},   // ärger.doc
      {"\xC3\x84RGER.DOC", "DOC"},   // ÄRGER.DOC
      {"\xD0\xB6\xD0\xA3\xD0\xBA.TXT", "TXT"},  // жУк.TXT
      {"argér.doc", nullptr},
      {"\xC3\xA4rgerX.doc", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.typed);
    const run_result r = run_on(dir, 'A', image, {std::string("A:\\") + c.typed});
    EXPECT_EQ(r.status, 0);
    const std::string extension = c.extension ? c.extension : "DOC";
    const run_result by_extension = run_on(dir, 'A', image, {"A:\\*." + extension});
    const std::string body = by_extension.out.substr(header("A:\\").size());
    ASSERT_NE(body, count_line(0));  // the one file of that extension
    EXPECT_EQ(r.out, header("A:\\") + (c.extension ? body : count_line(0)));
  }
}

TEST_F(Disks, RefusalsSayWhatWasFound) {
  auto boot_sector = [](const char *name) {
    std::string sector(512, '\0');
    sector.replace(0, 11, std::string("\xEB\x76\x90") + name);
    sector[510] = 0x55;
    sector[511] = static_cast<char>(0xAA);
    return sector + std::string(64 * 1024, '\0');
  };
  std::string linux_only = read_whole_file(dir + "/mbr.img").substr(0, 512);
  for (size_t i = 0; i < 4; i++) linux_only[446 + i * 16 + 4] = i == 0 ? '\x83' : '\0';
  linux_only.append(1 << 20, '\0');
  std::string in_partition = read_whole_file(dir + "/mbr.img");
  in_partition.replace(51200 * 512, 512, boot_sector("EXFAT   ").substr(0, 512));
  std::string cut = read_whole_file(dir + "/4k.img");
  cut.resize((1 << 20) + 4096 + 100);  // inside the volume's first table
  const struct {
    const char *what;
    std::string bytes;
    const char *suffix;
    std::string refusal;
  } cases[] = {
      {"exFAT", boot_sector("EXFAT   "), "", "exFAT volume: not supported"},
      {"NTFS", boot_sector("NTFS    "), "", "NTFS volume: not supported"},
      {"exFAT in a partition", in_partition, "@4", "volume @4: exFAT volume: not supported"},
      {"no FAT partition", linux_only, "", "not a FAT volume (no FAT partition)"},
      {"tables past the end", cut, "",
       "not a FAT volume (file allocation tables past the end of the image)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    write_whole_file(dir + "/refused.img", c.bytes);
    expect_volume(dir + "/refused.img" + c.suffix, "", c.refusal);
  }
}

// Hand-made floppies: a label named like an entry, stamps whose seconds
// run past the minute, stored names of a DOS code page.
class Crafted : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    image = fat_crafted_floppy();
    layout = fat_layout_of(image, 0, 12);
  }
  // A file of its own bytes at the next free cluster, in the next slot of
  // the directory at directory.
  std::string add_file(uint64_t directory, const char *raw, uint16_t time = (14 << 11) | (7 << 5)) {
    const std::string bytes = pattern_bytes(std::string(raw, 11), 700);
    fat_crafted_entry(&image, directory, slot++, raw, 0x20, next_cluster, 700,
                      (14 << 9) | (3 << 5) | 5, time);
    fat_set_link(&image, layout, next_cluster, 0xFFF);
    image.replace(fat_cluster_at(layout, next_cluster), bytes.size(), bytes);
    ++next_cluster;
    return bytes;
  }
  run_result run(const std::vector<std::string> &args) {
    write_whole_file(root + "/crafted.img", image);
    std::vector<std::string> all = {"-m", "A:=" + root + "/crafted.img"};
    all.insert(all.end(), args.begin(), args.end());
    return run_tarnix(root, all);
  }
  std::string image;
  fat_layout layout{};
  size_t slot = 0;
  uint32_t next_cluster = 2;
};

TEST_F(Crafted, LabelNeverNamesAnEntry) {
  fat_crafted_entry(&image, layout.root, slot++, "GAMES      ", 0x08, 0, 0);
  fat_crafted_entry(&image, layout.root, slot++, "GAMES      ", 0x10, 40, 0);
  fat_set_link(&image, layout, 40, 0xFFF);
  const std::string inner = pattern_bytes("inner", 300);
  fat_crafted_entry(&image, fat_cluster_at(layout, 40), 0, "DOOM    EXE", 0x20, 41, 300);
  fat_set_link(&image, layout, 41, 0xFFF);
  image.replace(fat_cluster_at(layout, 41), inner.size(), inner);
  const run_result r = run({"A:\\GAMES\\*.*"});
  EXPECT_EQ(r.out, header("A:\\GAMES") + file_line("DOOM", "EXE", 300, stamp, printed_crc(inner)) +
                       count_line(1));
  EXPECT_EQ(r.err, banner);

  // A file named like the label, found by its name and checked.
  image = fat_crafted_floppy();
  slot = 0;
  fat_crafted_entry(&image, layout.root, slot++, "README     ", 0x08, 0, 0);
  const std::string bytes = add_file(layout.root, "README     ");
  const run_result named = run({"A:\\README"});
  EXPECT_EQ(named.out, header("A:\\") + file_line("README", "", 700, stamp, printed_crc(bytes)) +
                           count_line(1));
  write_whole_file(root + "/listing.txt", named.out);
  const run_result checked = run({"-c", root + "/listing.txt"});
  EXPECT_EQ(checked.out, "A:\\README: OK\n");
  EXPECT_EQ(checked.status, 0);
}

// A volume alone is volume 1, and no other.
TEST_F(Crafted, NumberOnAVolumeAlone) {
  const std::string bytes = add_file(layout.root, "ALONE   TXT");
  write_whole_file(root + "/crafted.img", image);
  const run_result one = run_tarnix(root, {"-m", "A:=" + root + "/crafted.img@1", "A:\\*.*"});
  EXPECT_EQ(one.out, header("A:\\") + file_line("ALONE", "TXT", 700, stamp, printed_crc(bytes)) +
                         count_line(1));
  const run_result two = run_tarnix(root, {"-m", "A:=" + root + "/crafted.img@2", "A:\\*.*"});
  const run_result expected =
      unmounted_run("A:=" + shown(root + "/crafted.img@2"),
                    "not a FAT volume (one volume, not a partitioned disk)", {"A:\\*.*"});
  EXPECT_EQ(two.out, expected.out);
  EXPECT_EQ(two.err, banner + expected.err);
  EXPECT_EQ(two.status, expected.status);
}

// Seconds fields 30 and 31 lie past the minute; the line shows only the
// date, hour and minute, which are sound.
TEST_F(Crafted, StampsPastTheMinuteAreShown) {
  const std::string a = add_file(layout.root, "HALF30  TXT", (14 << 11) | (7 << 5) | 30);
  const std::string b = add_file(layout.root, "HALF31  TXT", (14 << 11) | (7 << 5) | 31);
  const std::string c = add_file(layout.root, "MINUTE60TXT", (14 << 11) | (60 << 5));
  const run_result r = run({"A:\\*.*"});
  EXPECT_EQ(r.out, header("A:\\") + file_line("HALF30", "TXT", 700, stamp, printed_crc(a)) +
                       file_line("HALF31", "TXT", 700, stamp, printed_crc(b)) +
                       file_line("MINUTE60", "TXT", 700, "?\?-?\?-?\?  ?\?:?\??", printed_crc(c)) +
                       count_line(3));
}

// Stored names are shown as their bytes, in whatever code page the disk
// was written, and a listing of them checks each file once.
TEST_F(Crafted, StoredNamesByteForByte) {
  const struct {
    const char *raw, *name, *ext;
  } names[] = {
      {"M\x81LL    TXT", "M\x81LL", "TXT"},        // CP437 ü
      {"M\x84LL    TXT", "M\x84LL", "TXT"},        // CP437 ä: another file
      {"\x8F\xE0\xA8\xA2\xA5\xE2  TXT", "\x8F\xE0\xA8\xA2\xA5\xE2", "TXT"},  // CP866
      {"MY FILE TXT", "MY FILE", "TXT"},           // a blank inside
      {"A B C   X Y", "A B C", "X Y"},
      {"\x05" "BC     TXT", "\xE5" "BC", "TXT"},   // 0x05 stands for a leading 0xE5
      {"LOWER   txt", "LOWER", "txt"},
  };
  std::string expected = header("A:\\");
  std::string checked;
  for (const auto &n : names) {
    const std::string bytes = add_file(layout.root, n.raw);
    expected += file_line(n.name, n.ext, 700, stamp, printed_crc(bytes));
    checked += std::string("A:\\") + n.name + "." + n.ext + ": OK\n";
  }
  expected += count_line(static_cast<int>(std::size(names)));
  const run_result r = run({"A:\\*.*"});
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, banner);
  write_whole_file(root + "/listing.txt", r.out);
  const run_result c = run({"-c", root + "/listing.txt"});
  EXPECT_EQ(c.out, checked);
  EXPECT_EQ(c.status, 0);

  // Bytes no name may hold and a terminal would act on show as '?'.
  image = fat_crafted_floppy();
  slot = 0;
  next_cluster = 2;
  const std::string odd = add_file(layout.root, "A\x01" "B\x7F    TXT");
  const run_result shown = run({"A:\\*.*"});
  EXPECT_EQ(shown.out, header("A:\\") + file_line("A?B?", "TXT", 700, stamp, printed_crc(odd)) +
                           count_line(1));
}

}  // namespace
