// -s end to end: whole trees of host directories and of FAT images listed
// in one run, standard output and standard error compared exactly; a tree
// listing checked back with -c.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fat_images.h"
#include "test_support.h"
#include "zip_fixtures.h"

namespace {

const time_t when = utc_time(1994, 3, 5, 14, 7);
const std::string stamp = "03-05-94   2:07p";

// A file's bytes are seeded by its path, so that a value listed under
// another file's name shows.
std::string bytes_of(const std::string &path) { return pattern_bytes(path, 100 + path.size()); }

// The line of the file at path (below the tree's root), listed as NAME EXT.
std::string line_of(const std::string &path, const std::string &name, const std::string &ext) {
  const std::string bytes = bytes_of(path);
  return file_line(name, ext, bytes.size(), stamp, printed_crc(bytes));
}

class Trees : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    for (const char *path : {"readme.txt", "games/go.bat", "games/doom/doom.exe",
                             "games/doom/data/doom1.wad", "games/keen/episode1/keen1.exe",
                             "utils/u.bat", ".hidden dir/h.txt"})
      put(path);
    make_directory(root + "/empty");
  }
  void put(const std::string &path) { write_file(root + "/" + path, bytes_of(path), when); }

  // Runs in the tree's root: the same listing as naming each directory
  // the walk visits in turn, and only the banner on standard error.
  void expect_tree(const std::vector<std::string> &args, const std::vector<std::string> &named,
                   const std::string &out) {
    run_result r = run_tarnix(root, args);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, banner);
    EXPECT_EQ(r.status, 0);
    run_result each = run_tarnix(root, named);
    EXPECT_EQ(r.out, each.out) << "the same as naming each directory";
    EXPECT_EQ(each.err, banner);
  }
};

