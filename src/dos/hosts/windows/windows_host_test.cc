// The Windows host over a directory made for each test: names beyond
// ASCII through UTF-16 and back, tarnix's own short names and wildcards,
// device names that are files, attributes, stamps, and the system's
// drives and current directory. Run under wine by the cross build.
#include "dos/hosts/windows/windows_host.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_host.h"
#include "dos/testing/dos_test_hooks.h"
#include "dos/testing/dos_testing.h"

namespace {

using names = std::vector<std::string>;

class WindowsHost : public testing::Test {
 protected:
  void SetUp() override {
    dos_reset();
    wchar_t temp[MAX_PATH + 1];
    ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
    // Upper case, so that its DOS name is itself.
    for (unsigned n = GetTickCount();; ++n) {
      root = windows_narrow(temp) + "TW" + std::to_string(n % 1000000);
      if (CreateDirectoryW(windows_wide(root).c_str(), nullptr)) break;
      ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    }
  }
  void TearDown() override {
    dos_reset();
    SetCurrentDirectoryW(saved_current.empty() ? L"C:\\" : saved_current.c_str());
    remove_tree(windows_wide(root));
  }

  static void remove_tree(const std::wstring &path) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(windows_system_path(path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring below = path + L"\\" + name;
        SetFileAttributesW(windows_system_path(below).c_str(), FILE_ATTRIBUTE_NORMAL);
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          remove_tree(below);
        else
          DeleteFileW(windows_system_path(below).c_str());
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
    RemoveDirectoryW(windows_system_path(path).c_str());
  }

  // Writes bytes as the file at name below the root, through the system's
  // own namespace, so that CON is a file too.
  void write(const std::string &name, const std::string &bytes) {
    const std::wstring path = windows_system_path(windows_wide(root + "\\" + name));
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << name;
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                          nullptr));
    CloseHandle(handle);
  }
  void make_directory(const std::string &name) {
    ASSERT_TRUE(CreateDirectoryW(windows_wide(root + "\\" + name).c_str(), nullptr)) << name;
  }

  std::string read(const std::string &path, int64_t *size = nullptr) {
    dos_stream *stream = dos_open_read(path.c_str());
    if (stream == nullptr) return "(none)";
    std::string bytes = dos_read_all(stream);
    dos_file_info info{};
    EXPECT_EQ(dos_file_status(stream, &info), 0) << path;
    if (size != nullptr) *size = info.size;
    EXPECT_EQ(dos_close(stream), 0) << path;
    return bytes;
  }

  void mount_root(char letter = 'D') {
    char why[128] = "";
    ASSERT_EQ(dos_mount(letter, root.c_str(), why, sizeof why), 0) << why;
  }

  std::string root;
  std::wstring saved_current;
};

TEST_F(WindowsHost, NamesAreTarnixsOwnOverTheHostsUtf8Names) {
  write("readme.txt", "abc");
  write("Space Invaders.exe", "space");
  write("\xc3\xbc" "ber.txt", "u");  // über.txt
  write("GO.BAT", "go");
  write("trail.", "t");
  make_directory("sub");
  mount_root();
  // The same short names as on every host: made from the names' own bytes,
  // never the system's; *.* is every file and *.TXT no .TEXT.
  EXPECT_EQ(dos_found("D:\\*.*"),
            (names{"GO.BAT", "README.TXT", "SP43CD~1.EXE", "TRAIL", "_B7D7C~1.TXT"}));
  EXPECT_EQ(dos_found("D:\\*"), (names{"TRAIL"}));
  EXPECT_EQ(dos_found("D:\\*.TXT"), (names{"README.TXT", "_B7D7C~1.TXT"}));
  EXPECT_EQ(dos_found("D:\\*.*", dos_testing_files | dos_attr_directory),
            (names{"GO.BAT", "README.TXT", "SP43CD~1.EXE", "SUB", "TRAIL", "_B7D7C~1.TXT"}));
  const struct {
    const char *path;
    const char *bytes;
  } cases[] = {
      {"D:\\README.TXT", "abc"},
      {"D:\\SP43CD~1.EXE", "space"},
      {"D:\\Space Invaders.exe", "space"},
      {"D:\\_B7D7C~1.TXT", "u"},
      {"D:\\\xc3\x9c" "BER.TXT", "u"},  // ÜBER.TXT: the long name in any case
      {"D:\\sub\\..\\go.bat", "go"},
  };
  for (const auto &c : cases) EXPECT_EQ(read(c.path), c.bytes) << c.path;
}

// The system's namespace is used throughout: a file named as a device is
// that file, and a long path is no limit.
TEST_F(WindowsHost, DeviceNamesAndLongPathsAreFiles) {
  write("CON", "console");
  write("NUL.TXT", "null");
  std::string deep;
  for (int i = 0; i < 30; ++i) {
    if (!deep.empty()) deep += '\\';
    deep += "DIRECTRY";
    make_directory(deep);
  }
  write(deep + "\\DEEP.TXT", "deep");
  ASSERT_GT(root.size() + deep.size(), static_cast<size_t>(MAX_PATH));
  mount_root();
  EXPECT_EQ(dos_found("D:\\*.*"), (names{"CON", "NUL.TXT"}));
  int64_t size = 0;
  EXPECT_EQ(read("D:\\CON", &size), "console");
  EXPECT_EQ(size, 7);
  EXPECT_EQ(read("D:\\NUL.TXT"), "null");
  const std::string below = "D:\\" + deep;
  EXPECT_EQ(read(below + "\\DEEP.TXT"), "deep");
  EXPECT_EQ(dos_found(below + "\\*.*"), (names{"DEEP.TXT"}));
}

