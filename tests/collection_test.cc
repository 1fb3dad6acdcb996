// A whole collection in one command (-a): a host tree holding an archive,
// a floppy image, a partitioned disk and a CD image that holds an archive
// holding a floppy, made by zip, mkfs.fat, mtools, sfdisk and genisoimage.
// Every file at every depth is listed with the value of the bytes put in
// it, a check of that listing passes, and a damaged byte fails just the
// file it is in and the image that holds it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Every file and image is dated this, in UTC, as each tool is run.
constexpr char stamp_text[] = "199403051407";  // touch -t
constexpr char stamp_shown[] = "03-05-94   2:07p";

const char tools[] = "export PATH=$PATH:/usr/sbin:/sbin TZ=UTC0 MTOOLS_NO_VFAT=1; ";

class Collection : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (run_shell(std::string(tools) +
                  "command -v zip mkfs.fat mcopy mmd sfdisk genisoimage >/dev/null") != 0)
      return;
    root = temp_tree_make();
    const std::string build = root + "/build";
    // What goes into the images, each file its own bytes.
    const std::vector<std::pair<std::string, std::string>> sources = {
        {"doom/DOOM/DOOM.EXE", pattern_bytes("doom.exe", 3000)},
        {"doom/DOOM/DOOM.WAD", pattern_bytes("doom.wad", 70000)},
        {"disk1/F.TXT", "floppy one\r\n"},
        {"disk1/G.TXT", pattern_bytes("g.txt", 5000)},
        {"hard/H.TXT", pattern_bytes("h.txt", 20000)},
        {"flop/P.TXT", "inside the floppy inside the archive on the disc\r\n"},
        {"coll/README.TXT", "the collection\r\n"},
    };
    for (const auto &[path, bytes] : sources) write_whole_file(build + "/" + path, bytes);
    const std::string made =
        std::string(tools) + "cd " + shell_quoted(build) + " && find . -exec touch -t " +
        stamp_text + " {} + && mkdir -p coll/GAMES coll/DISKS cds/UTILS" +
        " && (cd doom && zip -qrX ../coll/GAMES/DOOM.ZIP DOOM)" +
        " && mkfs.fat -C coll/DISKS/DISK1.IMG 1440 >/dev/null" +
        " && mcopy -m -i coll/DISKS/DISK1.IMG disk1/F.TXT ::/ && mmd -i coll/DISKS/DISK1.IMG ::/SUB" +
        " && mcopy -m -i coll/DISKS/DISK1.IMG disk1/G.TXT ::/SUB/" +
        // A disk of one FAT16 partition at sector 2048.
        " && truncate -s 12M coll/DISKS/HARD.IMG && echo '2048,,6' | sfdisk -q coll/DISKS/HARD.IMG" +
        " && mkfs.fat -F 16 --offset=2048 coll/DISKS/HARD.IMG 10240 >/dev/null 2>&1" +
        " && mcopy -m -i coll/DISKS/HARD.IMG@@1M hard/H.TXT ::/" +
        " && mkfs.fat -C flop.img 720 >/dev/null && mcopy -m -i flop.img flop/P.TXT ::/" +
        " && cp flop.img FLOP.IMG && touch -t " + stamp_text + " FLOP.IMG" +
        " && zip -qX cds/UTILS/PK.ZIP FLOP.IMG && touch -t " + stamp_text + " cds/UTILS/PK.ZIP" +
        " && mkdir -p coll/CDS && genisoimage -quiet -o coll/CDS/SHARE.ISO cds" +
        " && find coll -exec touch -t " + stamp_text + " {} +";
    if (run_shell(made) != 0) {
      ADD_FAILURE() << "the collection could not be made";
      return;
    }
    collection = build + "/coll";
  }
  static void TearDownTestSuite() {
    if (!root.empty()) temp_tree_remove(root);
  }
  void SetUp() override {
    if (collection.empty()) GTEST_SKIP() << "no zip, dosfstools, mtools, sfdisk or genisoimage";
  }

  // A file's line, its bytes read from the host file at path.
  static std::string line_from(const std::string &name, const std::string &ext,
                               const std::string &bytes) {
    return file_line(name, ext, bytes.size(), stamp_shown, printed_crc(bytes));
  }
  static std::string host(const std::string &path) {
    return read_whole_file(collection + "/" + path);
  }
  static std::string source(const std::string &path) {
    return read_whole_file(root + "/build/" + path);
  }
  static run_result run(const std::vector<std::string> &args) {
    std::vector<std::string> all = {"-m", "C:=" + collection};
    all.insert(all.end(), args.begin(), args.end());
    return run_tarnix(root, all);
  }

  static std::string root, collection;
};

