// CD-ROM images as drives, end to end: volumes made at test time with
// genisoimage and xorriso, raw rips of them built here sector by sector,
// and CUE sheets naming those, listed and checked through -m D:=IMAGE.
// What each listing must say comes from what was put into the image.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace {

const std::string stamp = "03-05-94   2:07p";
// The zone most runs list in, unlike the one the images were made in: the
// stamps must show as recorded all the same.
const char *const eastern = "EST5EDT,M3.2.0,M11.1.0";
const std::string long_bytes = pattern_bytes("long", 5000);

struct fixture_file {
  std::string path;  // in the tree the image is made from
  std::string bytes;
};
const std::vector<fixture_file> tree_files = {
    {"A.TXT", "abc"},
    {"README", "hello\n"},
    {"Long File Name.text", long_bytes},
    {"HIDDEN.DAT", "hid"},
    {"SUB/NESTED.BIN", pattern_bytes("nested", 3000)},
    {"D1/D2/D3/D4/D5/D6/D7/D8/D9/DEEP.TXT", "deep"},
};

std::string line_for(const std::string &name, const std::string &ext, const std::string &bytes,
                     const std::string &when = stamp) {
  return file_line(name, ext, bytes.size(), when, printed_crc(bytes));
}

// The root as every image lists it, with the name the long file is shown by.
std::string root_lines(const std::string &long_name, const std::string &long_ext) {
  return line_for("A", "TXT", "abc") + line_for("HIDDEN", "DAT", "hid") +
         line_for(long_name, long_ext, long_bytes) + line_for("README", "", "hello\n");
}

// The EDC of ECMA-130: CRC-32 of polynomial 0x8001801B, least significant
// bit first, from 0 and not inverted.
uint32_t cd_edc(const std::string &bytes) {
  uint32_t edc = 0;
  for (unsigned char byte : bytes) {
    edc ^= byte;
    for (int bit = 0; bit < 8; ++bit) edc = (edc >> 1) ^ ((edc & 1) != 0 ? 0xD8018001u : 0);
  }
  return edc;
}

// A raw rip of a plain image: each 2,048-byte sector with the sync, header
// (its address as minutes, seconds and frames in BCD, 150 frames in, and
// the mode) and for mode 2 the subheader before it, and its EDC after it
// (over all before it, from the subheader for mode 2) with zeros for the
// ECC; or the 2,336 bytes of mode 2 without sync and header.
std::string raw_image(const std::string &plain, int sector_size, int mode) {
  std::string raw;
  for (size_t at = 0; at + 2048 <= plain.size(); at += 2048) {
    const std::string subheader("\0\0\x08\0\0\0\x08\0", 8);
    std::string sector;
    if (sector_size == 2352) {
      const unsigned frame = static_cast<unsigned>(at / 2048 + 150);
      auto bcd = [](unsigned v) { return static_cast<char>((v / 10) << 4 | v % 10); };
      sector = std::string("\0", 1) + std::string(10, '\xFF') + std::string("\0", 1);
      sector += {bcd(frame / 4500), bcd(frame / 75 % 60), bcd(frame % 75), static_cast<char>(mode)};
    }
    if (mode == 2) sector += subheader;
    sector += plain.substr(at, 2048);
    const size_t covered_from = sector_size == 2352 && mode == 2 ? 16 : 0;
    const uint32_t edc = cd_edc(sector.substr(covered_from));
    for (int i = 0; i < 4; ++i) sector += static_cast<char>(edc >> (8 * i));
    sector.resize(static_cast<size_t>(sector_size), '\0');
    raw += sector;
  }
  return raw;
}

// The NAME and EXT a host directory shows for a file of that name beside
// the root's other identifiers: the layer's rule for host names, which a
// disc's identifiers are named by.
std::pair<std::string, std::string> host_short_name(const std::string &dir,
                                                    const std::string &identifier) {
  const std::string host = dir + "/host-names";
  for (const char *other : {"A.TXT", "HIDDEN.DAT", "README", "D1/x", "SUB/x"})
    write_whole_file(host + "/" + other, "");
  write_whole_file(host + "/" + identifier, long_bytes);
  const run_result r = run_tarnix(host, {"-m", "E:=" + host, "E:\\*.*"});
  run_shell("rm -rf " + shell_quoted(host));
  const size_t at = r.out.find(std::string(" ") + std::to_string(long_bytes.size()) + "  ");
  if (at == std::string::npos || at < 21) return {"?", "?"};
  const std::string line = r.out.substr(r.out.rfind('\n', at) + 1, 12);
  auto trimmed = [](std::string text) { return text.erase(text.find_last_not_of(' ') + 1); };
  return {trimmed(line.substr(0, 8)), trimmed(line.substr(9, 3))};
}