// Each directory after its parent's files, depth first, in the order of
// DOS names; every directory headed, empty and hidden ones too; headers
// from the prefix as typed, and below a file specification that names no
// directory, from the current directory's text, as the first one shows it.
TEST_F(Trees, OrderAndHeadersAtEachDepth) {
  const std::string readme = line_of("readme.txt", "README", "TXT");
  const std::string go = line_of("games/go.bat", "GO", "BAT");
  const std::string doom = line_of("games/doom/doom.exe", "DOOM", "EXE");
  const std::string wad = line_of("games/doom/data/doom1.wad", "DOOM1", "WAD");
  const std::string keen = line_of("games/keen/episode1/keen1.exe", "KEEN1", "EXE");
  const std::string u = line_of("utils/u.bat", "U", "BAT");
  const std::string h = line_of(".hidden dir/h.txt", "H", "TXT");
  const std::vector<std::string> mount = {"-m", "C:=" + root};
  const std::string games = dos_root + "\\GAMES";
  const struct {
    std::vector<std::string> args, named;
    std::string out;
  } cases[] = {
      {{"-s", "*.*"},
       {"*.*", dos_root + "\\EMPTY\\*.*", games + "\\*.*", games + "\\DOOM\\*.*",
        games + "\\DOOM\\DATA\\*.*", games + "\\KEEN\\*.*", games + "\\KEEN\\EPISODE1\\*.*",
        dos_root + "\\HIC2D9~1\\*.*", dos_root + "\\UTILS\\*.*"},
       header(dos_root) + readme + header(dos_root + "\\EMPTY", false) + header(games, false) +
           go + header(games + "\\DOOM", false) + doom + header(games + "\\DOOM\\DATA", false) +
           wad + header(games + "\\KEEN", false) + header(games + "\\KEEN\\EPISODE1", false) +
           keen + header(dos_root + "\\HIC2D9~1", false) + h +
           header(dos_root + "\\UTILS", false) + u + count_line(7)},
      {{"-s", dos_root + "\\games\\*.*"},
       {games + "\\*.*", games + "\\DOOM\\*.*", games + "\\DOOM\\DATA\\*.*",
        games + "\\KEEN\\*.*", games + "\\KEEN\\EPISODE1\\*.*"},
       header(games) + go + header(games + "\\DOOM", false) + doom +
           header(games + "\\DOOM\\DATA", false) + wad + header(games + "\\KEEN", false) +
           header(games + "\\KEEN\\EPISODE1", false) + keen + count_line(4)},
      // The pattern picks the files, never the directories; -m in any
      // order among the options.
      {{"-s", "-m", "C:=" + root, "C:\\*.BAT"},
       {"-m", "C:=" + root, "C:\\*.BAT", "C:\\EMPTY\\*.BAT", "C:\\GAMES\\*.BAT",
        "C:\\GAMES\\DOOM\\*.BAT", "C:\\GAMES\\DOOM\\DATA\\*.BAT", "C:\\GAMES\\KEEN\\*.BAT",
        "C:\\GAMES\\KEEN\\EPISODE1\\*.BAT", "C:\\HIC2D9~1\\*.BAT", "C:\\UTILS\\*.BAT"},
       header("C:\\") + header("C:\\EMPTY", false) + header("C:\\GAMES", false) + go +
           header("C:\\GAMES\\DOOM", false) + header("C:\\GAMES\\DOOM\\DATA", false) +
           header("C:\\GAMES\\KEEN", false) + header("C:\\GAMES\\KEEN\\EPISODE1", false) +
           header("C:\\HIC2D9~1", false) + header("C:\\UTILS", false) + u + count_line(2)},
      // Separators as typed, then the walk's own.
      {{"-s", "games/*.exe"},
       {"games/*.exe", "GAMES/DOOM\\*.EXE", "GAMES/DOOM\\DATA\\*.EXE", "GAMES/KEEN\\*.EXE",
        "GAMES/KEEN\\EPISODE1\\*.EXE"},
       header("GAMES/") + header("GAMES/DOOM", false) + doom +
           header("GAMES/DOOM\\DATA", false) + header("GAMES/KEEN", false) +
           header("GAMES/KEEN\\EPISODE1", false) + keen + count_line(2)},
      // A drive without a directory; a plain name as the pattern; several
      // file specifications and one count.
      {{"-m", "C:=" + root, "-s", "--", "C:games\\doom\\*.*", "C:go.bat", "UTILS\\*.*"},
       {"-m", "C:=" + root, "--", "C:games\\doom\\*.*", "C:GAMES\\DOOM\\DATA\\*.*", "C:go.bat",
        "C:EMPTY\\go.bat", "C:GAMES\\go.bat", "C:GAMES\\DOOM\\go.bat",
        "C:GAMES\\DOOM\\DATA\\go.bat", "C:GAMES\\KEEN\\go.bat", "C:GAMES\\KEEN\\EPISODE1\\go.bat",
        "C:HIC2D9~1\\go.bat", "C:UTILS\\go.bat", "UTILS\\*.*"},
       header("C:GAMES\\DOOM") + doom + header("C:GAMES\\DOOM\\DATA", false) + wad +
           header("C:", false) + header("C:EMPTY", false) + header("C:GAMES", false) + go +
           header("C:GAMES\\DOOM", false) + header("C:GAMES\\DOOM\\DATA", false) +
           header("C:GAMES\\KEEN", false) + header("C:GAMES\\KEEN\\EPISODE1", false) +
           header("C:HIC2D9~1", false) + header("C:UTILS", false) + header("UTILS", false) + u +
           count_line(4)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args.back());
    expect_tree(c.args, c.named, c.out);
  }
}

