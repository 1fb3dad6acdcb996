// Names people can read, end to end: -l puts each file's own name after
// the line of a name made for it, on a host tree, a FAT volume with long
// names, a ZIP archive and a disc with Joliet and Rock Ridge names, and
// the listing it writes checks back, --strict included; and a ZIP's
// entries made on DOS show their code page names as a floppy's do.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fat_images.h"
#include "test_support.h"
#include "zip_fixtures.h"

namespace {

const time_t when = utc_time(1994, 3, 5, 14, 7);
const std::string stamp = "03-05-94   2:07p";

// The short name made for a host name: the first two characters given,
// the high half of the host name's check value in hex, ~1 and the
// extension given.
std::string made_for(const std::string &first_two, const std::string &host,
                     const std::string &ext) {
  char digits[8];
  snprintf(digits, sizeof digits, "%04X", crc32_bitwise(host) >> 16);
  return first_two + digits + "~1" + (ext.empty() ? "" : "." + ext);
}

// The line of a file listed as NAME.EXT holding bytes, with long after it
// when not empty.
std::string line_as(const std::string &dos, const std::string &bytes,
                    const std::string &long_name = "") {
  const size_t dot = dos.find('.');
  std::string line =
      file_line(dos.substr(0, dot), dot == std::string::npos ? "" : dos.substr(dot + 1),
                bytes.size(), stamp, printed_crc(bytes));
  if (!long_name.empty()) line.insert(line.size() - 1, "  " + long_name);
  return line;
}

// What -c says of each path given: OK.
std::string all_ok(const std::vector<std::string> &paths) {
  std::string said;
  for (const std::string &path : paths) said += path + ": OK\n";
  return said;
}

class LongNames : public TreeTest {
 protected:
  // Saves listing as LONG.LST beside the tree and checks it with -c, and
  // with -c --strict, each with the arguments before given: every path OK.
  void expect_checks(const std::string &listing, const std::vector<std::string> &before,
                     const std::vector<std::string> &paths) {
    write_whole_file(root + "/LONG.LST", listing);
    for (const bool strict : {false, true}) {
      SCOPED_TRACE(strict ? "--strict" : "plain");
      std::vector<std::string> args = before;
      args.push_back("-c");
      if (strict) args.push_back("--strict");
      args.push_back("LONG.LST");
      const run_result r = run_tarnix(root, args);
      EXPECT_EQ(r.out, all_ok(paths));
      EXPECT_EQ(r.err, banner);
      EXPECT_EQ(r.status, 0);
    }
  }
};

// A host tree: made names get the host's name after them, names that are
// 8.3 in any case nothing; a subdirectory's lines too, with -s.
TEST_F(LongNames, HostTreeListsAndChecksBack) {
  const std::string game = "Game save 2000.sav", umlaut = "\xC3\x84rger mit \xC3\x96l.txt";
  const std::string folder = "Long folder", inner = "inner file.txt";
  write_file(root + "/TREE/" + game, "game", when);
  write_file(root + "/TREE/" + umlaut, "umlaut", when);
  write_file(root + "/TREE/readme.txt", "readme", when);
  write_file(root + "/TREE/NOTES", "notes", when);
  write_file(root + "/TREE/" + folder + "/" + inner, "inner", when);
  const std::string tree = dos_root + "\\TREE", sub = tree + "\\" + made_for("LO", folder, "");
  const std::string game_dos = made_name(game), umlaut_dos = made_for("_R", umlaut, "TXT"),
                    inner_dos = made_name(inner);
  std::vector<std::pair<std::string, std::string>> top = {
      {game_dos, line_as(game_dos, "game", game)},
      {"NOTES", line_as("NOTES", "notes")},
      {"README.TXT", line_as("README.TXT", "readme")},
      {umlaut_dos, line_as(umlaut_dos, "umlaut", umlaut)},
  };
  std::sort(top.begin(), top.end());
  std::string expected = header(tree);
  std::vector<std::string> paths;
  for (const auto &[dos, line] : top) {
    expected += line;
    paths.push_back(tree + "\\" + dos);
  }
  expected += header(sub, false) + line_as(inner_dos, "inner", inner) + count_line(5);
  paths.push_back(sub + "\\" + inner_dos);

  const run_result r = run_tarnix(root, {"-l", "-s", tree + "\\*.*"});
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, banner);
  EXPECT_EQ(r.status, 0);
  expect_checks(r.out, {}, paths);

  // -l is for listing only.
  const run_result both = run_tarnix(root, {"-l", "-c", "LONG.LST"});
  EXPECT_EQ(both.out, "");
  EXPECT_EQ(both.err, banner + "tarnix: -l and -c cannot be given together\n");
  EXPECT_EQ(both.status, 2);
}

// A FAT volume's stored long names, as mtools writes them; a name stored
// as 8.3 gets nothing, whatever case its long name has.
TEST_F(LongNames, FatLongNamesListAndCheckBack) {
  if (!fat_tools_present()) GTEST_SKIP() << "no mkfs.fat and mtools";
  const fat_image image{&fat_image_kinds[0], root + "/LONG.IMG"};
  ASSERT_EQ(fat_image_make(image, "LONGNAMES"), 0);
  ASSERT_EQ(fat_image_put_files(image, "",
                                {{"Long File Name.txt", "long", when},
                                 {"readme.txt", "readme", when},
                                 {"PLAIN.TXT", "plain", when}}),
            0);
  const run_result r = run_tarnix(root, {"-l", "-m", "A:=LONG.IMG", "A:\\*.*"});
  // In the volume's own order.
  EXPECT_EQ(r.out, header("A:\\") + line_as("LONGFI~1.TXT", "long", "Long File Name.txt") +
                       line_as("README.TXT", "readme") + line_as("PLAIN.TXT", "plain") +
                       count_line(3));
  EXPECT_EQ(r.err, banner);
  expect_checks(r.out, {"-m", "A:=LONG.IMG"},
                {"A:\\LONGFI~1.TXT", "A:\\README.TXT", "A:\\PLAIN.TXT"});
}