class Iso : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (run_shell("command -v genisoimage && command -v xorriso") != 0) return;
    dir = temp_tree_make();
    for (const fixture_file &file : tree_files) write_whole_file(dir + "/src/" + file.path, file.bytes);
    // Every file and directory recorded at one time; in EST5 it is 9:07
    // with an offset of -5 hours, which must not be applied.
    ASSERT_EQ(run_shell("cd " + shell_quoted(dir) +
                        " && find src -exec touch -d '1994-03-05 14:07:00 UTC' {} +"
                        " && for level in 1 2 3; do TZ=UTC0 genisoimage -quiet -iso-level $level"
                        " -hidden HIDDEN.DAT -o level$level.iso src || exit 1; done"
                        " && TZ=UTC0 genisoimage -quiet -J -R -hidden HIDDEN.DAT -o rock.iso src"
                        " && TZ=EST5 genisoimage -quiet -hidden HIDDEN.DAT -o eastern.iso src"
                        " && TZ=UTC0 xorriso -as mkisofs -quiet -J"
                        " -o joliet.iso src 2>/dev/null"),
              0);
    const std::string plain = read_whole_file(dir + "/level1.iso");
    write_whole_file(dir + "/MODE1.BIN", raw_image(plain, 2352, 1));
    write_whole_file(dir + "/MODE2.BIN", raw_image(plain, 2352, 2));
    write_whole_file(dir + "/FORM1.IMG", raw_image(plain, 2336, 2));
  }
  static void TearDownTestSuite() {
    if (!dir.empty()) temp_tree_remove(dir);
  }
  void SetUp() override {
    if (dir.empty()) GTEST_SKIP() << "no genisoimage and xorriso";
  }

  static std::string dir;
};

std::string Iso::dir;

// Every level, and each sector layout of a rip, lists the primary tree:
// names without their version, a long identifier by a made short name,
// the hidden file too, in the directory's own order, stamps as recorded.
TEST_F(Iso, ListsEveryLevelAndLayout) {
  struct layout_case {
    const char *image;
    std::string long_name, long_ext;
  };
  const auto [made, made_ext] = host_short_name(dir, "LONG_FILE_NAME.TEXT");
  const layout_case cases[] = {
      {"level1.iso", "LONG_FIL", "TEX"}, {"level2.iso", made, made_ext},
      {"level3.iso", made, made_ext},    {"rock.iso", "LONG_FIL", "TEX"},
      {"joliet.iso", "LONG_FIL", "TEX"}, {"MODE1.BIN", "LONG_FIL", "TEX"},
      {"MODE2.BIN", "LONG_FIL", "TEX"},  {"FORM1.IMG", "LONG_FIL", "TEX"},
  };
  for (const layout_case &c : cases) {
    SCOPED_TRACE(c.image);
    run_result r = run_on(dir, 'D', c.image, {"D:\\*.*", "d:\\sub\\*.*"}, eastern);
    EXPECT_EQ(r.out, header("D:\\") + root_lines(c.long_name, c.long_ext) +
                         header("D:\\SUB", false) +
                         line_for("NESTED", "BIN", tree_files[4].bytes) + count_line(5));
    EXPECT_EQ(r.err, banner);
    EXPECT_EQ(r.status, 0);
  }
}

// A disc's directory lists in the order of its records, never sorted
// again: A_ZZZZZZZZ.TXT is recorded after A_Y.TXT, though its made short
// name sorts before A_Y.TXT, as a host directory of the two lists them.
TEST_F(Iso, ListsInTheOrderOfTheRecords) {
  const std::string tree = dir + "/order";
  write_whole_file(tree + "/A_Y.TXT", "y");
  write_whole_file(tree + "/A_ZZZZZZZZ.TXT", "z");
  ASSERT_EQ(run_shell("cd " + shell_quoted(dir) +
                      " && touch -d '1994-03-05 14:07:00 UTC' order/*"
                      " && TZ=UTC0 genisoimage -quiet -iso-level 2 -o order.iso order"),
            0);
  const run_result host = run_tarnix(tree, {"-m", "E:=" + tree, "E:\\*.*"});
  const std::string y_line = line_for("A_Y", "TXT", "y");
  const size_t y_at = host.out.find(y_line);
  ASSERT_NE(y_at, std::string::npos) << host.out;
  // The made name's line, first on the host.
  const size_t made_at = header("E:\\").size();
  ASSERT_LT(made_at, y_at) << host.out;
  const std::string made_line = host.out.substr(made_at, y_at - made_at);
  EXPECT_EQ(made_line.substr(0, 2), "A_");
  EXPECT_EQ(made_line.substr(8), line_for("", "TXT", "z").substr(8));

  const run_result r = run_on(dir, 'D', "order.iso", {"D:\\*.*"});
  EXPECT_EQ(r.out, header("D:\\") + y_line + made_line + count_line(2));
  EXPECT_EQ(r.status, 0);
}