// A link to a directory is not entered, but one typed in the
// file specification is gone through; a link to a file is listed as a file.
TEST_F(Trees, SymbolicLinksToDirectoriesAreNotEntered) {
  symlink("games", (root + "/linked").c_str());
  symlink("../games/go.bat", (root + "/utils/go.lnk").c_str());
  symlink(root.c_str(), (root + "/games/keen/up").c_str());
  const std::string go = line_of("games/go.bat", "GO", "BAT");
  run_result r = run_tarnix(root, {"-s", "utils\\*.*", "linked\\keen\\*.*"});
  EXPECT_EQ(r.out, header("UTILS") + go.substr(0, 8) + " LNK" + go.substr(12) +
                       line_of("utils/u.bat", "U", "BAT") + header("LINKED\\KEEN", false) +
                       header("LINKED\\KEEN\\EPISODE1", false) +
                       line_of("games/keen/episode1/keen1.exe", "KEEN1", "EXE") + count_line(3));
  EXPECT_EQ(r.err, banner);
}

// A directory that cannot be read has its header alone and a message; the
// walk goes on. Run as an unprivileged user, for whom the mode counts.
TEST_F(Trees, UnreadableDirectoriesAreNamed) {
  SKIP_UNDER_WINE("wine cannot run as another user (setpriv)");
  put("locked/inner/x.txt");
  chmod(root.c_str(), 0755);
  chmod((root + "/locked").c_str(), 0);
  std::vector<std::string> args = {"-s", "*.BAT"};
  run_result r;
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to drop root";
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", tarnix_binary()});
    r = run_program("/usr/bin/setpriv", root, args, {"TZ=UTC0"});
  } else {
    r = run_tarnix(root, args);
  }
  chmod((root + "/locked").c_str(), 0755);
  const std::string games = dos_root + "\\GAMES";
  EXPECT_EQ(r.out, header(dos_root) + header(dos_root + "\\EMPTY", false) + header(games, false) +
                       line_of("games/go.bat", "GO", "BAT") + header(games + "\\DOOM", false) +
                       header(games + "\\DOOM\\DATA", false) + header(games + "\\KEEN", false) +
                       header(games + "\\KEEN\\EPISODE1", false) +
                       header(dos_root + "\\HIC2D9~1", false) +
                       header(dos_root + "\\LOCKED", false) + header(dos_root + "\\UTILS", false) +
                       line_of("utils/u.bat", "U", "BAT") + count_line(2));
  EXPECT_EQ(r.err, banner + "tarnix: error reading directory LOCKED\n");
  // LOCKED's files are missing from the listing.
  EXPECT_EQ(r.status, 1);
}

// A directory whose search would not fit the path limit, with the pattern
// or "*.*" after its prefix, is not entered. The prefix typed is long,
// the host's path short.
TEST_F(Trees, PathsPastTheLimitAreNotEntered) {
  put("d/e/f.txt");
  std::string typed;
  while (typed.size() < 4090) typed += "D\\..\\";
  const std::string shown = typed.substr(0, typed.size() - 1);
  const struct {
    std::string pattern, out, err;
  } cases[] = {
      {"*.*",
       header(shown) + line_of("readme.txt", "README", "TXT") + header(typed + "D", false) +
           count_line(1),
       "tarnix: path too long " + typed + "D\\E\n"},
      {"*.TXT", header(shown) + line_of("readme.txt", "README", "TXT") + count_line(1),
       "tarnix: path too long " + typed + "D\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.pattern);
    // Only D is left in the root, so that nothing else is met.
    for (const char *name : {"games", "utils", ".hidden dir", "empty"})
      temp_tree_remove(root + "/" + name);
    run_result r = run_tarnix(root, {"-s", typed + c.pattern});
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, banner + c.err);
  }
}