TEST_F(WindowsHost, DirectoriesAndMissingFilesAreNotOpened) {
  make_directory("sub");
  mount_root();
  const struct {
    const char *path;
    int why;
  } cases[] = {{"D:\\SUB", dos_why_not_file},
               {"D:\\NONE.TXT", dos_why_missing},
               {"D:\\NONE\\A.TXT", dos_why_missing}};
  for (const auto &c : cases) {
    EXPECT_EQ(dos_open_read(c.path), nullptr) << c.path;
    int why = dos_why_none;
    char text[64];
    dos_last_failure(&why, text, sizeof text);
    EXPECT_EQ(why, c.why) << c.path << ": " << text;
  }
}

// Hidden and system files are found only when the search asks for them,
// as on DOS; read-only ones always.
TEST_F(WindowsHost, AttributesAreTheSystems) {
  const struct {
    const char *name;
    DWORD attributes;
  } files[] = {{"HIDDEN.TXT", FILE_ATTRIBUTE_HIDDEN},
               {"SYSTEM.TXT", FILE_ATTRIBUTE_SYSTEM},
               {"RO.TXT", FILE_ATTRIBUTE_READONLY},
               {"PLAIN.TXT", 0}};
  for (const auto &f : files) {
    write(f.name, f.name);
    if (f.attributes != 0) {
      ASSERT_TRUE(SetFileAttributesW(windows_wide(root + "\\" + f.name).c_str(), f.attributes));
    }
  }
  mount_root();
  EXPECT_EQ(dos_found("D:\\*.*", 0), (names{"PLAIN.TXT", "RO.TXT"}));
  EXPECT_EQ(dos_found("D:\\*.*"), (names{"HIDDEN.TXT", "PLAIN.TXT", "RO.TXT", "SYSTEM.TXT"}));
  EXPECT_EQ(read("D:\\HIDDEN.TXT"), "HIDDEN.TXT");
}

// The stamp is the file's last write, in seconds since 1970, whatever the
// zone; the zone applies only when it is shown.
TEST_F(WindowsHost, StampIsTheLastWrite) {
  write("A.TXT", "a");
  const int64_t when = 762876420;  // 1994-03-05 14:07 UTC
  HANDLE handle = CreateFileW(windows_wide(root + "\\A.TXT").c_str(), FILE_WRITE_ATTRIBUTES, 0,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  const FILETIME time = windows_file_time(when);
  ASSERT_TRUE(SetFileTime(handle, nullptr, nullptr, &time));
  CloseHandle(handle);
  mount_root();
  dos_stream *stream = dos_open_read("D:\\A.TXT");
  ASSERT_NE(stream, nullptr);
  dos_file_info info{};
  EXPECT_EQ(dos_file_status(stream, &info), 0);
  EXPECT_EQ(info.modified.kind, dos_stamp_calendar);
  EXPECT_EQ(info.modified.calendar, when);
  EXPECT_EQ(dos_close(stream), 0);
  // Seconds before 1970 round down, as a calendar time does.
  EXPECT_EQ(windows_calendar(windows_file_time(-1)), -1);
  FILETIME half_past{};
  const uint64_t steps = 116444736000000000ull - 5000000ull;  // 1969-12-31 23:59:59.5
  half_past.dwLowDateTime = static_cast<DWORD>(steps);
  half_past.dwHighDateTime = static_cast<DWORD>(steps >> 32);
  EXPECT_EQ(windows_calendar(half_past), -1);
}

// Without -m the system's drives are the drives, the current one the
// process's own; a host path with a drive letter is a host path unless
// -m gave that letter.
TEST_F(WindowsHost, SystemDrivesAndTheCurrentDirectory) {
  make_directory("SUB");
  write("SUB\\IN.TXT", "in");
  const std::string sub = root + "\\SUB";
  wchar_t saved[MAX_PATH + 1];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH + 1, saved), 0u);
  saved_current = saved;
  ASSERT_TRUE(SetCurrentDirectoryW(windows_wide(sub).c_str()));
  wchar_t full[MAX_PATH + 1];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH + 1, full), 0u);
  std::string expected = windows_narrow(full);
  for (char &c : expected)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (expected.find('~') != std::string::npos || expected.find(' ') != std::string::npos)
    GTEST_SKIP() << "the temporary directory's path is no DOS path as it is: " << expected;
  char text[dos_path_max + 1];
  ASSERT_EQ(dos_current_directory(text, sizeof text), 0);
  EXPECT_EQ(std::string(text), expected);
  EXPECT_EQ(read("IN.TXT"), "in");
  EXPECT_EQ(read(expected + "\\IN.TXT"), "in");

  dos_reset();
  char why[128] = "";
  ASSERT_EQ(dos_mount('Q', sub.c_str(), why, sizeof why), 0) << why;
  EXPECT_EQ(read("Q:\\IN.TXT"), "in");
  // Drive Q: given, a path on it is a file read through it: a directory is
  // none.
  EXPECT_NE(dos_mount('R', "Q:\\", why, sizeof why), 0);
}

}  // namespace