// The offset from GMT each record carries is not applied.
TEST_F(Iso, StampsAreTheRecordedWallClock) {
  run_result r = run_on(dir, 'D', "eastern.iso", {"D:\\A.TXT"});
  EXPECT_EQ(r.out, header("D:\\") + line_for("A", "TXT", "abc", "03-05-94   9:07a") +
                       count_line(1));
}

// Level 2 identifiers, Joliet names and Rock Ridge names may be typed, in
// any case, as long names are.
TEST_F(Iso, LongIdentifiersAndOtherTreesNamesMayBeTyped) {
  struct typed_case {
    const char *image, *typed;
    std::string name;
  };
  const std::string made = host_short_name(dir, "LONG_FILE_NAME.TEXT").first;
  const typed_case cases[] = {
      {"level2.iso", "D:\\long_file_name.text", made},
      {"rock.iso", "D:\\long file name.text", "LONG_FIL"},
      {"rock.iso", "D:\\Long File Name.text", "LONG_FIL"},
      {"joliet.iso", "D:\\LONG FILE NAME.TEXT", "LONG_FIL"},
  };
  for (const typed_case &c : cases) {
    SCOPED_TRACE(std::string(c.image) + " " + c.typed);
    run_result r = run_on(dir, 'D', c.image, {c.typed}, eastern);
    EXPECT_EQ(r.out, header("D:\\") + line_for(c.name, "TEX", long_bytes) + count_line(1));
    EXPECT_EQ(r.status, 0);
  }
}

// Joliet and Rock Ridge names beyond ASCII are found in any case, folded
// as long names are; genisoimage records the primary identifiers with an
// '_' for each byte no d-character.
TEST_F(Iso, OtherTreesNamesBeyondAsciiInAnyCase) {
  const struct {
    std::string recorded, typed, name, bytes;
  } files[] = {
      {"\xC3\xBC" "ber.txt", "\xC3\x9C" "BER.TXT", "__BER", "u\n"},       // über.txt, ÜBER.TXT
      {"\xC3\x89" "cole.txt", "\xC3\xA9" "cole.txt", "__COLE", "e\n"},    // École.txt, école.txt
      {"\xCF\x89" "mega.txt", "\xCE\xA9" "MEGA.TXT", "__MEGA", "w\n"},    // ωmega.txt, ΩMEGA.TXT
  };
  std::vector<std::string> typed;
  std::string expected;
  for (const auto &f : files) {
    write_whole_file(dir + "/beyond/src/" + f.recorded, f.bytes);
    typed.push_back("D:\\" + f.typed);
    expected += header("D:\\", expected.empty()) + line_for(f.name, "TXT", f.bytes);
  }
  ASSERT_EQ(run_shell("cd " + shell_quoted(dir + "/beyond") +
                      " && touch -d '1994-03-05 14:07:00 UTC' src/*"
                      " && TZ=UTC0 genisoimage -quiet -input-charset utf-8 -J -o joliet.iso src"
                      " && TZ=UTC0 genisoimage -quiet -input-charset utf-8 -R -o rock.iso src"),
            0);
  for (const char *image : {"beyond/joliet.iso", "beyond/rock.iso"}) {
    SCOPED_TRACE(image);
    const run_result r = run_on(dir, 'D', image, typed, eastern);
    EXPECT_EQ(r.out, expected + count_line(3));
    EXPECT_EQ(r.err, banner);
    EXPECT_EQ(r.status, 0);
  }
}

