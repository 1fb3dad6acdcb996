// Large and hostile trees, end to end: every run ends with the right count,
// no entry is lost or doubled, and every line carries the check value of
// the file that bears its name.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

struct listed_file {
  std::string name, size, crc;
};

// The file lines of a listing: NAME.EXT, size and printed check value.
std::vector<listed_file> file_lines(const std::string &out) {
  std::vector<listed_file> files;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 54 || line.compare(0, 13, "Directory of ") == 0) continue;
    auto trim = [](std::string s) { return s.erase(s.find_last_not_of(' ') + 1); };
    std::string name = trim(line.substr(0, 8)), ext = trim(line.substr(9, 3));
    std::string size;
    std::istringstream(line.substr(13)) >> size;
    files.push_back({ext.empty() ? name : name + "." + ext, size, line.substr(line.size() - 11)});
  }
  return files;
}

class Hostile : public TreeTest {
 protected:
  const time_t when = utc_time(1999, 12, 31, 23, 59);
};

TEST_F(Hostile, NamesOfEveryKind) {
  SKIP_UNDER_WINE("host names that are no valid UTF-8 have no UTF-16 form");
  // Control characters, bytes from 0x80, blanks, leading dots, names alike
  // but for case, and names that are exactly another entry's short name.
  // Each file holds its own host name, so its check value says which it is.
  const std::map<std::string, std::string> dos_for = {
      {"\x1b[31mred", "__481D~1"},   {" leading space", "LE1D82~1"}, {"..dots", "DO78FA~1"},
      {".profile", "PR6A1A~2"},      {"PR6A1A~1", "PR6A1A~1"},       {"README.TXT", "README.TXT"},
      {"REDDA6~1.TXT", "REDDA6~1.TXT"}, {"Readme.txt", "RE92FB~1.TXT"},
      {"a b c.d e f", "ABF5AD~1.DEF"},  {"caf\xc3\xa9", "CA6752~1"}, {"readme.txt", "REDDA6~2.TXT"},
      {"tab\there", "TA4775~1"},
  };
  std::map<std::string, listed_file> expected;
  for (const auto &[host, dos] : dos_for) {
    write_file(root + "/" + host, host, when);
    expected[dos] = {dos, std::to_string(host.size()), printed_crc(host)};
  }
  run_result r = run_tarnix(root, {"*.*"});
  EXPECT_EQ(r.err, banner);
  std::vector<listed_file> files = file_lines(r.out);
  ASSERT_EQ(files.size(), expected.size()) << r.out;
  auto want = expected.begin();
  for (const listed_file &f : files) {  // in DOS name order, each once
    EXPECT_EQ(f.name, want->second.name);
    EXPECT_EQ(f.size, want->second.size) << f.name;
    EXPECT_EQ(f.crc, want->second.crc) << f.name;
    ++want;
  }
  EXPECT_NE(r.out.find("\n\t12 file(s) were tarnixed\n"), std::string::npos);
  // Nothing a host name holds reaches the terminal.
  for (char c : r.out) EXPECT_TRUE(c == '\n' || c == '\t' || (c >= ' ' && c < 0x7F));
}

TEST_F(Hostile, HundredThousandFiles) {
  SKIP_UNDER_WINE("a hundred thousand files take minutes through wine");
  // Short names keep their names; long ones get NAME~N names. Either way
  // each file appears once, with its own check value.
  std::multiset<std::string> wanted_crcs;
  for (int i = 0; i < 100000; ++i) {
    char name[64];
    snprintf(name, sizeof name, i % 2 ? "F%06d" : "file number %06d.data", i);
    const std::string contents = std::to_string(i);
    int fd = open((root + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
    close(fd);
    wanted_crcs.insert(printed_crc(contents));
  }
  run_result r = run_tarnix(root, {"*.*"});
  EXPECT_EQ(r.err, banner);
  std::vector<listed_file> files = file_lines(r.out);
  ASSERT_EQ(files.size(), 100000u);
  std::set<std::string> names;
  std::multiset<std::string> crcs;
  for (const listed_file &f : files) {
    EXPECT_TRUE(names.insert(f.name).second) << f.name;
    crcs.insert(f.crc);
    if (f.name[0] == 'F' && f.name.size() == 7) {  // a short name: its number is known
      EXPECT_EQ(f.crc, printed_crc(std::to_string(std::stoi(f.name.substr(1))))) << f.name;
    }
  }
  EXPECT_EQ(crcs, wanted_crcs);
  EXPECT_NE(r.out.find("\n\t100000 file(s) were tarnixed\n"), std::string::npos);
}

// One sparse file past both 2^31 and 2^32 bytes: its size in full, and a
// check value over every byte, where a 32-bit size or count would wrap.
TEST_F(Hostile, SparseFilePastFourGibibytes) {
  const std::string path = root + "/sparse.img";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, (off_t{1} << 32) + 1), 0);
  close(fd);
  set_modified(path, when);
  run_result r = run_tarnix(root, {"*.IMG"});
  // Python's zlib.crc32 over the same 2^32 + 1 zero bytes, fed 16 MiB at a
  // time, complemented (the same way gives 39B1 F1CF for 2^31 + 1 zeros and
  // E6C7 C73C for 5 GiB).
  EXPECT_EQ(r.out, "Directory of " + temp_tree_dos_path(root) +
                       "\n\nSPARSE   IMG 4294967297  12-31-99  11:59p   BE26   ED00\n"
                       "\n\t1 file(s) were tarnixed\n");
  EXPECT_EQ(r.err, banner);
}

TEST_F(Hostile, HundredLevelsDeep) {
  SKIP_UNDER_WINE("drive C: is the system's own, not /, and wine cannot start that deep");
  std::string host = root, dos = temp_tree_dos_path(root), typed = "c:" + root;
  for (int level = 0; level < 100; ++level) {
    const std::string name = "level " + std::to_string(level) + " of a deep tree";
    host += "/" + name;
    // Alone in its directory, each is LE, its digits and ~1.
    dos.append("\\").append(made_name(name));
    typed += "\\" + name;
  }
  write_file(host + "/bottom.txt", "abc", when);
  ASSERT_GT(host.size(), 2000u);
  const std::string line = "BOTTOM   TXT         3  12-31-99  11:59p   CADB   BE3D\n";
  const std::string count = "\n\t1 file(s) were tarnixed\n";
  // From the bottom, by the current directory.
  run_result r = run_tarnix(host, {"*.*"});
  EXPECT_EQ(r.out, "Directory of " + dos + "\n\n" + line + count);
  // From the top, by the host's names as typed.
  r = run_tarnix(root, {typed + "\\bottom.txt"});
  EXPECT_EQ(r.out, "Directory of " + upper(typed) + "\n\n" + line + count);
  EXPECT_EQ(r.err, banner);
}

}  // namespace
