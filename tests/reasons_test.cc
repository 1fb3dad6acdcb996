// Damage inside an image or archive, told in its own words: in a listing
// as a second line after "error reading file", and in a check as the
// reason of the line that fails. A failing disk's "Input/output error" is
// the host's alone.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fat_images.h"
#include "test_support.h"
#include "zip_fixtures.h"

namespace {

// A file a listing names, in the order it lists them, and why it cannot
// be read: empty for a sound one.
struct listed_file {
  std::string path;
  std::string reason;
};

// Lists pattern with mounts, then checks that listing with them: each
// damaged file is an "error reading file" with its reason after it, and in
// the check FAILED with the same reason; every other file is OK.
void expect_reasons(const std::string &dir, const std::vector<std::string> &mounts,
                    const std::string &pattern, const std::vector<listed_file> &files) {
  std::vector<std::string> args = mounts;
  args.push_back(pattern);
  const run_result listed = run_tarnix(dir, args);
  std::string listed_err = banner, checked_out, checked_err = banner;
  int damaged = 0;
  for (const listed_file &f : files) {
    checked_out += f.path + (f.reason.empty() ? ": OK\n" : ": FAILED open or read\n");
    if (f.reason.empty()) continue;
    ++damaged;
    listed_err += "tarnix: error reading file " + f.path + "\ntarnix: " + f.path + ": " + f.reason + "\n";
    checked_err += "tarnix: " + f.path + ": " + f.reason + "\n";
  }
  checked_err += "tarnix: WARNING: " + std::to_string(damaged) + " listed file(s) could not be read\n";
  EXPECT_EQ(listed.err, listed_err);
  const std::string count = count_line(static_cast<int>(files.size()));
  ASSERT_GE(listed.out.size(), count.size());
  EXPECT_EQ(listed.out.substr(listed.out.size() - count.size()), count) << listed.out;

  write_whole_file(dir + "/made.lst", listed.out);
  args = mounts;
  args.insert(args.end(), {"-c", "made.lst"});
  const run_result checked = run_tarnix(dir, args);
  EXPECT_EQ(checked.out, checked_out);
  EXPECT_EQ(checked.err, checked_err);
  EXPECT_EQ(checked.status, 1);
}

class Reasons : public TreeTest {};

// Each way a file's cluster chain breaks, and an image cut inside a file,
// on one hand-made floppy (clusters of 1 KiB, 354 of them): every damaged
// file is 3,000 bytes, three clusters, whose chain breaks after the first.
TEST_F(Reasons, FatChainsAndACutImage) {
  std::string image = fat_crafted_floppy();
  const fat_layout layout = fat_layout_of(image, 0, 12);
  const struct {
    const char *raw;
    uint32_t first, next;  // the first cluster, and what its entry holds
    const char *reason;    // after "cluster chain of NAME "
  } chains[] = {
      {"FREE    BIN", 10, 0, "runs into a free cluster"},
      {"BAD     BIN", 20, 0xFF7, "runs into a cluster marked bad"},
      {"RESERVEDBIN", 30, 0xFF2, "runs into a reserved cluster"},
      {"PAST    BIN", 40, 0xF00, "runs past the volume's last cluster"},
      {"SHORT   BIN", 50, 0xFFF, "ends before the file does"},
      {"LOOP    BIN", 60, 60, "comes back on itself"},
  };
  std::vector<listed_file> files;
  size_t slot = 0;
  for (const auto &c : chains) {
    fat_crafted_entry(&image, layout.root, slot++, c.raw, 0x20, c.first, 3000);
    fat_set_link(&image, layout, c.first, c.next);
    std::string name(c.raw, 8);
    name.erase(name.find_last_not_of(' ') + 1);
    name += ".BIN";
    files.push_back({"A:\\" + name, "cluster chain of " + name + " " + c.reason});
  }
  fat_crafted_entry(&image, layout.root, slot++, "GOOD    BIN", 0x20, 70, 3000);
  fat_crafted_entry(&image, layout.root, slot++, "CUT     BIN", 0x20, 350, 3000);
  for (uint32_t cluster : {70u, 71u, 350u, 351u}) fat_set_link(&image, layout, cluster, cluster + 1);
  for (uint32_t cluster : {72u, 352u}) fat_set_link(&image, layout, cluster, 0xFFF);
  files.push_back({"A:\\GOOD.BIN", ""});
  files.push_back({"A:\\CUT.BIN", "image ends inside the file"});
  write_whole_file(root + "/FLOPPY.IMG", image.substr(0, fat_cluster_at(layout, 351) + 100));
  expect_reasons(root, {"-m", "A:=FLOPPY.IMG"}, "A:\\*.*", files);
}

// ZIP entries whose data is damaged, ends early or disagrees with its
// stored CRC-32, each method's in its own words.
TEST_F(Reasons, ZipEntries) {
  const std::string text = pattern_bytes("text", 20000);
  zip_fixture_entry crc{"CRC.TXT", text, 8};
  crc.bad_crc = true;
  // Block type 3, which no Deflate stream has.
  zip_fixture_entry deflate{"DEFLATE.TXT", text, 8};
  deflate.packed = zip_deflate(text);
  deflate.packed[0] = 0x07;
  // The first block's magic number changed.
  zip_fixture_entry bzip2{"BZIP2.TXT", text, 12};
  bzip2.packed = zip_bzip2(text);
  bzip2.packed[4] = static_cast<char>(bzip2.packed[4] ^ 0x01);
  zip_fixture_entry stored{"CUT.TXT", text, 0};
  zip_fixture_entry good{"GOOD.TXT", text, 8};
  // tarnix.exe reads no bzip2 (its build has no libbz2): there the entry
  // would be a method not supported, no damage.
  std::vector<zip_fixture_entry> entries = {crc, deflate, good, stored};
  if (!testing_windows()) entries.insert(entries.begin(), bzip2);
  std::string archive = zip_build(entries);
  // The last entry's size, in both its headers, 10,000 bytes more than its
  // data holds.
  const size_t local = archive.rfind(std::string("PK\3\4", 4), archive.find(std::string("PK\1\2", 4)));
  const size_t central = archive.rfind(std::string("PK\1\2", 4));
  for (const size_t field : {local + 22, central + 24}) archive.replace(field, 4, little_endian(30000, 4));
  char expected_crc[64];
  const uint32_t value = ~crc32_bitwise(text);
  snprintf(expected_crc, sizeof expected_crc, "stored CRC-32 is %08X, the data gives %08X", value + 1,
           value);
  write_whole_file(root + "/DAMAGED.ZIP", archive);
  std::vector<listed_file> files = {{"Z:\\CRC.TXT", expected_crc},
                                    {"Z:\\CUT.TXT", "stored data ends before the file's stated size"},
                                    {"Z:\\DEFLATE.TXT", "damaged Deflate data"},
                                    {"Z:\\GOOD.TXT", ""}};
  if (!testing_windows()) files.insert(files.begin(), {"Z:\\BZIP2.TXT", "damaged bzip2 data"});
  expect_reasons(root, {"-m", "Z:=DAMAGED.ZIP"}, "Z:\\*.*", files);

  // An empty file said to be deflated with no data at all: not even the
  // last block every Deflate stream ends with.
  std::string empty = zip_build({{"EMPTY.TXT", "", 0}});
  empty[8] = 8;
  empty[empty.find(std::string("PK\1\2", 4)) + 10] = 8;
  write_whole_file(root + "/EMPTY.ZIP", empty);
  expect_reasons(root, {"-m", "Z:=EMPTY.ZIP"}, "Z:\\*.*", {{"Z:\\EMPTY.TXT", "damaged Deflate data"}});
}

// Big-endian numbers of a container's header and tables.
uint64_t big_endian_at(const std::string &bytes, size_t at, int size) {
  uint64_t value = 0;
  for (int i = 0; i < size; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// A file on a FAT disk, in a qcow2 image whose compressed cluster of it is
// damaged and in a dynamic VHD whose block of it lies past the VHD's end;
// on a CD image cut inside it. Each fault is the innermost one's, told
// through the volume above it.
TEST_F(Reasons, ContainersAndDiscs) {
  if (run_shell("command -v qemu-img && command -v genisoimage && PATH=$PATH:/usr/sbin "
                "command -v mkfs.fat && command -v mcopy") != 0)
    GTEST_SKIP() << "no qemu-img, genisoimage, dosfstools or mtools";
  // Text that compresses, after a filler that puts it in the disk's second
  // VHD block (of 2 MiB).
  std::string text;
  while (text.size() < 300000) text += "A file of text on a damaged disk. ";
  write_whole_file(root + "/text.txt", text);
  write_whole_file(root + "/filler.bin", std::string(2200000, 'F'));
  ASSERT_EQ(run_shell("cd " + shell_quoted(root) +
                      " && PATH=$PATH:/usr/sbin mkfs.fat -C -F 16 disk.img 16384 >/dev/null"
                      " && MTOOLS_SKIP_CHECK=1 mcopy -i disk.img filler.bin text.txt ::/"
                      " && qemu-img convert -f raw -O qcow2 -c disk.img DISK.QCO"
                      " && qemu-img convert -f raw -O vpc -o subformat=dynamic disk.img DISK.VHD"
                      " && mkdir cd && cp text.txt cd/ && genisoimage -quiet -o CD.ISO cd"),
            0);
  const size_t text_at = read_whole_file(root + "/disk.img").find(text.substr(0, 4096));
  ASSERT_NE(text_at, std::string::npos);
  const uint64_t middle = text_at + text.size() / 2;

  // The qcow2 L2 entry of the cluster that holds the text's middle: its
  // offset in the low 62 - (cluster_bits - 8) bits.
  std::string qcow2 = read_whole_file(root + "/DISK.QCO");
  const auto cluster_bits = static_cast<int>(big_endian_at(qcow2, 20, 4));
  const uint64_t l1 = big_endian_at(qcow2, 40, 8);
  const uint64_t entries = (uint64_t{1} << cluster_bits) / 8;
  const uint64_t cluster = middle >> cluster_bits;
  const uint64_t l2 = big_endian_at(qcow2, l1 + 8 * (cluster / entries), 8) & 0x00FFFFFFFFFFFE00;
  const uint64_t entry = big_endian_at(qcow2, l2 + 8 * (cluster % entries), 8);
  ASSERT_NE(entry & (uint64_t{1} << 62), 0u) << "the cluster is compressed";
  const uint64_t packed = entry & ((uint64_t{1} << (62 - (cluster_bits - 8))) - 1);
  qcow2.replace(packed, 4, "\xFF\xFF\xFF\xFF");  // block type 3
  write_whole_file(root + "/DISK.QCO", qcow2);

  // The VHD's block allocation table (at the dynamic header's offset 16)
  // sends the text's block past the end.
  std::string vhd = read_whole_file(root + "/DISK.VHD");
  const uint64_t table = big_endian_at(vhd, 512 + 16, 8);
  const auto block_size = big_endian_at(vhd, 512 + 32, 4);
  vhd.replace(table + 4 * (middle / block_size), 4, std::string("\x00\xF0\x00\x00", 4));
  write_whole_file(root + "/DISK.VHD", vhd);

  const std::string disc = read_whole_file(root + "/CD.ISO");
  write_whole_file(root + "/CUT.ISO", disc.substr(0, disc.find(text.substr(0, 4096)) + 100000));

  const struct {
    const char *mount, *path, *reason;
  } cases[] = {
      {"A:=DISK.QCO", "A:\\TEXT.TXT", "damaged compressed cluster"},
      {"A:=DISK.VHD", "A:\\TEXT.TXT", "block past the end of the image"},
      {"D:=CUT.ISO", "D:\\TEXT.TXT", "extent past the end of the disc"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mount);
    expect_reasons(root, {"-m", c.mount}, c.path, {{c.path, c.reason}});
  }
}

// A ZIP archive on a floppy whose chain breaks inside the archive: what
// is read through it gives the floppy's reason, the innermost fault, and
// not that the archive is no directory or could not be read.
TEST_F(Reasons, AFileThatHoldsADrive) {
  std::string image = fat_crafted_floppy();
  const fat_layout layout = fat_layout_of(image, 0, 12);
  const zip_fixture_entry text{"TEXT.TXT", pattern_bytes("inner", 8000), 0};
  const std::string archive = zip_build({text});
  fat_crafted_entry(&image, layout.root, 0, "INNER   ZIP", 0x20, 100,
                    static_cast<uint32_t>(archive.size()));
  const uint32_t clusters = static_cast<uint32_t>((archive.size() + 1023) / 1024);
  for (uint32_t c = 100; c < 100 + clusters; ++c)
    fat_set_link(&image, layout, c, c + 1 < 100 + clusters ? c + 1 : 0xFFF);
  image.replace(fat_cluster_at(layout, 100), archive.size(), archive);
  write_whole_file(root + "/FLOPPY.IMG", image);
  const run_result good = run_tarnix(root, {"-m", "A:=FLOPPY.IMG", "A:\\INNER.ZIP\\*.*"});
  ASSERT_EQ(good.err, banner);
  write_whole_file(root + "/made.lst", good.out);

  fat_set_link(&image, layout, 103, 0);
  write_whole_file(root + "/FLOPPY.IMG", image);
  const std::string reason = "cluster chain of INNER.ZIP runs into a free cluster\n";
  const run_result checked = run_tarnix(root, {"-m", "A:=FLOPPY.IMG", "-c", "made.lst"});
  EXPECT_EQ(checked.out, "A:\\INNER.ZIP\\TEXT.TXT: FAILED open or read\n");
  EXPECT_EQ(checked.err, banner + "tarnix: A:\\INNER.ZIP\\TEXT.TXT: " + reason +
                             "tarnix: WARNING: 1 listed file(s) could not be read\n");
  const run_result mounted =
      run_tarnix(root, {"-m", "A:=FLOPPY.IMG", "-m", "B:=A:\\INNER.ZIP", "B:\\*.*"});
  EXPECT_EQ(mounted.err, banner + "tarnix: -m B:=A:\\INNER.ZIP: " + reason +
                             "tarnix: B:\\*.*: drive B: could not be mounted: " + reason);
}

// Directories read only in part list what was read, and say why after
// it, with -s too: a FAT32 root whose chain of 512-byte clusters goes on
// past FAT's limit of 65,536 entries, and a CD subdirectory with a record
// too short to be one.
TEST_F(Reasons, DirectoriesReadInPart) {
  std::string image = fat_crafted_long_root(4100);
  const uint64_t root_at = fat_crafted_long_root_at;
  // Deleted entries between, which a listing passes over.
  for (uint64_t at = root_at; at < image.size(); at += 32) image[at] = static_cast<char>(0xE5);
  fat_crafted_entry(&image, root_at, 0, "FIRST   TXT", 0x20, 0, 0);
  fat_crafted_entry(&image, root_at, 65535, "LAST    TXT", 0x20, 0, 0);
  fat_crafted_entry(&image, root_at, 65536, "PAST    TXT", 0x20, 0, 0);
  write_whole_file(root + "/BIG.IMG", image);
  const std::string stamp = "03-05-94   2:07p", empty = printed_crc("");
  run_result r = run_tarnix(root, {"-m", "A:=BIG.IMG", "-s", "A:\\*.*"});
  EXPECT_EQ(r.out, header("A:\\") + file_line("FIRST", "TXT", 0, stamp, empty) +
                       file_line("LAST", "TXT", 0, stamp, empty) + count_line(2));
  EXPECT_EQ(r.err, banner + "tarnix: damaged directory A:\\: more than 65536 entries\n");
  EXPECT_EQ(r.status, 1) << "a directory read only in part is a failure of the run";

  if (run_shell("command -v genisoimage") != 0) GTEST_SKIP() << "no genisoimage";
  for (const char *name : {"A.TXT", "B.TXT", "C.TXT"}) write_whole_file(root + "/cd/SUB/" + name, name);
  ASSERT_EQ(run_shell("cd " + shell_quoted(root) + " && genisoimage -quiet -o CD.ISO cd"), 0);
  std::string disc = read_whole_file(root + "/CD.ISO");
  const size_t identifier = disc.find("B.TXT;1");
  ASSERT_NE(identifier, std::string::npos);
  disc[identifier - 33] = 20;  // a record's length, shorter than its fixed part
  write_whole_file(root + "/CD.ISO", disc);
  r = run_tarnix(root, {"-m", "D:=CD.ISO", "-s", "D:\\*.*"});
  EXPECT_NE(r.out.find("\nA        TXT"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\nB        TXT"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, banner + "tarnix: damaged directory D:\\SUB: damaged directory record\n");
  EXPECT_EQ(r.status, 1) << "a directory read only in part is a failure of the run";

  // SUB's records copied to a last sector of their own, which SUB's record
  // in the root names with two sectors' length: the second lies past the
  // disc's end. Numbers of a record are both little- and big-endian.
  ASSERT_EQ(run_shell("cd " + shell_quoted(root) + " && genisoimage -quiet -o CD.ISO cd"), 0);
  disc = read_whole_file(root + "/CD.ISO");
  auto both = [](uint32_t value) {
    const std::string little = little_endian(value, 4);
    return little + std::string(little.rbegin(), little.rend());
  };
  const uint64_t root_block = static_cast<unsigned char>(disc[16 * 2048 + 158]) |
                              static_cast<unsigned char>(disc[16 * 2048 + 159]) << 8;
  const size_t sub_record = disc.find("\3SUB", root_block * 2048) - 32;
  const auto sub_block = static_cast<uint32_t>(big_endian_at(disc, sub_record + 6, 4));
  const auto last = static_cast<uint32_t>(disc.size() / 2048);
  disc += disc.substr(uint64_t{sub_block} * 2048, 2048);
  disc.replace(sub_record + 2, 8, both(last));
  disc.replace(sub_record + 10, 8, both(4096));
  write_whole_file(root + "/CD.ISO", disc);
  r = run_tarnix(root, {"-m", "D:=CD.ISO", "-s", "D:\\*.*"});
  EXPECT_NE(r.out.find("\nC        TXT"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, banner + "tarnix: damaged directory D:\\SUB: directory past the end of the disc\n");
  EXPECT_EQ(r.status, 1) << "a directory read only in part is a failure of the run";
}


// A FAT directory whose chain breaks, or whose clusters or fixed root the
// image holds only in part: what was read is listed, then why the rest was
// not; a check of the whole directory's listing fails the file that was
// lost, and the file of the subdirectory that was lost, for the same
// reason. On the hand-made floppy, SUB fills its first cluster (KEPT.TXT
// among deleted entries, no end entry) and holds LOST.TXT and GONE, a
// subdirectory at cluster 20 that holds INNER.TXT, in its second; the root
// holds KEPT.TXT in its first sector, LOST.TXT in its second.
TEST_F(Reasons, FatDirectoriesCutShort) {
  const std::string pristine = fat_crafted_floppy();
  const fat_layout layout = fat_layout_of(pristine, 0, 12);
  // The image with SUB at first and first + 1, and its listing.
  auto made = [&](uint32_t first) {
    std::string image = pristine;
    fat_crafted_entry(&image, layout.root, 0, "SUB        ", 0x10, first, 0);
    const uint64_t at = fat_cluster_at(layout, first);
    for (uint64_t slot = at; slot < at + layout.cluster_bytes; slot += 32) image[slot] = '\xE5';
    fat_crafted_entry(&image, at, 0, ".          ", 0x10, first, 0);
    fat_crafted_entry(&image, at, 1, "..         ", 0x10, 0, 0);
    fat_crafted_entry(&image, at, 7, "KEPT    TXT", 0x20, 0, 0);
    fat_crafted_entry(&image, at, 32, "LOST    TXT", 0x20, 0, 0);
    fat_crafted_entry(&image, at, 33, "GONE       ", 0x10, 20, 0);
    fat_set_link(&image, layout, first, first + 1);
    fat_set_link(&image, layout, first + 1, 0xFFF);
    const uint64_t gone = fat_cluster_at(layout, 20);
    fat_crafted_entry(&image, gone, 0, ".          ", 0x10, 20, 0);
    fat_crafted_entry(&image, gone, 1, "..         ", 0x10, first, 0);
    fat_crafted_entry(&image, gone, 2, "INNER   TXT", 0x20, 0, 0);
    fat_set_link(&image, layout, 20, 0xFFF);
    return image;
  };
  const std::string stamp = "03-05-94   2:07p", empty = printed_crc("");
  const std::string kept = file_line("KEPT", "TXT", 0, stamp, empty);
  const struct {
    const char *reason;
    uint32_t first, link;  // SUB's first cluster, and what its entry holds
    uint64_t cut;          // where the image ends, or 0 for nowhere
  } cases[] = {
      {"directory's cluster chain runs into a free cluster", 10, 0, 0},
      {"directory's cluster chain runs into a cluster marked bad", 10, 0xFF7, 0},
      {"directory's cluster chain runs into a reserved cluster", 10, 0xFF2, 0},
      {"directory's cluster chain runs past the volume's last cluster", 10, 0xF00, 0},
      {"directory's cluster chain comes back on itself", 10, 10, 0},
      {"image ends inside the directory", 352, 353, fat_cluster_at(layout, 353)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.reason);
    std::string image = made(c.first);
    write_whole_file(root + "/FLOPPY.IMG", image);
    run_result r = run_tarnix(root, {"-m", "A:=FLOPPY.IMG", "-s", "A:\\*.*"});
    ASSERT_EQ(r.err, banner);
    write_whole_file(root + "/made.lst", r.out);

    fat_set_link(&image, layout, c.first, c.link);
    if (c.cut != 0) image.resize(c.cut);
    write_whole_file(root + "/FLOPPY.IMG", image);
    r = run_tarnix(root, {"-m", "A:=FLOPPY.IMG", "-s", "A:\\*.*"});
    EXPECT_EQ(r.out, header("A:\\") + header("A:\\SUB", false) + kept + count_line(1));
    EXPECT_EQ(r.err, banner + "tarnix: damaged directory A:\\SUB: " + c.reason + "\n");
    EXPECT_EQ(r.status, 1);
    r = run_tarnix(root, {"-m", "A:=FLOPPY.IMG", "-c", "made.lst"});
    EXPECT_EQ(r.out,
              "A:\\SUB\\KEPT.TXT: OK\nA:\\SUB\\LOST.TXT: FAILED open or read\n"
              "A:\\SUB\\GONE\\INNER.TXT: FAILED open or read\n");
    const std::string why = std::string(": not found in damaged directory: ") + c.reason + "\n";
    EXPECT_EQ(r.err, banner + "tarnix: A:\\SUB\\LOST.TXT" + why + "tarnix: A:\\SUB\\GONE\\INNER.TXT" +
                         why + "tarnix: WARNING: 2 listed file(s) could not be read\n");
    EXPECT_EQ(r.status, 1);
  }

  // The fixed root, cut after its first sector.
  std::string image = pristine;
  for (uint64_t slot = 0; slot < 16; ++slot) image[layout.root + slot * 32] = '\xE5';
  fat_crafted_entry(&image, layout.root, 3, "KEPT    TXT", 0x20, 0, 0);
  fat_crafted_entry(&image, layout.root, 16, "LOST    TXT", 0x20, 0, 0);
  write_whole_file(root + "/FLOPPY.IMG", image);
  run_result r = run_tarnix(root, {"-m", "A:=FLOPPY.IMG", "A:\\*.*"});
  ASSERT_EQ(r.err, banner);
  write_whole_file(root + "/made.lst", r.out);
  write_whole_file(root + "/FLOPPY.IMG", image.substr(0, layout.root + 512));
  r = run_tarnix(root, {"-m", "A:=FLOPPY.IMG", "A:\\*.*"});
  EXPECT_EQ(r.out, header("A:\\") + kept + count_line(1));
  EXPECT_EQ(r.err, banner + "tarnix: damaged directory A:\\: image ends inside the directory\n");
  EXPECT_EQ(r.status, 1);
  r = run_tarnix(root, {"-m", "A:=FLOPPY.IMG", "-c", "made.lst"});
  EXPECT_EQ(r.out, "A:\\KEPT.TXT: OK\nA:\\LOST.TXT: FAILED open or read\n");
  EXPECT_EQ(r.err, banner +
                       "tarnix: A:\\LOST.TXT: not found in damaged directory: image ends inside "
                       "the directory\ntarnix: WARNING: 1 listed file(s) could not be read\n");
}

}  // namespace

namespace {

// With -a, a damaged file is told once, as a listing tells it: that it
// could not be read is no sign that it holds a directory.
TEST_F(Reasons, ADamagedFileUnderArchivesAsDirectories) {
  zip_fixture_entry crc{"CRC.TXT", pattern_bytes("text", 20000), 8};
  crc.bad_crc = true;
  write_whole_file(root + "/DAMAGED.ZIP", zip_build({crc}));
  const uint32_t value = ~crc32_bitwise(crc.bytes);
  char reason[64];
  snprintf(reason, sizeof reason, "stored CRC-32 is %08X, the data gives %08X", value + 1, value);
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"-a", "DAMAGED.ZIP\\*.*"}, {"-a", "-s", "DAMAGED.ZIP\\*.*"}}) {
    const run_result r = run_tarnix(root, args);
    EXPECT_EQ(r.err, banner + "tarnix: error reading file DAMAGED.ZIP\\CRC.TXT\ntarnix: DAMAGED.ZIP\\CRC.TXT: " +
                         reason + "\n")
        << args[1];
    EXPECT_EQ(r.status, 1);
  }
}

}  // namespace

namespace {

// A listing saved with its messages (2>&1) checks under --strict as the
// listing alone does: each damaged file's reason after its "error reading
// file" and the hints are messages, not improperly formatted lines.
TEST_F(Reasons, MessagesSavedWithAListing) {
  zip_fixture_entry crc{"CRC.TXT", pattern_bytes("text", 20000), 8};
  crc.bad_crc = true;
  write_whole_file(root + "/DAMAGED.ZIP", zip_build({crc, {"GOOD.TXT", "good", 8}}));
  const run_result listed = run_tarnix(root, {"-m", "Z:=DAMAGED.ZIP", "Z:", "Z:\\*.*", "-x"});
  ASSERT_NE(listed.err.find("names a directory"), std::string::npos) << listed.err;
  ASSERT_NE(listed.err.find("is taken as a file specification"), std::string::npos) << listed.err;
  write_whole_file(root + "/made.lst", listed.err + listed.out);
  const run_result checked = run_tarnix(root, {"-m", "Z:=DAMAGED.ZIP", "--strict", "-c", "made.lst"});
  EXPECT_EQ(checked.out, "Z:\\CRC.TXT: FAILED open or read\nZ:\\GOOD.TXT: OK\n");
  EXPECT_EQ(checked.err.find("improperly formatted"), std::string::npos) << checked.err;
  EXPECT_EQ(checked.status, 1);
  // A line of that form anywhere else is no reason of a file.
  write_whole_file(root + "/moved.lst", "tarnix: Z:\\CRC.TXT: damaged Deflate data\n" + listed.out);
  const run_result moved = run_tarnix(root, {"-m", "Z:=DAMAGED.ZIP", "--strict", "-c", "moved.lst"});
  EXPECT_NE(moved.err.find("moved.lst:1: improperly formatted line"), std::string::npos) << moved.err;
}

}  // namespace