// A level 4 identifier holding a control character is no 8.3 name as
// recorded: it gets a made name, as a host name holding one does, and
// never takes the name of the file really named "A_".
TEST_F(Iso, ControlCharactersMakeNoPlainName) {
  SKIP_UNDER_WINE("a host file name with a control character");
  const std::string control = "A\x01", plain_bytes = "one\n", control_bytes = "two\n";
  write_whole_file(dir + "/control/src/A_", plain_bytes);
  write_whole_file(dir + "/control/src/" + control, control_bytes);
  ASSERT_EQ(run_shell("cd " + shell_quoted(dir + "/control") +
                      " && touch -d '1994-03-05 14:07:00 UTC' src/*"
                      " && TZ=UTC0 genisoimage -quiet -iso-level 4 -o level4.iso src 2>/dev/null"),
            0);
  const std::string made = host_short_name(dir, control).first;
  ASSERT_NE(made, "A_");
  // genisoimage records the control character's file first.
  const run_result r = run_on(dir, 'D', "control/level4.iso", {"D:\\*.*", "D:\\A_"}, eastern);
  EXPECT_EQ(r.out, header("D:\\") + line_for(made, "", control_bytes) +
                       line_for("A_", "", plain_bytes) + header("D:\\", false) +
                       line_for("A_", "", plain_bytes) + count_line(3));
  EXPECT_EQ(r.err, banner);
}

// Level 4 and untranslated identifiers may hold a ';' that is no version:
// the name keeps what follows it, and may be typed whole.
TEST_F(Iso, SemicolonsThatAreNoVersionStayInTheName) {
  const std::string bytes = "semi\n";
  write_whole_file(dir + "/semi/src/semi;colon.txt", bytes);
  ASSERT_EQ(run_shell("cd " + shell_quoted(dir + "/semi") +
                      " && touch -d '1994-03-05 14:07:00 UTC' src/*"
                      " && TZ=UTC0 genisoimage -quiet -iso-level 4 -o level4.iso src 2>/dev/null"
                      " && TZ=UTC0 genisoimage -quiet -U -o untranslated.iso src 2>/dev/null"),
            0);
  const std::string made = host_short_name(dir, "semi;colon.txt").first;
  for (const char *image : {"semi/level4.iso", "semi/untranslated.iso"}) {
    SCOPED_TRACE(image);
    run_result r = run_on(dir, 'D', image, {"D:\\*.*", "D:\\SEMI;COLON.TXT"}, eastern);
    EXPECT_EQ(r.out, header("D:\\") + line_for(made, "TXT", bytes) + header("D:\\", false) +
                         line_for(made, "TXT", bytes) + count_line(2));
    EXPECT_EQ(r.err, banner);
  }
}

// xorriso keeps directories deeper than eight levels in the primary tree.
TEST_F(Iso, DeepTrees) {
  run_result r =
      run_on(dir, 'D', "joliet.iso", {"D:\\D1\\D2\\D3\\D4\\D5\\D6\\D7\\D8\\D9\\*.*"}, eastern);
  EXPECT_EQ(r.out, header("D:\\D1\\D2\\D3\\D4\\D5\\D6\\D7\\D8\\D9") +
                       line_for("DEEP", "TXT", "deep") + count_line(1));
}

// A tree deeper than any a walk goes down: the directories past 128 levels
// are said to be too deep.
TEST_F(Iso, DirectoriesPast128LevelsAreTooDeep) {
  std::string tree = "deep/src", typed = "D:";
  for (int level = 1; level <= 130; ++level) tree += "/A";
  for (int level = 1; level <= 127; ++level) typed += "\\A";
  ASSERT_EQ(run_shell("cd " + shell_quoted(dir) + " && mkdir -p " + tree +
                      " && xorriso -as mkisofs -quiet -o deep/deep.iso deep/src 2>/dev/null"),
            0);
  run_result r = run_on(dir, 'D', "deep/deep.iso", {"-s", typed + "\\*.*"}, eastern);
  EXPECT_EQ(r.out, header(typed) + header(typed + "\\A", false) + count_line(0));
  EXPECT_EQ(r.err, banner + "tarnix: " + typed +
                       "\\A\\A: not read as a directory: more than 128 directories deep\n");
  EXPECT_EQ(r.status, 1);
}

// genisoimage without Rock Ridge leaves a directory past eight levels out
// and records an empty one in its place, whose ".." names itself: a walk
// lists it as the empty directory it is.
TEST_F(Iso, TooDeepStandInIsAnEmptyDirectory) {
  run_result r = run_on(dir, 'D', "level1.iso", {"-s", "D:\\D1\\D2\\D3\\D4\\*.*"}, eastern);
  EXPECT_EQ(r.out, header("D:\\D1\\D2\\D3\\D4") + header("D:\\D1\\D2\\D3\\D4\\D5", false) +
                       header("D:\\D1\\D2\\D3\\D4\\D5\\D6", false) +
                       header("D:\\D1\\D2\\D3\\D4\\D5\\D6\\D7", false) + count_line(0));
  EXPECT_EQ(r.err, banner);
  EXPECT_EQ(r.status, 0);
}