// A directory met again below itself, here by a bind mount in a mount
// namespace of the run's own, is not entered twice.
TEST_F(Trees, ABindMountLoopIsNotEnteredAgain) {
  SKIP_UNDER_WINE("the wine server works outside the test's mount namespace");
  make_directory(root + "/games/keen/back");
  const std::string script = "mount --bind \"$1\" \"$2\" && exec \"$3\" -s \"$4\"";
  run_result r = run_program("/usr/bin/unshare", root,
                             {"-rm", "sh", "-c", script, "sh", root + "/games",
                              root + "/games/keen/back", tarnix_binary(), "GAMES\\*.EXE"},
                             {"TZ=UTC0", "PATH=/usr/bin:/bin:/usr/sbin:/sbin"});
  if (r.status != 0 || r.err.find("tarnix") == std::string::npos)
    GTEST_SKIP() << "no mount namespace here: " << r.err;
  EXPECT_EQ(r.out, header("GAMES") + header("GAMES\\DOOM", false) +
                       line_of("games/doom/doom.exe", "DOOM", "EXE") +
                       header("GAMES\\DOOM\\DATA", false) + header("GAMES\\KEEN", false) +
                       header("GAMES\\KEEN\\EPISODE1", false) +
                       line_of("games/keen/episode1/keen1.exe", "KEEN1", "EXE") + count_line(2));
  EXPECT_EQ(r.err, banner + "tarnix: directory loop at GAMES\\KEEN\\BACK\n");
}

