// Disk images in containers made by qemu-img from a FAT image made by
// mkfs.fat and mtools: each lists exactly what the raw image lists, and
// those that cannot be read are refused saying why.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

// True when the shell finds qemu-img, the one tool that both makes and converts the containers
// here.
bool qemu_img_present() { return run_shell("command -v qemu-img") == 0; }

class Containers : public ::testing::Test {
 protected:
  // Runs before each test, so each gets its own directory and disk image, and a container left by
  // one test cannot reach another. A skip comes before the directory is made, which leaves dir
  // empty; a failed assertion here keeps the test body from running.
  void SetUp() override {
    if (!qemu_img_present() || run_shell("PATH=$PATH:/usr/sbin command -v mkfs.fat") != 0)
      GTEST_SKIP() << "no qemu-img (qemu-utils), or no dosfstools and mtools";
    dir = temp_tree_make();
    write_whole_file(dir + "/big.bin", pattern_bytes("big", 300000));
    write_whole_file(dir + "/small.txt", "small\r\n");
    // A run of one byte packs well, so the -c conversions have data they can really store
    // compressed.
    write_whole_file(dir + "/text.txt", std::string(100000, 'T'));
    // mkfs.fat -C counts in KiB, so 16384 makes a 16 MiB image. SUB puts one file below the root,
    // so a listing must also follow a directory's clusters.
    ASSERT_EQ(run_shell("cd " + shell_quoted(dir) +
                        " && PATH=$PATH:/usr/sbin mkfs.fat -C -F 16 disk.img 16384 >/dev/null"
                        " && mcopy -i disk.img big.bin small.txt ::/ && mmd -i disk.img ::/SUB"
                        " && mcopy -i disk.img text.txt ::/SUB/"),
              0);
  }
  // Called after a skipped SetUp as well, hence the check for an empty dir.
  void TearDown() override {
    if (!dir.empty()) temp_tree_remove(dir);
  }
  std::string dir;
};

struct convert_case {
  const char *name;
  // Put into the shell command unquoted, so that it splits into separate arguments.
  const char *options;  // qemu-img convert's, for the container's format
};

// The raw image's listing is the reference. Each format is made from that same image, so output,
// messages and status must not differ by a byte.
TEST_F(Containers, ListExactlyWhatTheRawImageLists) {
  const run_result raw = run_tarnix(dir, {"-m", "A:=disk.img", "A:\\*.*", "A:\\SUB\\*.*"});
  ASSERT_EQ(raw.status, 0) << raw.err;
  // Without this, two listings that both missed the files would compare equal and pass.
  ASSERT_NE(raw.out.find("BIG      BIN    300000"), std::string::npos) << raw.out;
  // The cluster sizes run from small to large: big.bin's 300000 bytes need at least 586 clusters
  // of 512 bytes, but fit well within one of 2 MiB.
  const std::vector<convert_case> cases = {
      {"dynamic VHD", "-O vpc -o subformat=dynamic"},
      {"fixed VHD", "-O vpc -o subformat=fixed"},
      {"qcow2", "-O qcow2"},
      {"qcow2, compressed", "-O qcow2 -c"},
      {"qcow2 version 2, compressed", "-O qcow2 -o compat=0.10 -c"},
      {"qcow2 of 512-byte clusters, compressed", "-O qcow2 -o cluster_size=512 -c"},
      {"qcow2 of 2 MiB clusters", "-O qcow2 -o cluster_size=2M"},
  };
  for (const convert_case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes over the same DISK.CON, whose name gives no hint of the format inside.
    ASSERT_EQ(run_shell("cd " + shell_quoted(dir) + " && qemu-img convert -f raw " + c.options +
                        " disk.img DISK.CON"),
              0);
    const run_result contained =
        run_tarnix(dir, {"-m", "A:=DISK.CON", "A:\\*.*", "A:\\SUB\\*.*"});
    EXPECT_EQ(contained.status, 0);
    EXPECT_EQ(contained.out, raw.out);
    EXPECT_EQ(contained.err, raw.err);
    // Checking the listing reads through the container too.
    write_whole_file(dir + "/list.txt", raw.out);
    const run_result checked = run_tarnix(dir, {"-m", "A:=DISK.CON", "-c", "list.txt"});
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  }
}