// CUE sheets: the first data track's file, in the sheet's directory, in
// its mode; audio tracks before and after it passed over.
TEST_F(Iso, CueSheetsOfSeveralTracks) {
  const std::string plain = read_whole_file(dir + "/level1.iso");
  // Two seconds of audio, then the data track, in one file.
  const std::string audio(150 * 2352, '\x11');
  write_whole_file(dir + "/cue/MIXED.BIN", audio + raw_image(plain, 2352, 1) + audio);
  write_whole_file(dir + "/cue/MIXED.CUE",
                   "REM a data track between audio tracks\r\n"
                   "FILE \"D:\\RIPS\\MIXED.BIN\" BINARY\r\n"
                   "  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
                   "  TRACK 02 MODE1/2352\r\n    INDEX 00 00:01:00\r\n    INDEX 01 00:02:00\r\n"
                   "  TRACK 03 AUDIO\r\n    INDEX 01 00:04:00\r\n");
  write_whole_file(dir + "/cue/AUDIO.WAV", "RIFF");
  write_whole_file(dir + "/cue/DATA.ISO", plain);
  write_whole_file(dir + "/cue/SPLIT.CUE",
                   "FILE \"AUDIO.WAV\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                   "FILE \"DATA.ISO\" BINARY\n  TRACK 02 MODE1/2048\n    INDEX 01 00:00:00\n");
  for (const char *sheet : {"cue/MIXED.CUE", "cue/SPLIT.CUE"}) {
    SCOPED_TRACE(sheet);
    run_result r = run_on(dir, 'D', sheet, {"D:\\*.*"}, eastern);
    EXPECT_EQ(r.out, header("D:\\") + root_lines("LONG_FIL", "TEX") + count_line(4));
    EXPECT_EQ(r.err, banner);
  }
}

// A FILE that is a symbolic link is taken when, followed to its end, it
// is a file in the sheet's own directory, and refused when it leads out of
// it, however the sheet itself is reached.
TEST_F(Iso, ACueSheetsLinkIsTakenOnlyWithinItsDirectory) {
  SKIP_UNDER_WINE("the links are the host's");
  const std::string links = dir + "/links";
  write_whole_file(links + "/DATA.ISO", read_whole_file(dir + "/level1.iso"));
  const struct {
    const char *name, *target;
    bool taken;
  } cases[] = {
      {"IN.ISO", "DATA.ISO", true},
      {"CHAIN.ISO", "IN.ISO", true},
      {"ROUND.ISO", "../links/DATA.ISO", true},
      {"OUT.ISO", "../level1.iso", false},
      {"ABS.ISO", "/etc/passwd", false},
      {"DEEPER.ISO", "sub/DATA.ISO", false},
  };
  write_whole_file(links + "/sub/DATA.ISO", read_whole_file(dir + "/level1.iso"));
  ASSERT_EQ(symlink("links", (dir + "/via").c_str()), 0);
  for (const auto &c : cases) {
    ASSERT_EQ(symlink(c.target, (links + "/" + c.name).c_str()), 0);
    write_whole_file(links + "/" + c.name + ".CUE",
                     std::string("FILE \"") + c.name + "\" BINARY\n TRACK 01 MODE1/2048\n"
                     "  INDEX 01 00:00:00\n");
  }
  for (const auto &c : cases) {
    for (const char *through : {"links/", "via/"}) {
      const std::string sheet = std::string(through) + c.name + ".CUE";
      SCOPED_TRACE(sheet);
      const run_result r = run_on(dir, 'D', sheet, {"D:\\*.*"}, eastern);
      if (c.taken) {
        EXPECT_EQ(r.out, header("D:\\") + root_lines("LONG_FIL", "TEX") + count_line(4));
        EXPECT_EQ(r.err, banner);
        continue;
      }
      const run_result expected = unmounted_run(
          "D:=" + sheet,
          std::string("CUE sheet's file \"") + c.name + "\" is a link out of the sheet's directory",
          {"D:\\*.*"});
      EXPECT_EQ(r.out, expected.out);
      EXPECT_EQ(r.err, banner + expected.err);
    }
  }
}