// A tree listing checks clean: each header is a directory.
TEST_F(Trees, ChecksClean) {
  const std::string saved = root + "/../" + root.substr(5) + ".lst";
  const struct {
    std::vector<std::string> list, check;
    std::string out;
  } cases[] = {
      {{"-s", "*.*"}, {"-c", saved},
       dos_root + "\\README.TXT: OK\n" + dos_root + "\\GAMES\\GO.BAT: OK\n" + dos_root +
           "\\GAMES\\DOOM\\DOOM.EXE: OK\n" + dos_root + "\\GAMES\\DOOM\\DATA\\DOOM1.WAD: OK\n" +
           dos_root + "\\GAMES\\KEEN\\EPISODE1\\KEEN1.EXE: OK\n" + dos_root +
           "\\HIC2D9~1\\H.TXT: OK\n" + dos_root + "\\UTILS\\U.BAT: OK\n"},
      {{"-m", "D:=" + root + "/games", "-s", "d:\\*.*"},
       {"-m", "D:=" + root + "/games", "-c", saved},
       "D:\\GO.BAT: OK\nD:\\DOOM\\DOOM.EXE: OK\nD:\\DOOM\\DATA\\DOOM1.WAD: OK\n"
       "D:\\KEEN\\EPISODE1\\KEEN1.EXE: OK\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.list.back());
    run_result listed = run_tarnix(root, c.list, "UTC0", saved.c_str());
    EXPECT_EQ(listed.err, banner);
    run_result checked = run_tarnix(root, c.check);
    EXPECT_EQ(checked.out, c.out);
    EXPECT_EQ(checked.err, banner);
    EXPECT_EQ(checked.status, 0);
  }
  unlink(saved.c_str());
}

// Standard output failing stops the walk at once: nothing more is read (a
// dangling link at the end would be reported).
TEST_F(Trees, StandardOutputThatFailsStopsTheWalk) {
  for (int i = 0; i < 300; ++i) write_file(root + "/games/many/F" + std::to_string(i), "", when);
  make_directory(root + "/zzz");
  symlink("nowhere", (root + "/zzz/dead").c_str());
  run_result r = run_tarnix(root, {"-s", "*.*"}, "UTC0", "/dev/full");
  EXPECT_EQ(r.err, banner + "tarnix: error writing standard output\n");
  EXPECT_EQ(r.status, 1);
}

// A ZIP archive's tree, the directories its paths imply among them, and
// the check of its listing.
TEST_F(Trees, ZipArchives) {
  const std::vector<zip_fixture_entry> entries = {
      {"README.TXT", bytes_of("readme")},
      {"GAMES/DOOM/DOOM.EXE", bytes_of("doom"), 8},
      {"GAMES/GO.BAT", bytes_of("go")},
      {"UTILS/", "", 0, 0, 0x0014, 0x10},
  };
  write_whole_file(root + "/k.zip", zip_build(entries));
  const std::string zip = "Z:=" + root + "/k.zip", saved = root + "/k.lst";
  run_result r = run_tarnix(root, {"-m", zip, "-s", "Z:\\*.*"}, "UTC0", saved.c_str());
  EXPECT_EQ(read_listing(saved),
            header("Z:\\") + line_of("readme", "README", "TXT") + header("Z:\\GAMES", false) +
                line_of("go", "GO", "BAT") + header("Z:\\GAMES\\DOOM", false) +
                line_of("doom", "DOOM", "EXE") + header("Z:\\UTILS", false) + count_line(3));
  EXPECT_EQ(r.err, banner);
  run_result checked = run_tarnix(root, {"-m", zip, "-c", saved});
  EXPECT_EQ(checked.out,
            "Z:\\README.TXT: OK\nZ:\\GAMES\\GO.BAT: OK\nZ:\\GAMES\\DOOM\\DOOM.EXE: OK\n");
  EXPECT_EQ(checked.status, 0);
}

// A CD image made by genisoimage, its listing checked, and damaged copies
// whose directory records lead back up and across the tree.
TEST_F(Trees, CdImages) {
  if (run_shell("command -v genisoimage") != 0) GTEST_SKIP() << "no genisoimage";
  const std::string src = root + "/src", image = root + "/cd.iso";
  for (const char *path : {"A.TXT", "SUB/B.TXT", "SUB/INNER/C.TXT"})
    write_file(src + "/" + path, bytes_of(path), when);
  make_directory(src + "/EMPTY");
  ASSERT_EQ(run_shell("TZ=UTC0 genisoimage -quiet -o " + shell_quoted(image) + " " +
                      shell_quoted(src)),
            0);
  const std::string good = read_whole_file(image);
  // A directory record: its length first, the extent's block at 2 (both
  // byte orders, little first), the identifier's length at 32, then it.
  auto record_of = [&](const std::string &name) {
    const size_t at = good.find(static_cast<char>(name.size()) + name);
    return at == std::string::npos || at < 32 ? std::string::npos : at - 32;
  };
  const size_t sub = record_of("SUB"), inner = record_of("INNER"), empty = record_of("EMPTY");
  ASSERT_NE(sub, std::string::npos);
  ASSERT_NE(inner, std::string::npos);
  ASSERT_NE(empty, std::string::npos);
  auto pointing = [&](size_t record, size_t to) {
    std::string damaged = good;
    damaged.replace(record + 2, 8, good.substr(to + 2, 8));
    return damaged;
  };
  // Its ".." record, the second in its first sector after a "." of 34
  // bytes, made a second "." (identifier 0): a directory without one.
  auto without_parent = [](std::string image, size_t record) {
    size_t block = 0;
    for (int i = 3; i >= 0; --i) block = block << 8 | static_cast<unsigned char>(image[record + 2 + i]);
    const size_t at = block * 2048 + 34 + 33;
    EXPECT_EQ(image.substr(at - 1, 2), std::string("\1\1", 2));
    image[at] = 0;
    return image;
  };
  // The extent's length, in both byte orders, too short for any record.
  auto cut_to_20 = [](std::string image, size_t record) {
    image.replace(record + 10, 8, std::string("\x14\0\0\0\0\0\0\x14", 8));
    return image;
  };
  const std::string a = line_of("A.TXT", "A", "TXT"), b = line_of("SUB/B.TXT", "B", "TXT"),
                    c = line_of("SUB/INNER/C.TXT", "C", "TXT");
  const struct {
    const char *what;
    std::string image, out, err;
  } cases[] = {
      {"as made", good,
       header("D:\\") + a + header("D:\\EMPTY", false) + header("D:\\SUB", false) + b +
           header("D:\\SUB\\INNER", false) + c + count_line(3),
       ""},
      {"INNER naming SUB", pointing(inner, sub),
       header("D:\\") + a + header("D:\\EMPTY", false) + header("D:\\SUB", false) + b +
           count_line(2),
       "tarnix: directory loop at D:\\SUB\\INNER\n"},
      {"EMPTY naming INNER", pointing(empty, inner),
       header("D:\\") + a + header("D:\\SUB", false) + b + header("D:\\SUB\\INNER", false) +
           c + count_line(3),
       "tarnix: directory loop at D:\\EMPTY\n"},
      // Without a ".." the first directory a directory is met in holds it.
      {"INNER without ..", without_parent(good, inner),
       header("D:\\") + a + header("D:\\EMPTY", false) + header("D:\\SUB", false) + b +
           header("D:\\SUB\\INNER", false) + c + count_line(3),
       ""},
      {"EMPTY naming INNER, which has no ..", without_parent(pointing(empty, inner), inner),
       header("D:\\") + a + header("D:\\EMPTY", false) + c + header("D:\\SUB", false) + b +
           count_line(3),
       "tarnix: directory loop at D:\\SUB\\INNER\n"},
      {"EMPTY and INNER naming one extent too short for a ..",
       cut_to_20(cut_to_20(pointing(empty, inner), empty), inner),
       header("D:\\") + a + header("D:\\EMPTY", false) + header("D:\\SUB", false) + b +
           count_line(2),
       // Its one record runs past the extent: a damaged directory.
       "tarnix: damaged directory D:\\EMPTY: damaged directory record\n"
       "tarnix: directory loop at D:\\SUB\\INNER\n"},
  };
  const std::string path = root + "/damaged.iso", saved = root + "/cd.lst";
  for (const auto &k : cases) {
    SCOPED_TRACE(k.what);
    write_whole_file(path, k.image);
    run_result r = run_tarnix(root, {"-m", "D:=" + path, "-s", "D:\\*.*"}, "UTC0", saved.c_str());
    EXPECT_EQ(read_listing(saved), k.out);
    EXPECT_EQ(r.err, banner + k.err);
  }
  write_whole_file(path, good);
  run_tarnix(root, {"-m", "D:=" + path, "-s", "D:\\*.*"}, "UTC0", saved.c_str());
  run_result checked = run_tarnix(root, {"-m", "D:=" + path, "-c", saved});
  EXPECT_EQ(checked.out, "D:\\A.TXT: OK\nD:\\SUB\\B.TXT: OK\nD:\\SUB\\INNER\\C.TXT: OK\n");
  EXPECT_EQ(checked.status, 0);
}

// FAT images: each kind walked in the directories' own order, loops that
// a damaged image makes, a directory that cannot be read, and the check.
class TreesOnImages : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fat_tools_present()) return;
    dir = temp_tree_make();
    for (const fat_image_kind &kind : fat_image_kinds) {
      const fat_image image{&kind, path_of(kind.name)};
      ASSERT_EQ(fat_image_make(image, "TREES"), 0);
      ASSERT_EQ(fat_image_put_files(image, "", {{"A.TXT", bytes_of("a"), when}}), 0);
      ASSERT_EQ(fat_image_make_directories(image, {"SUB", "SUB/INNER", "EMPTY", "HID"}), 0);
      ASSERT_EQ(fat_image_put_files(image, "SUB", {{"B.TXT", bytes_of("b"), when}}), 0);
      ASSERT_EQ(fat_image_put_files(image, "SUB/INNER", {{"C.TXT", bytes_of("c"), when}}), 0);
      ASSERT_EQ(fat_image_put_files(image, "HID", {{"D.TXT", bytes_of("d"), when}}), 0);
      ASSERT_EQ(fat_image_mtools(image, "mattrib", "+h +s ::HID"), 0);
    }
  }
  static void TearDownTestSuite() {
    if (!dir.empty()) temp_tree_remove(dir);
  }
  void SetUp() override {
    if (dir.empty()) GTEST_SKIP() << "no dosfstools and mtools";
  }

  static std::string path_of(const char *kind) { return dir + "/" + kind + ".img"; }

  static std::string dir;
};