// A disk in a dynamic VHD or a compressed qcow2 image, and the second
// volume of a partitioned disk, list alike from a host file, from inside
// a ZIP archive and from a CD image; each listing checks through every
// route.
TEST_F(Containers, ReadAlikeWhereverTheyLie) {
  if (run_shell("command -v zip && command -v genisoimage && PATH=$PATH:/usr/sbin:/sbin "
                "command -v sfdisk") != 0)
    GTEST_SKIP() << "no zip, genisoimage or sfdisk";
  const std::string tools = "MTOOLS_SKIP_CHECK=1 PATH=$PATH:/usr/sbin:/sbin ";
  // The second partition starts at sector 6144, which is byte 6144 * 512 = 3145728, the offset
  // mcopy and mmd are given. The first partition is formatted but left empty, so reading the wrong
  // volume would show.
  ASSERT_EQ(run_shell("cd " + shell_quoted(dir) + " && " + tools +
                      "qemu-img convert -f raw -O vpc -o subformat=dynamic disk.img DISK.VHD"
                      " && qemu-img convert -f raw -O qcow2 -c disk.img DISK.QCO"
                      " && truncate -s 8M PART.IMG"
                      " && printf 'label: dos\\nstart=2048, size=4096, type=6\\n"
                      "start=6144, size=8192, type=6\\n' | sfdisk -q PART.IMG"
                      " && mkfs.fat -F 12 --offset=2048 PART.IMG 2048 >/dev/null"
                      " && mkfs.fat -F 16 -s 1 --offset=6144 PART.IMG 4096 >/dev/null"
                      " && mcopy -i PART.IMG@@3145728 big.bin small.txt ::/ && mmd -i PART.IMG@@3145728 ::/SUB"
                      " && mcopy -i PART.IMG@@3145728 text.txt ::/SUB/"
                      " && zip -q BOX.ZIP DISK.VHD DISK.QCO PART.IMG"
                      " && mkdir cd && cp DISK.VHD DISK.QCO PART.IMG cd/"
                      " && genisoimage -quiet -o CD.ISO cd"),
            0);
  const std::vector<std::string> specs = {"A:\\*.*", "A:\\SUB\\*.*"};
  // Takes args by value, so a route's mounts can be passed in and extended without changing the
  // table.
  auto listed = [&](std::vector<std::string> args, const std::string &image) {
    args.insert(args.end(), {"-m", "A:=" + image});
    args.insert(args.end(), specs.begin(), specs.end());
    return run_tarnix(dir, args);
  };
  const run_result raw = listed({}, "disk.img");
  // The second volume is formatted differently from disk.img, so it serves as its own reference.
  const run_result second = listed({}, "PART.IMG@2");
  ASSERT_EQ(second.status, 0) << second.err;
  ASSERT_NE(second.out.find("BIG      BIN    300000"), std::string::npos) << second.out;
  const struct {
    const char *image;
    const run_result &expected;
  } disks[] = {{"DISK.VHD", raw}, {"DISK.QCO", raw}, {"PART.IMG@2", second}};
  // The image name is joined to at: PART.IMG@2 in the archive becomes A:=Z:\PART.IMG@2, with the
  // volume number still last.
  const struct {
    const char *route;
    std::vector<std::string> mounts;
    const char *at;
  } routes[] = {{"host file", {}, ""},
                {"in a ZIP archive", {"-m", "Z:=BOX.ZIP"}, "Z:\\"},
                {"on a CD image", {"-m", "D:=CD.ISO"}, "D:\\"}};
  for (const auto &disk : disks) {
    for (const auto &route : routes) {
      SCOPED_TRACE(std::string(disk.image) + ", " + route.route);
      const run_result r = listed(route.mounts, route.at + std::string(disk.image));
      EXPECT_EQ(r.out, disk.expected.out);
      EXPECT_EQ(r.err, disk.expected.err);
      EXPECT_EQ(r.status, 0);
      write_whole_file(dir + "/list.txt", r.out);
      std::vector<std::string> check = route.mounts;
      // The listing holds only A: paths and says nothing of where A: came from, so the check needs
      // the route's mounts again.
      check.insert(check.end(), {"-m", std::string("A:=") + route.at + disk.image, "-c", "list.txt"});
      const run_result checked = run_tarnix(dir, check);
      EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
      EXPECT_EQ(checked.out.find("FAILED"), std::string::npos) << checked.out;
    }
  }
}

// Each case pairs the command that makes an image with the reason its refusal must give.
TEST_F(Containers, RefuseWhatTheyCannotRead) {
  // The backed image takes its size from disk.img; the other has no backing file and must be told
  // 16M.
  const std::vector<std::vector<std::string>> cases = {
      {"qemu-img create -q -f qcow2 -b disk.img -F raw DISK.CON",
       "qcow2 image with a backing file: not supported"},
      {"qemu-img create -q -f qcow2 -o extended_l2=on DISK.CON 16M",
       "qcow2 image with subclusters (extended L2 entries): not supported"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c[0]);
    ASSERT_EQ(run_shell("cd " + shell_quoted(dir) + " && rm -f DISK.CON && " + c[0]), 0);
    const run_result refused = run_tarnix(dir, {"-m", "A:=DISK.CON", "A:\\*.*"});
    // Builds what a run prints and returns when the mount is refused for this reason; the banner
    // is not part of its err and is added below.
    const run_result expected = unmounted_run("A:=DISK.CON", c[1], {"A:\\*.*"});
    EXPECT_EQ(refused.out, expected.out);
    EXPECT_EQ(refused.err, banner + expected.err);
    EXPECT_EQ(refused.status, expected.status);
  }
}

}  // namespace