// What is no ISO 9660 volume, a sheet that cannot be read, or a volume
// whose root directory cannot be, is refused at mount saying what was
// found, and its drive lists nothing.
TEST_F(Iso, RefusesWhatIsNoVolume) {
  std::string high_sierra(40 * 2048, '\0');
  high_sierra.replace(16 * 2048 + 9, 5, "CDROM");
  write_whole_file(dir + "/bad/HSG.ISO", high_sierra);
  std::string no_primary = read_whole_file(dir + "/level1.iso");
  no_primary[16 * 2048] = 3;  // the primary descriptor made a partition's
  write_whole_file(dir + "/bad/NOPVD.ISO", no_primary);
  std::string root_past = read_whole_file(dir + "/level1.iso");
  // The root record's block, both byte orders: 100,000, past the image.
  root_past.replace(16 * 2048 + 156 + 2, 8, std::string("\xA0\x86\x01\0\0\x01\x86\xA0", 8));
  write_whole_file(dir + "/bad/ROOTPAST.ISO", root_past);
  // A raw rip whose root directory's sector fails its EDC, and one whose
  // root sector has lost its sync, which the source gives no words for.
  const std::string plain = read_whole_file(dir + "/level1.iso");
  size_t root_block = 0;  // the root record's block, little end first
  for (int i = 3; i >= 0; --i)
    root_block = root_block << 8 | static_cast<unsigned char>(plain[16 * 2048 + 156 + 2 + i]);
  std::string root_damaged = read_whole_file(dir + "/MODE1.BIN");
  root_damaged[root_block * 2352 + 16 + 100] ^= 0x40;
  write_whole_file(dir + "/bad/ROOTEDC.BIN", root_damaged);
  std::string root_unsynced = read_whole_file(dir + "/MODE1.BIN");
  root_unsynced[root_block * 2352 + 1] = 0;
  write_whole_file(dir + "/bad/ROOTSYNC.BIN", root_unsynced);
  const std::string root_edc = "ISO 9660 root directory cannot be read: damaged CD sector " +
                               std::to_string(root_block) + " (its EDC does not match)";
  write_whole_file(dir + "/bad/AUDIO.BIN", std::string(40 * 2352, '\x22'));
  write_whole_file(dir + "/bad/ODD.CUE", "FILE \"A.BIN\" BINARY\n  TRACK 01 MODE1/2352\n"
                                         "    INDEX 01 00:00:00\nTRACK\t02 MODE3/9\n");
  write_whole_file(dir + "/bad/LOST.CUE",
                   "FILE \"../level1.iso\" BINARY\n TRACK 01 MODE1/2048\n  INDEX 01 00:00:00\n");
  write_whole_file(dir + "/bad/NODATA.CUE", "FILE \"A.BIN\" BINARY\n TRACK 01 AUDIO\n"
                                            "  INDEX 01 00:00:00\n");
  std::string remarks;
  while (remarks.size() < 70000) remarks += "REM a remark\n";
  write_whole_file(dir + "/bad/LONG.CUE", "FILE \"level1.iso\" BINARY\n TRACK 01 MODE1/2048\n"
                                          "  INDEX 01 00:00:00\n" + remarks);
  write_whole_file(dir + "/bad/LONG.BAT", "REM a batch file\r\n@ECHO OFF\r\n" + remarks);
  struct refused_case {
    const char *image, *why;
  };
  const refused_case cases[] = {
      {"bad/HSG.ISO", "not an ISO 9660 volume (a High Sierra volume)"},
      {"bad/NOPVD.ISO", "not an ISO 9660 volume (no primary volume descriptor)"},
      {"bad/ROOTPAST.ISO", "not an ISO 9660 volume (root directory past the end of the image)"},
      {"bad/ROOTEDC.BIN", root_edc.c_str()},
      {"bad/ROOTSYNC.BIN", "ISO 9660 root directory cannot be read"},
      {"bad/AUDIO.BIN", "not a FAT volume"},
      {"bad/ODD.CUE", "CUE sheet line 4: unknown track mode"},
      // Only the last component of a FILE counts: the sheet's own directory.
      {"bad/LOST.CUE", "CUE sheet's file \"level1.iso\" cannot be read"},
      {"bad/NODATA.CUE", "CUE sheet: no data track"},
      // Too long to be read, a sheet by its first lines; other text is not.
      {"bad/LONG.CUE", "CUE sheet of more than 65536 bytes"},
      {"bad/LONG.BAT", "not a FAT volume"},
  };
  for (const refused_case &c : cases) {
    SCOPED_TRACE(c.image);
    run_result r = run_on(dir, 'D', c.image, {"D:\\*.*"}, eastern);
    const run_result expected = unmounted_run(std::string("D:=") + c.image, c.why, {"D:\\*.*"});
    EXPECT_EQ(r.out, expected.out);
    EXPECT_EQ(r.err, banner + expected.err);
    EXPECT_EQ(r.status, expected.status);
  }
}