std::string Collection::root, Collection::collection;

// Each directory's files, then its subdirectories and the files media
// read, in DOS name order, each walked in turn.
TEST_F(Collection, OneCommandListsEveryFileAtEveryDepth) {
  const std::string flop = source("flop.img"), pk = read_whole_file(root + "/build/cds/UTILS/PK.ZIP");
  const std::string expected =
      header("C:\\") + line_from("README", "TXT", host("README.TXT")) +
      header("C:\\CDS", false) + line_from("SHARE", "ISO", host("CDS/SHARE.ISO")) +
      header("C:\\CDS\\SHARE.ISO", false) + header("C:\\CDS\\SHARE.ISO\\UTILS", false) +
      line_from("PK", "ZIP", pk) + header("C:\\CDS\\SHARE.ISO\\UTILS\\PK.ZIP", false) +
      line_from("FLOP", "IMG", flop) +
      header("C:\\CDS\\SHARE.ISO\\UTILS\\PK.ZIP\\FLOP.IMG", false) +
      line_from("P", "TXT", source("flop/P.TXT")) + header("C:\\DISKS", false) +
      line_from("DISK1", "IMG", host("DISKS/DISK1.IMG")) +
      line_from("HARD", "IMG", host("DISKS/HARD.IMG")) + header("C:\\DISKS\\DISK1.IMG", false) +
      line_from("F", "TXT", source("disk1/F.TXT")) + header("C:\\DISKS\\DISK1.IMG\\SUB", false) +
      line_from("G", "TXT", source("disk1/G.TXT")) + header("C:\\DISKS\\HARD.IMG", false) +
      line_from("H", "TXT", source("hard/H.TXT")) + header("C:\\GAMES", false) +
      line_from("DOOM", "ZIP", host("GAMES/DOOM.ZIP")) + header("C:\\GAMES\\DOOM.ZIP", false) +
      header("C:\\GAMES\\DOOM.ZIP\\DOOM", false) +
      line_from("DOOM", "EXE", source("doom/DOOM/DOOM.EXE")) +
      line_from("DOOM", "WAD", source("doom/DOOM/DOOM.WAD")) + count_line(13);
  const run_result listed = run({"-a", "-s", "C:\\*.*"});
  EXPECT_EQ(listed.out, expected);
  EXPECT_EQ(listed.err, banner);
  EXPECT_EQ(listed.status, 0);

  // Without -a, the same tree as before: the images are files alone.
  const run_result plain = run({"-s", "C:\\*.*"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.out.find("DOOM.ZIP\\"), std::string::npos);
  EXPECT_NE(plain.out.find(line_from("DOOM", "ZIP", host("GAMES/DOOM.ZIP"))), std::string::npos);

  // Files the pattern leaves out are still walked into when media read
  // them, as subdirectories are.
  const run_result texts = run({"-a", "-s", "C:\\*.TXT"});
  EXPECT_EQ(texts.out,
            header("C:\\") + line_from("README", "TXT", host("README.TXT")) +
                header("C:\\CDS", false) + header("C:\\CDS\\SHARE.ISO", false) +
                header("C:\\CDS\\SHARE.ISO\\UTILS", false) +
                header("C:\\CDS\\SHARE.ISO\\UTILS\\PK.ZIP", false) +
                header("C:\\CDS\\SHARE.ISO\\UTILS\\PK.ZIP\\FLOP.IMG", false) +
                line_from("P", "TXT", source("flop/P.TXT")) + header("C:\\DISKS", false) +
                header("C:\\DISKS\\DISK1.IMG", false) +
                line_from("F", "TXT", source("disk1/F.TXT")) +
                header("C:\\DISKS\\DISK1.IMG\\SUB", false) +
                line_from("G", "TXT", source("disk1/G.TXT")) + header("C:\\DISKS\\HARD.IMG", false) +
                line_from("H", "TXT", source("hard/H.TXT")) + header("C:\\GAMES", false) +
                header("C:\\GAMES\\DOOM.ZIP", false) + header("C:\\GAMES\\DOOM.ZIP\\DOOM", false) +
                count_line(5));
  EXPECT_EQ(texts.err, banner);
}

// A path whose directories pass through an archive or image goes into it,
// with or without -a, and ".." straight after one leads back out.
TEST_F(Collection, PathsGoThroughArchivesAndImages) {
  const std::string exe = line_from("DOOM", "EXE", source("doom/DOOM/DOOM.EXE"));
  const struct {
    const char *path;
    std::string out;
    int count;
  } cases[] = {
      {"C:\\GAMES\\DOOM.ZIP\\DOOM\\*.EXE", header("C:\\GAMES\\DOOM.ZIP\\DOOM") + exe, 1},
      {"C:\\GAMES\\doom.zip\\doom\\doom.exe", header("C:\\GAMES\\DOOM.ZIP\\DOOM") + exe, 1},
      {"C:\\GAMES\\DOOM.ZIP\\..\\DOOM.ZIP\\DOOM\\*.EXE",
       header("C:\\GAMES\\DOOM.ZIP\\..\\DOOM.ZIP\\DOOM") + exe, 1},
      {"C:\\CDS\\SHARE.ISO\\UTILS\\PK.ZIP\\FLOP.IMG\\P.TXT",
       header("C:\\CDS\\SHARE.ISO\\UTILS\\PK.ZIP\\FLOP.IMG") +
           line_from("P", "TXT", source("flop/P.TXT")),
       1},
      // A file no medium reads names no directory, as before.
      {"C:\\README.TXT\\*.*", header("C:\\README.TXT"), 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    const run_result r = run({c.path});
    EXPECT_EQ(r.out, c.out + count_line(c.count));
    EXPECT_EQ(r.err, banner);
    EXPECT_EQ(r.status, 0);
  }
  // A drive -m gives from a file on another drive goes the same way.
  const run_result drive =
      run({"-m", "A:=C:\\CDS\\SHARE.ISO\\UTILS\\PK.ZIP\\FLOP.IMG", "A:\\*.*"});
  EXPECT_EQ(drive.out,
            header("A:\\") + line_from("P", "TXT", source("flop/P.TXT")) + count_line(1));
  EXPECT_EQ(drive.err, banner);
  EXPECT_EQ(drive.status, 0);
}

// A check of the whole listing opens every archive and image on each
// line's way; one damaged byte in a file on a floppy fails that file and
// the floppy, and nothing else.
TEST_F(Collection, CheckOpensEachContainerOnItsWay) {
  const std::string listing = root + "/coll.lst";
  const run_result listed = run_tarnix(root, {"-m", "C:=" + collection, "-a", "-s", "C:\\*.*"},
                                       "UTC0", listing.c_str());
  ASSERT_EQ(listed.status, 0) << listed.err;
  const run_result checked = run({"-c", listing});
  EXPECT_EQ(checked.err, banner);
  EXPECT_EQ(checked.status, 0);
  EXPECT_EQ(checked.out.find("FAILED"), std::string::npos) << checked.out;
  EXPECT_NE(checked.out.find("C:\\CDS\\SHARE.ISO\\UTILS\\PK.ZIP\\FLOP.IMG\\P.TXT: OK\n"),
            std::string::npos)
      << checked.out;

  // The floppy's copy of F.TXT changed by one byte, in a copy of the tree.
  const std::string copy = root + "/damaged";
  ASSERT_EQ(run_shell("cp -a " + shell_quoted(collection) + " " + shell_quoted(copy)), 0);
  std::string image = read_whole_file(copy + "/DISKS/DISK1.IMG");
  const size_t at = image.find("floppy one");
  ASSERT_NE(at, std::string::npos);
  image[at] = 'F';
  write_whole_file(copy + "/DISKS/DISK1.IMG", image);
  ASSERT_EQ(run_shell("touch -t " + std::string(stamp_text) + " " +
                      shell_quoted(copy + "/DISKS/DISK1.IMG")),
            0);
  const run_result damaged = run_tarnix(root, {"-m", "C:=" + copy, "-c", listing});
  std::string failed;
  for (size_t from = 0, end; (end = damaged.out.find('\n', from)) != std::string::npos;
       from = end + 1) {
    const std::string line = damaged.out.substr(from, end - from);
    if (line.find(": OK") == std::string::npos) failed += line + "\n";
  }
  EXPECT_EQ(failed, "C:\\DISKS\\DISK1.IMG: FAILED\nC:\\DISKS\\DISK1.IMG\\F.TXT: FAILED\n");
  EXPECT_EQ(damaged.status, 1);
  temp_tree_remove(copy);
}

// An entry of an archive that cannot be read fails for the reason its
// read gives, as when the archive is a drive of its own, never for what a
// walk on the way met before it.
TEST_F(Collection, DamagedEntryFailsForWhatItsReadSays) {
  const std::string copy = root + "/bad-entry";
  ASSERT_EQ(run_shell("mkdir -p " + shell_quoted(copy) + " && cp " +
                      shell_quoted(collection + "/GAMES/DOOM.ZIP") + " " + shell_quoted(copy)),
            0);
  std::string archive = read_whole_file(copy + "/DOOM.ZIP");
  const size_t name = archive.find("DOOM/DOOM.WAD");
  ASSERT_NE(name, std::string::npos);
  archive[name + 13 + 200] ^= 0x55;  // inside the packed data
  write_whole_file(copy + "/DOOM.ZIP", archive);
  const std::string line = line_from("DOOM", "WAD", source("doom/DOOM/DOOM.WAD"));
  write_whole_file(root + "/through.lst", header("C:\\DOOM.ZIP\\DOOM") + line + count_line(1));
  write_whole_file(root + "/own.lst", header("Z:\\DOOM") + line + count_line(1));
  const run_result through = run_tarnix(root, {"-m", "C:=" + copy, "-c", "through.lst"});
  const run_result own = run_tarnix(root, {"-m", "Z:=" + copy + "/DOOM.ZIP", "-c", "own.lst"});
  EXPECT_EQ(own.out, "Z:\\DOOM\\DOOM.WAD: FAILED open or read\n");
  EXPECT_EQ(through.out, "C:\\DOOM.ZIP\\DOOM\\DOOM.WAD: FAILED open or read\n");
  const std::string warning = "tarnix: WARNING: 1 listed file(s) could not be read\n";
  // The archive's words, not a failing disk's, whichever way it is reached.
  const std::string reason = "stored CRC-32 is D12FC402, the data gives AF165845\n";
  EXPECT_EQ(own.err, banner + "tarnix: Z:\\DOOM\\DOOM.WAD: " + reason + warning);
  EXPECT_EQ(through.err, banner + "tarnix: C:\\DOOM.ZIP\\DOOM\\DOOM.WAD: " + reason + warning);
  EXPECT_EQ(through.status, 1);
  temp_tree_remove(copy);
}

// What is not entered, and says why: a damaged archive, a sheet whose
// file is gone, and an archive nested past the limit; the walk goes on with
// the rest. A batch file or a note that begins as a sheet may is no sheet,
// and nothing is said of it.
TEST_F(Collection, ArchivesThatCannotBeEnteredAreSaidSo) {
  const std::string dir = root + "/odd";
  // A chain of archives nine deep, each holding the next.
  std::string script = std::string(tools) + "mkdir -p " + shell_quoted(dir) + " && cd " +
                       shell_quoted(dir) + " && echo deep > X.TXT && touch -t " + stamp_text +
                       " X.TXT && zip -qX L1.ZIP X.TXT";
  for (int level = 2; level <= 10; ++level)
    script += " && touch -t " + std::string(stamp_text) + " L" + std::to_string(level - 1) +
              ".ZIP && zip -qX L" + std::to_string(level) + ".ZIP L" + std::to_string(level - 1) +
              ".ZIP";
  script += " && mkdir top && mv L10.ZIP top/ && cp " +
            shell_quoted(collection + "/GAMES/DOOM.ZIP") +
            " top/BAD.ZIP && printf 'REM run it\\r\\n@ECHO OFF\\r\\n' > top/RUN.BAT"
            " && printf 'TITLE notes\\r\\nTRACK 1 is the best\\r\\n' > top/NOTES.TXT"
            " && printf 'FILE \"GONE.BIN\" BINARY\\r\\nTRACK 01 MODE1/2352\\r\\n"
            "INDEX 01 00:00:00\\r\\n' > top/GONE.CUE";
  ASSERT_EQ(run_shell(script), 0);
  std::string bad = read_whole_file(dir + "/top/BAD.ZIP");
  const size_t end = bad.rfind("PK\x05\x06");
  ASSERT_NE(end, std::string::npos);
  bad[end + 16] = '\xff';  // the central directory's offset, past the end
  write_whole_file(dir + "/top/BAD.ZIP", bad);
  const run_result r = run_tarnix(dir, {"-m", "E:=" + dir + "/top", "-a", "-s", "E:\\*.*"});
  // What is not entered is missing from the listing.
  EXPECT_EQ(r.status, 1);
  // Eight archives deep, the most volumes are read through: the ninth is
  // told, not entered.
  std::string deepest = "E:\\L10.ZIP";
  for (int level = 9; level >= 3; --level) deepest += "\\L" + std::to_string(level) + ".ZIP";
  EXPECT_EQ(r.err, banner + "tarnix: E:\\BAD.ZIP: not read as a directory: "
                            "damaged archive (central directory)\n"
                            "tarnix: E:\\GONE.CUE: not read as a directory: CUE sheet's file "
                            "\"GONE.BIN\" cannot be read\n"
                            "tarnix: " + deepest +
                       "\\L2.ZIP: not read as a directory: inside too many archives and images\n");
  // The archives it could enter are each listed, down to the limit.
  EXPECT_NE(r.out.find(header(deepest, false)), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(header(deepest + "\\L2.ZIP", false)), std::string::npos);
}

}  // namespace