std::string TreesOnImages::dir;

const std::string a_line = line_of("a", "A", "TXT");
const std::string b_line = line_of("b", "B", "TXT");
const std::string c_line = line_of("c", "C", "TXT");
const std::string d_line = line_of("d", "D", "TXT");

TEST_F(TreesOnImages, EveryKindInTheDirectoriesOwnOrder) {
  for (const fat_image_kind &kind : fat_image_kinds) {
    SCOPED_TRACE(kind.name);
    run_result r = run_on(dir, 'A', path_of(kind.name), {"-s", "A:\\*.*", "a:\\sub\\*.txt"});
    EXPECT_EQ(r.out, header("A:\\") + a_line + header("A:\\SUB", false) + b_line +
                         header("A:\\SUB\\INNER", false) + c_line + header("A:\\EMPTY", false) +
                         header("A:\\HID", false) + d_line + header("A:\\SUB", false) + b_line +
                         header("A:\\SUB\\INNER", false) + c_line + count_line(6));
    EXPECT_EQ(r.err, banner);
    EXPECT_EQ(r.status, 0);
  }
}

// INNER's entry made to name SUB, the root, or a cluster that is none;
// HID's to name SUB, EMPTY's to name INNER.
TEST_F(TreesOnImages, DamagedDirectories) {
  for (const fat_image_kind &kind : fat_image_kinds) {
    SCOPED_TRACE(kind.name);
    const fat_image image{&kind, path_of(kind.name)};
    const std::string good = read_whole_file(image.path);
    const fat_layout l = fat_layout_of(good, fat_image_base(image), kind.bits);
    const std::vector<uint32_t> sub = fat_image_clusters(image, "SUB");
    const std::vector<uint32_t> root = fat_image_clusters(image, "");
    ASSERT_FALSE(sub.empty());
    if (kind.bits == 32) {
      ASSERT_FALSE(root.empty());
    }
    const size_t inner =
        fat_find_entry(good, fat_cluster_at(l, sub[0]), l.cluster_bytes / 32, "INNER      ");
    ASSERT_NE(inner, std::string::npos);
    auto naming = [&](uint32_t cluster) {
      std::string damaged = good;
      damaged.replace(inner + 26, 2, little_endian(cluster, 2));
      if (kind.bits == 32) damaged.replace(inner + 20, 2, little_endian(cluster >> 16, 2));
      return damaged;
    };
    const std::string walked_before = header("A:\\") + a_line + header("A:\\SUB", false) + b_line;
    const std::string walked_after =
        header("A:\\EMPTY", false) + header("A:\\HID", false) + d_line + count_line(3);
    // A loop leaves nothing unlisted: the status is 0 unless a directory
    // could not be read.
    struct damage {
      const char *what;
      std::string image, out, err;
      int status = 0;
    };
    std::vector<damage> cases = {
        {"its parent", naming(sub[0]), walked_before + walked_after,
         "tarnix: directory loop at A:\\SUB\\INNER\n"},
        {"the root, as 0", naming(0), walked_before + walked_after,
         "tarnix: directory loop at A:\\SUB\\INNER\n"},
        {"no cluster", naming(1), walked_before + header("A:\\SUB\\INNER", false) + walked_after,
         "tarnix: error reading directory A:\\SUB\\INNER\n", 1},
    };
    // Second ways to a directory across the tree: each is entered once.
    const size_t hid = fat_find_entry(good, kind.bits == 32 ? fat_cluster_at(l, root[0]) : l.root,
                                      kind.bits == 32 ? l.cluster_bytes / 32 : l.root_entries,
                                      "HID        ");
    const size_t empty = hid - 32;
    ASSERT_NE(hid, std::string::npos);
    auto pointing = [&](size_t at, uint32_t cluster) {
      std::string damaged = good;
      damaged.replace(at + 26, 2, little_endian(cluster, 2));
      if (kind.bits == 32) damaged.replace(at + 20, 2, little_endian(cluster >> 16, 2));
      return damaged;
    };
    const std::string inner_walked = header("A:\\SUB\\INNER", false) + c_line;
    cases.push_back({"a second entry in the root", pointing(hid, sub[0]),
                     walked_before + inner_walked + header("A:\\EMPTY", false) + count_line(3),
                     "tarnix: directory loop at A:\\HID\n"});
    cases.push_back({"another directory's", pointing(empty, fat_entry_cluster(good, inner)),
                     walked_before + inner_walked + header("A:\\HID", false) + d_line +
                         count_line(4),
                     "tarnix: directory loop at A:\\EMPTY\n"});
    // The root of FAT32 by its own cluster.
    if (kind.bits == 32)
      cases.push_back({"the root, by its cluster", naming(root[0]), walked_before + walked_after,
                       "tarnix: directory loop at A:\\SUB\\INNER\n"});
    for (const damage &c : cases) {
      SCOPED_TRACE(c.what);
      const std::string path = dir + "/damaged.img";
      write_whole_file(path, c.image);
      run_result r = run_on(dir, 'A', path, {"-s", "A:\\*.*"});
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, banner + c.err);
      EXPECT_EQ(r.status, c.status);
    }
  }
}