// A file whose extent runs past a cut image gets "error reading file"
// and the value of the bytes read; the listing goes on.
TEST_F(Iso, CutImageReadsWhatItHolds) {
  const std::string plain = read_whole_file(dir + "/level1.iso");
  // The long file's data, found by its bytes, cut 1,000 bytes in.
  const size_t at = plain.find(long_bytes);
  ASSERT_NE(at, std::string::npos);
  write_whole_file(dir + "/CUT.ISO", plain.substr(0, at + 1000));
  run_result r = run_on(dir, 'D', "CUT.ISO", {"D:\\LONG_FIL.TEX"}, eastern);
  EXPECT_NE(r.out.find("LONG_FIL TEX      5000"), std::string::npos);
  EXPECT_NE(r.err.find("error reading file"), std::string::npos);
  EXPECT_NE(r.out.find(printed_crc(long_bytes.substr(0, 1000))), std::string::npos);
}

// One byte changed in a raw rip's sector: the file that holds it is read
// up to that sector, whose EDC disagrees, and gets "error reading file"
// with the value of the bytes before it; a check says which sector.
TEST_F(Iso, ASectorThatDisagreesWithItsEdcIsAReadError) {
  const std::string plain = read_whole_file(dir + "/level1.iso");
  const size_t file_at = plain.find(long_bytes);
  ASSERT_NE(file_at, std::string::npos);
  const size_t bad = file_at / 2048 + 1;  // the long file's second sector
  write_whole_file(dir + "/good.lst", header("D:\\") + root_lines("LONG_FIL", "TEX") +
                                          count_line(4));
  const struct {
    const char *image;
    size_t sector_size, data_at;
  } cases[] = {{"MODE1.BIN", 2352, 16}, {"MODE2.BIN", 2352, 24}, {"FORM1.IMG", 2336, 8}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.image);
    std::string raw = read_whole_file(dir + "/" + c.image);
    const size_t at = bad * c.sector_size + c.data_at + 1000;
    raw[at] = static_cast<char>(raw[at] ^ 0x40);
    write_whole_file(dir + "/bad/DAMAGED.BIN", raw);
    const run_result listed = run_on(dir, 'D', "bad/DAMAGED.BIN", {"D:\\*.*"}, eastern);
    EXPECT_EQ(listed.out, header("D:\\") + line_for("A", "TXT", "abc") +
                              line_for("HIDDEN", "DAT", "hid") +
                              file_line("LONG_FIL", "TEX", long_bytes.size(), stamp,
                                        printed_crc(long_bytes.substr(0, 2048))) +
                              line_for("README", "", "hello\n") + count_line(4));
    EXPECT_EQ(listed.err, banner + "tarnix: error reading file D:\\LONG_FIL.TEX\n" +
                              "tarnix: D:\\LONG_FIL.TEX: damaged CD sector " + std::to_string(bad) +
                              " (its EDC does not match)\n");
    const run_result checked = run_on(dir, 'D', "bad/DAMAGED.BIN", {"-c", "good.lst"}, eastern);
    EXPECT_EQ(checked.out, "D:\\A.TXT: OK\nD:\\HIDDEN.DAT: OK\n"
                           "D:\\LONG_FIL.TEX: FAILED open or read\nD:\\README: OK\n");
    EXPECT_EQ(checked.err, banner + "tarnix: D:\\LONG_FIL.TEX: damaged CD sector " +
                               std::to_string(bad) + " (its EDC does not match)\n" +
                               "tarnix: WARNING: 1 listed file(s) could not be read\n");
    EXPECT_EQ(checked.status, 1);
  }
}

// A disc that carries a partition table in its system area, as hybrid
// images do, whose partitions hold no FAT volume, is still the disc; and
// IMAGE@1 of a disc, which numbers FAT volumes, is refused as before.
TEST_F(Iso, PartitionTablesInTheSystemAreaLeaveTheDisc) {
  const run_result plain = run_on(dir, 'D', "rock.iso", {"D:\\*.*"}, eastern);
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::string disc = read_whole_file(dir + "/rock.iso");
  // One primary entry of each table kind: FAT16 at sector 64, where the
  // volume descriptors lie (no FAT boot sector there); and a GPT's
  // protective entry whose header names no partitions.
  auto with_table = [&](unsigned char type) {
    std::string image = disc;
    image[446 + 4] = static_cast<char>(type);
    image.replace(446 + 8, 4, std::string("\x40\0\0\0", 4));
    image.replace(446 + 12, 4, std::string("\x10\0\0\0", 4));
    image[510] = 0x55;
    image[511] = static_cast<char>(0xAA);
    return image;
  };
  for (unsigned char type : {0x06, 0xEE}) {
    SCOPED_TRACE(type);
    write_whole_file(dir + "/hybrid.iso", with_table(type));
    const run_result r = run_on(dir, 'D', "hybrid.iso", {"D:\\*.*"}, eastern);
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(r.status, 0) << r.err;
  }
  const run_result numbered = run_on(dir, 'D', "rock.iso@1", {"D:\\*.*"}, eastern);
  const run_result expected = unmounted_run("D:=rock.iso@1", "not a FAT volume", {"D:\\*.*"});
  EXPECT_EQ(numbered.out, expected.out);
  EXPECT_EQ(numbered.err, banner + expected.err);
  EXPECT_EQ(numbered.status, expected.status);
}

