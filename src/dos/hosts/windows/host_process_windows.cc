// The process's own facts on Windows: its standard streams, which file
// standard output writes to, which of its outputs are consoles, its
// arguments as typed, local time and the clock.

// windows.h before the headers that need its types.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_host.h"
#include "dos/hosts/windows/windows_host.h"

// A drive without its disk (an empty card reader) is asked about at start
// like any other: the system is told to fail such calls rather than ask
// the user. Standard input is read as bytes, as a listing is: its reader
// takes CR LF and the 0x1A end mark itself. Standard output and error
// stay text streams, whose line ends are the system's own, CR LF.
int dos_start() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  return _setmode(_fileno(stdin), _O_BINARY) == -1 ? -1 : 0;
}

const char *dos_drives_note() { return "else the system's X:"; }

// fopen takes the path in the code page, which names few of the files a
// UTF-8 path can name.
FILE *dos_open_listing(const char *path) { return _wfopen(windows_wide(path).c_str(), L"rb"); }

// The C library tells a disk file (_S_IFREG) from a pipe (_S_IFIFO) and a
// console or NUL (_S_IFCHR) by the handle's file type.
bool dos_listing_is_file(FILE *listing) {
  struct _stat64 st;
  return _fstat64(_fileno(listing), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
}

namespace {

// A console, not merely a character device: _isatty says yes to NUL too.
bool windows_is_console(DWORD which) {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

}  // namespace

bool dos_error_is_terminal() { return windows_is_console(STD_ERROR_HANDLE); }

bool dos_output_is_terminal() { return windows_is_console(STD_OUTPUT_HANDLE); }

// The tick count is read from memory the system shares with the process:
// no call into the kernel, 10 to 16 ms coarse.
int64_t dos_clock_ms() { return static_cast<int64_t>(GetTickCount64()); }

int dos_arguments(int *argc, char ***argv) {
  static std::vector<std::string> texts;
  static std::vector<char *> pointers;
  int count = 0;
  wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return -1;
  texts.clear();
  for (int i = 0; i < count; ++i) texts.push_back(windows_narrow(wide[i]));
  LocalFree(wide);
  pointers.clear();
  for (std::string &text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  *argc = count;
  *argv = pointers.data();
  return 0;
}

// Only a file on a disk can be one tarnix lists. Wine tells no volume
// (serial number 0) for a handle it was given by the host: that file
// cannot be told.
int dos_host_output_id(dos_file_id *id, bool *regular) {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == INVALID_HANDLE_VALUE || output == nullptr || GetFileType(output) != FILE_TYPE_DISK)
    return -1;
  FILE_STANDARD_INFO standard;
  if (windows_file_identity(output, id) != 0 || id->device == 0 ||
      !GetFileInformationByHandleEx(output, FileStandardInfo, &standard, sizeof standard))
    return -1;
  if (regular != nullptr) *regular = !standard.Directory;
  return 0;
}

int dos_host_stream_id(FILE *stream, dos_file_id *id) {
  const intptr_t handle = _get_osfhandle(_fileno(stream));
  if (handle == -1) return -1;
  // The C library keeps the handle as an integer; the system's own type.
  HANDLE file = reinterpret_cast<HANDLE>(handle);  // NOLINT(performance-no-int-to-ptr)
  if (GetFileType(file) != FILE_TYPE_DISK || windows_file_identity(file, id) != 0 ||
      id->device == 0)
    return -1;
  return 0;
}

// The zone's rule for the date itself, daylight saving time included, as
// the system keeps it (SystemTimeToTzSpecificLocalTime; msvcrt's
// localtime applies today's offset to every date, and misreads a TZ
// variable written for other systems).
int dos_host_local_time(int64_t calendar, struct tm *local) {
  const FILETIME time = windows_file_time(calendar);
  SYSTEMTIME universal, wall;
  if (calendar < -11644473600 || !FileTimeToSystemTime(&time, &universal) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &wall))
    return -1;
  *local = tm{};
  local->tm_year = wall.wYear - 1900;
  local->tm_mon = wall.wMonth - 1;
  local->tm_mday = wall.wDay;
  local->tm_hour = wall.wHour;
  local->tm_min = wall.wMinute;
  local->tm_sec = wall.wSecond;
  local->tm_wday = wall.wDayOfWeek;
  local->tm_isdst = -1;
  return 0;
}

// Each conversion asks the system's own setting: nothing to read ahead.
void dos_host_read_time_zone() {}