// A disc's Joliet name, and its Rock Ridge one where it has both, after the
// primary identifier genisoimage records ('_' for each byte no
// d-character, cut to 8.3).
TEST_F(LongNames, DiscNamesListAndCheckBack) {
  if (run_shell("command -v genisoimage") != 0) GTEST_SKIP() << "no genisoimage";
  write_whole_file(root + "/src/Long file name.txt", "long");
  write_whole_file(root + "/src/README.TXT", "readme");
  ASSERT_EQ(run_shell("cd " + shell_quoted(root) +
                      " && touch -d '1994-03-05 14:07:00 UTC' src/*"
                      " && TZ=UTC0 genisoimage -quiet -J -o JOLIET.ISO src"
                      " && TZ=UTC0 genisoimage -quiet -J -R -o ROCK.ISO src"),
            0);
  for (const char *disc : {"JOLIET.ISO", "ROCK.ISO"}) {
    SCOPED_TRACE(disc);
    const std::string mount = std::string("D:=") + disc;
    const run_result r = run_tarnix(root, {"-l", "-m", mount, "D:\\*.*"});
    EXPECT_EQ(r.out, header("D:\\") + line_as("LONG_FIL.TXT", "long", "Long file name.txt") +
                         line_as("README.TXT", "readme") + count_line(2));
    EXPECT_EQ(r.err, banner);
    expect_checks(r.out, {"-m", mount}, {"D:\\LONG_FIL.TXT", "D:\\README.TXT"});
  }
}

// Entries made on DOS without the UTF-8 flag name their files in the DOS
// code page: an 8.3 name of such bytes is shown as stored, as a floppy's
// is, a directory's too, and the first of two alike but for case keeps it.
// The same bytes from another host, or flagged UTF-8, are no DOS name:
// they get made names, and -l shows what they hold. ASCII names made on
// DOS are named as before.
TEST_F(LongNames, ZipCodePageNamesShowAsStored) {
  const std::string arger = "\x8ERGER.TXT";  // ÄRGER.TXT in CP437
  zip_fixture_entry unix_made{"\x99L.TXT", "unix"}, flagged{"\x8E" "PFEL.TXT", "flagged"};
  unix_made.made_by = 0x0314;
  flagged.flags = 0x0800;
  const std::vector<zip_fixture_entry> entries = {
      {arger, "arger"},
      {"\x8Erger.txt", "lower"},
      {"\x8E" "PFEL/M\x9ALL.TXT", "inside"},
      {"Long name.txt", "long"},
      {"PLAIN.TXT", "plain"},
      unix_made,
      flagged,
  };
  write_whole_file(root + "/CP.ZIP", zip_build(entries));
  std::string said;
  ASSERT_EQ(run_shell("unzip -tq " + shell_quoted(root + "/CP.ZIP"), &said), 0) << said;

  const std::string lower_dos = made_for("_R", "\x8Erger.txt", "TXT"),
                    long_dos = made_name("Long name.txt"),
                    unix_dos = made_for("_L", "\x99L.TXT", "TXT"),
                    flagged_dos = made_for("_P", "\x8EPFEL.TXT", "TXT");
  std::vector<std::pair<std::string, std::string>> top = {
      {arger, line_as(arger, "arger")},
      {lower_dos, line_as(lower_dos, "lower", "?rger.txt")},
      {long_dos, line_as(long_dos, "long", "Long name.txt")},
      {"PLAIN.TXT", line_as("PLAIN.TXT", "plain")},
      {unix_dos, line_as(unix_dos, "unix", "?L.TXT")},
      {flagged_dos, line_as(flagged_dos, "flagged", "?PFEL.TXT")},
  };
  std::sort(top.begin(), top.end());
  std::string expected = header("Z:\\");
  std::vector<std::string> paths;
  for (const auto &[dos, line] : top) {
    expected += line;
    paths.push_back("Z:\\" + dos);
  }
  expected += header("Z:\\\x8E" "PFEL", false) + line_as("M\x9ALL.TXT", "inside") + count_line(7);
  paths.push_back("Z:\\\x8E" "PFEL\\M\x9ALL.TXT");

  const run_result r = run_tarnix(root, {"-l", "-m", "Z:=CP.ZIP", "-s", "Z:\\*.*"});
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, banner);
  expect_checks(r.out, {"-m", "Z:=CP.ZIP"}, paths);

  // Typed as stored, it is found; without -l the lines have no tails. (An
  // argument is UTF-16 on Windows: no byte 0x8E can be typed there.)
  if (testing_windows()) return;
  const run_result typed = run_tarnix(root, {"-m", "Z:=CP.ZIP", "Z:\\" + arger});
  EXPECT_EQ(typed.out, header("Z:\\") + line_as(arger, "arger") + count_line(1));
}

}  // namespace