// A listing made of a disc checks clean on it.
TEST_F(Iso, ChecksClean) {
  run_result listed = run_on(dir, 'D', "rock.iso", {"D:\\*.*", "D:\\SUB\\*.*"}, eastern);
  write_whole_file(dir + "/rock.lst", listed.out);
  run_result checked = run_on(dir, 'D', "rock.iso", {"-c", dir + "/rock.lst"}, eastern);
  EXPECT_EQ(checked.out, "D:\\A.TXT: OK\nD:\\HIDDEN.DAT: OK\nD:\\LONG_FIL.TEX: OK\n"
                         "D:\\README: OK\nD:\\SUB\\NESTED.BIN: OK\n");
  EXPECT_EQ(checked.status, 0);
}

// A file past 4 GiB is recorded at level 3 as several extents, each
// record's size 32 bits: it lists as one file, its size their sum, its
// value over all of them in order. The file is sparse (a pattern at each
// end, zeros between) and so is the image, so the fixture costs little disk.
TEST_F(Iso, FileOfSeveralExtentsListsWhole) {
  const std::string big = dir + "/big";
  const uint64_t size = (uint64_t{4} << 30) + 9000;
  ASSERT_EQ(run_shell("mkdir -p " + shell_quoted(big + "/src") + " && cd " + shell_quoted(big) +
                      " && python3 -c \"f = open('src/HUGE.BIN', 'wb'); f.write(b'head' * 1000);"
                      " f.seek(" + std::to_string(size - 4000) + "); f.write(b'tail' * 1000)\""
                      " && touch -d '1994-03-05 14:07:00 UTC' src/HUGE.BIN"
                      " && TZ=UTC0 xorriso -as mkisofs -quiet -iso-level 3 src 2>/dev/null"
                      " | cp --sparse=always /dev/stdin HUGE.ISO"),
            0);
  // The image really holds two records for the file (libcdio reads it).
  std::string records;
  ASSERT_EQ(run_shell("iso-info -l " + shell_quoted(big + "/HUGE.ISO") + " | grep -c HUGE.BIN",
                      &records),
            0);
  EXPECT_EQ(records, "2\n");
  // The value from zlib's CRC-32, less its final complement.
  std::string value;
  ASSERT_EQ(run_shell("python3 -c \"import zlib\nc = 0\nf = open('" + big +
                          "/src/HUGE.BIN', 'rb')\nwhile b := f.read(1 << 24): c = zlib.crc32(b, c)\n"
                          "print('%04X   %04X' % (c >> 16 ^ 0xFFFF, c & 0xFFFF ^ 0xFFFF), end='')\"",
                      &value),
            0);
  run_result r = run_on(dir, 'D', big + "/HUGE.ISO", {"D:\\*.*"});
  const std::string listing = header("D:\\") + file_line("HUGE", "BIN", size, stamp, value) +
                              count_line(1);
  EXPECT_EQ(r.out, listing);
  EXPECT_EQ(r.err, banner);
  write_whole_file(big + "/HUGE.LST", r.out);
  run_result checked = run_on(dir, 'D', big + "/HUGE.ISO", {"-c", big + "/HUGE.LST"}, eastern);
  EXPECT_EQ(checked.out, "D:\\HUGE.BIN: OK\n");
  EXPECT_EQ(checked.status, 0);
  run_shell("rm -rf " + shell_quoted(big));
}

}  // namespace

namespace {

// A rip read as a file on another drive, through that drive's own reading.
TEST_F(Iso, RipOnAnotherDrive) {
  run_result r = run_on(dir, 'E', dir, {"-m", "D:=E:\\MODE2.BIN", "D:\\SUB\\*.*"});
  EXPECT_EQ(r.out, header("D:\\SUB") + line_for("NESTED", "BIN", tree_files[4].bytes) +
                       count_line(1));
  EXPECT_EQ(r.err, banner);
}

}  // namespace