// Each level of a damaged floppy holds a second entry for the directory
// below it: listed once each, the walk ends at once, where entering every
// way would meet the deepest directory 2^24 times.
TEST_F(TreesOnImages, ADirectoryIsEnteredOnceHoweverManyEntriesNameIt) {
  const fat_image image{&fat_image_kinds[0], dir + "/ways.img"};
  ASSERT_EQ(fat_image_make(image, "WAYS"), 0);
  constexpr int levels = 24;
  std::vector<std::string> paths, seconds;
  std::string path;
  for (int i = 0; i < levels; ++i) {
    seconds.push_back(i == 0 ? "X" : path + "/X");
    path += i == 0 ? "L" : "/L";
    paths.push_back(path);
  }
  paths.insert(paths.end(), seconds.begin(), seconds.end());
  ASSERT_EQ(fat_image_make_directories(image, paths), 0);
  std::string bytes = read_whole_file(image.path);
  const fat_layout l = fat_layout_of(bytes, 0, 12);
  std::string out = header("A:\\"), err, prefix = "A:\\";
  for (int i = 0; i < levels; ++i) {
    const uint64_t at =
        i == 0 ? l.root : fat_cluster_at(l, fat_image_clusters(image, paths[i - 1])[0]);
    const size_t entries = i == 0 ? l.root_entries : l.cluster_bytes / 32;
    const size_t down = fat_find_entry(bytes, at, entries, "L          ");
    const size_t second = fat_find_entry(bytes, at, entries, "X          ");
    ASSERT_NE(down, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    bytes.replace(second + 26, 2, bytes.substr(down + 26, 2));
    err.insert(0, "tarnix: directory loop at " + prefix + "X\n");
    prefix += "L\\";
    out += header(prefix.substr(0, prefix.size() - 1), false);
  }
  write_whole_file(image.path, bytes);
  run_result r = run_on(dir, 'A', image.path, {"-s", "A:\\*.*"});
  EXPECT_EQ(r.out, out + count_line(0));
  EXPECT_EQ(r.err, banner + err);
  EXPECT_EQ(r.status, 0);
}

TEST_F(TreesOnImages, ChecksClean) {
  const std::string image = path_of("fat32"), saved = dir + "/fat32.lst";
  run_result listed = run_on(dir, 'A', image, {"-s", "A:\\*.*"}, "UTC0", saved.c_str());
  EXPECT_EQ(listed.err, banner);
  run_result checked = run_on(dir, 'A', image, {"-c", saved});
  EXPECT_EQ(checked.out, "A:\\A.TXT: OK\nA:\\SUB\\B.TXT: OK\nA:\\SUB\\INNER\\C.TXT: OK\n"
                         "A:\\HID\\D.TXT: OK\n");
  EXPECT_EQ(checked.err, banner);
  EXPECT_EQ(checked.status, 0);
}

}  // namespace
