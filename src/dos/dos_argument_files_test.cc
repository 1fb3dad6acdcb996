// Arguments from @ files, over files made for each test: lines as they
// stand, what is skipped, files among typed arguments and after --, lines
// never expanded again, and files refused, each naming the argument.
#include "dos/dos_argument_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dos/dos.h"

namespace {

namespace fs = std::filesystem;
using texts = std::vector<std::string>;

struct expanded {
  int status;
  int failed;
  std::string why;
  texts args;  // after the program's name
};

class DosArgumentFiles : public testing::Test {
 protected:
  void SetUp() override {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    root = fs::temp_directory_path() / ("tarnix-args-" + std::to_string(stamp));
    ASSERT_TRUE(fs::create_directory(root));
  }
  void TearDown() override { fs::remove_all(root); }

  // The host path of name below the root, in UTF-8 as the layer takes it.
  std::string path(const std::string &name) const {
    const std::u8string text = (root / name).u8string();
    return std::string(text.begin(), text.end());
  }
  void write(const std::string &name, const std::string &bytes) const {
    std::ofstream out(root / name, std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out.good()) << name;
  }

  // dos_argument_files over args after a program name, "@NAME" standing
  // for "@" and the path of NAME below the root. A refusal leaves the
  // arguments as they were.
  expanded expand(const texts &args) const {
    texts typed = {"tarnix"};
    for (const std::string &arg : args)
      typed.push_back(arg.size() > 1 && arg[0] == '@' ? "@" + path(arg.substr(1)) : arg);
    std::vector<char *> pointers;
    for (std::string &arg : typed) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    int argc = static_cast<int>(typed.size());
    char **argv = pointers.data();
    expanded result{};
    char why[128] = "";
    result.status = dos_argument_files(&argc, &argv, &result.failed, why, sizeof why);
    result.why = why;
    if (result.status != 0) {
      EXPECT_EQ(argc, static_cast<int>(typed.size()));
      EXPECT_EQ(argv, pointers.data());
    }
    EXPECT_STREQ(argv[0], "tarnix");
    EXPECT_EQ(argv[argc], nullptr);
    for (int i = 1; i < argc; ++i) result.args.emplace_back(argv[i]);
    return result;
  }

  fs::path root;
};

// Each line one argument as it stands, blanks kept at either end; empty
// lines, lines of blanks and lines beginning with '#' skipped; the CR of a
// CR LF dropped, and no other; files among typed arguments, before and
// after options, after "--", the same one twice; a line beginning with
// '@' is an argument like any other.
TEST_F(DosArgumentFiles, LinesBecomeArguments) {
  write("drives", "# the drive table\n-m\nC:=/home/me/my dos\n\n   \n\t\n-m\r\nD:=cd.iso\r\n");
  write("paths", "  C:\\MY GAMES\\*.* \n #kept\n#-s\nC:\\a\rb\nC:\\LAST.TXT");
  write("nested", "@drives\n@" + path("drives") + "\n");
  write("empty", "");
  write("marked", "\xEF\xBB\xBF-s\r\n\xEF\xBB\xBF");
  write("cr", "ends in a CR\r");
  const struct {
    texts args, want;
  } cases[] = {
      {{"@drives"}, {"-m", "C:=/home/me/my dos", "-m", "D:=cd.iso"}},
      {{"@paths"}, {"  C:\\MY GAMES\\*.* ", " #kept", "C:\\a\rb", "C:\\LAST.TXT"}},
      {{"-s", "@drives", "--", "@paths", "x"},
       {"-s", "-m", "C:=/home/me/my dos", "-m", "D:=cd.iso", "--", "  C:\\MY GAMES\\*.* ",
        " #kept", "C:\\a\rb", "C:\\LAST.TXT", "x"}},
      {{"@empty", "@cr", "@cr"}, {"ends in a CR", "ends in a CR"}},
      {{"@nested"}, {"@drives", "@" + path("drives")}},
      // An editor's UTF-8 mark at the start only.
      {{"@marked"}, {"-s", "\xEF\xBB\xBF"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[0]);
    const expanded result = expand(c.args);
    EXPECT_EQ(result.status, 0) << result.why;
    EXPECT_EQ(result.args, c.want);
  }
  // Without an @ argument the arguments are the ones given.
  std::string name = "tarnix", arg = "-s";
  char *given[] = {name.data(), arg.data(), nullptr};
  int argc = 2;
  char **argv = given;
  int failed = -1;
  char why[64];
  EXPECT_EQ(dos_argument_files(&argc, &argv, &failed, why, sizeof why), 0);
  EXPECT_EQ(argv, given);
  EXPECT_EQ(argc, 2);
}

// A file that cannot be read, or is no text of arguments, is refused naming
// its argument, whatever stands before and after it.
TEST_F(DosArgumentFiles, FilesRefused) {
  write("good", "-s\n");
  write("binary", std::string("-s\nMZ\x90\0\x03\n", 9));
  write("utf16", std::string("\xFF\xFE-\0s\0", 6));
  fs::create_directory(root / "directory");
  const struct {
    texts args;
    int failed;
    std::string why;  // empty: the host's words, whatever they are
  } cases[] = {
      {{"@missing"}, 1, "No such file or directory"},
      {{"@good", "x", "@missing", "@good"}, 3, "No such file or directory"},
      {{"@"}, 1, "no file named"},
      {{"@directory"}, 1, ""},
      {{"@good", "@binary"}, 2, "not a text file (a NUL byte in line 2)"},
      {{"@utf16"}, 1, "UTF-16 text: arguments are read as UTF-8"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.back());
    const expanded result = expand(c.args);
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(result.failed, c.failed);
    if (c.why.empty())
      EXPECT_NE(result.why, "");
    else
      EXPECT_EQ(result.why, c.why);
  }
}

// The files of a run hold at most dos_argument_text_max bytes together and
// the list at most dos_argument_count_max arguments: up to the bound is
// taken, a byte or an argument past it refused.
TEST_F(DosArgumentFiles, BoundedTogether) {
  // Comment lines of 64 bytes: no arguments, so that only the size counts.
  const std::string comment = "#" + std::string(62, '.') + "\n";
  std::string half;
  for (size_t size = 0; size < dos_argument_text_max / 2; size += comment.size()) half += comment;
  ASSERT_EQ(half.size(), dos_argument_text_max / 2);
  write("half", half);
  write("byte", "x");
  write("whole", half + half + "x");
  std::string lines;
  for (size_t i = 0; i + 1 < dos_argument_count_max; ++i) lines += "x\n";
  write("most", lines);  // with the program's name, the bound exactly
  write("more", lines + "x\n");

  const std::string too_large = "too large: the @ files together may hold 16 MiB";
  const std::string too_many = "too many arguments: at most 1048576 in all";
  const struct {
    texts args;
    int failed;  // 0: taken
    std::string why;
  } cases[] = {
      {{"@half", "@half"}, 0, ""},
      {{"@half", "@half", "@byte"}, 3, too_large},
      {{"@whole"}, 1, too_large},
      {{"@most"}, 0, ""},
      {{"@more"}, 1, too_many},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.back());
    const expanded result = expand(c.args);
    EXPECT_EQ(result.status != 0, c.failed != 0);
    if (c.failed == 0) continue;
    EXPECT_EQ(result.failed, c.failed);
    EXPECT_EQ(result.why, c.why);
  }
  EXPECT_EQ(expand({"@most"}).args.size() + 1, dos_argument_count_max);
}

}  // namespace
