/*
 * Runs split_path on a table of paths, then on very long ones. Both tests go through expect_split,
 * which compares all four fields exactly, so kept separators and cut pieces count. Rows are
 * independent, as each call fills its own path_parts.
 */
#include "split_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct split_case {
  std::string path, drive, directory, name, extension;
};

void expect_split(const split_case &c) {
  // All rows fail at the same lines below, so the trace tells which path was split.
  SCOPED_TRACE("path \"" + c.path + "\"");
  path_parts parts;
  memset(&parts, 'x', sizeof parts);  // every field must be cleared
  EXPECT_EQ(split_path(c.path.c_str(), &parts), 0);
  EXPECT_EQ(parts.drive, c.drive);
  EXPECT_EQ(parts.directory, c.directory);
  EXPECT_EQ(parts.name, c.name);
  EXPECT_EQ(parts.extension, c.extension);
}

TEST(SplitPath, Table) {
  // In "..." the last dot follows two others and no separator, so it is taken as the extension;
  // the ".." left then begins the copy and stays as the directory.
  const split_case cases[] = {
      {"C:\\DOS\\FORMAT.COM", "C:", "\\DOS\\", "FORMAT", ".COM"},
      {"C:\\DOS\\*.COM", "C:", "\\DOS\\", "*", ".COM"},
      {"\\*.*", "", "\\", "*", ".*"},
      {"*.*", "", "", "*", ".*"},
      {"A:*.BAK", "A:", "", "*", ".BAK"},
      {"A:", "A:", "", "", ""},
      {"\\", "", "\\", "", ""},
      {"C:\\DOS\\", "C:", "\\DOS\\", "", ""},
      {"C:\\DOS", "C:", "\\", "DOS", ""},
      {"..\\SRC\\MAIN.C", "", "..\\SRC\\", "MAIN", ".C"},
      {"..", "", "..", "", ""},
      {"...", "", "..", "", "."},
      {"..X", "", ".", "", ".X"},
      {"C:\\DOS\\..", "C:", "\\DOS\\..", "", ""},
      {"README", "", "", "README", ""},
      {"FOO.", "", "", "FOO", "."},
      {"A.B.C", "", "", "A.B", ".C"},
      {"LONGFILENAME.TEXT", "", "", "LONGFILE", ".TEX"},
      {"C:/UTIL/X.EXE", "C:", "/UTIL/", "X", ".EXE"},
      // Edge cases: blanks, colons, the drive's "." and "..", wildcards.
      {"   C:\\X\\A.B", "C:", "\\X\\", "A", ".B"},
      {"\tA", "", "", "\tA", ""},
      {"NAME .EX ", "", "", "NAME ", ".EX "},
      {"AB:C", "", "", "AB:C", ""},
      {":.", "", "", ":", "."},
      {"C:.", "C:", ".", "", ""},
      {"C:..", "C:", "..", "", ""},
      {"C:\\.", "C:", "\\.", "", ""},
      {"X\\.\\", "", "X\\.\\", "", ""},
      {"A?B*.C?", "", "", "A?B*", ".C?"},
      {"\\\\//", "", "\\\\//", "", ""},
      {"::", "::", "", "", ""},
      {"", "", "", "", ""},
  };
  for (const split_case &c : cases) expect_split(c);
}

TEST(SplitPath, LongPathsKeepTheirWholeDirectory) {
  // Far past DOS's 65 characters: the directory is never cut short of the
  // host's path limit, so it names the directory that was searched.
  std::string directory = "C:";
  while (directory.size() < 4000) directory += "\\SOMEWHAT.LON";
  // The directories hold dots too, but the scan from the right stops at the last backslash, so
  // only .TXT is the extension.
  expect_split({directory + "\\FILE.TXT", "C:", directory.substr(2) + "\\", "FILE", ".TXT"});

  // Only the first path_copy_max characters after the leading blanks count.
  std::string at_limit(path_copy_max - 4, 'D');
  // After the blanks, the backslashes and the Ds make path_copy_max - 2 characters, which leaves
  // room for just "A.": the extension keeps its dot alone.
  at_limit = "  \\" + at_limit + "\\A.BCDEFG";
  expect_split({at_limit, "", at_limit.substr(2, path_copy_max - 2), "A", "."});
}

}  // namespace
