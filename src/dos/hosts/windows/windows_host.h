// Windows directories as a medium (windows_host.cc), and what the host's
// other files (host_source_windows.cc, host_process_windows.cc) share with
// it: names are UTF-16 at the system and UTF-8 inside tarnix.
#ifndef TARNIX_DOS_HOSTS_WINDOWS_WINDOWS_HOST_H_
#define TARNIX_DOS_HOSTS_WINDOWS_WINDOWS_HOST_H_

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/dos_host.h"

extern const dos_medium windows_medium;

// UTF-8 as UTF-16 and back; what is no valid sequence becomes U+FFFD.
std::wstring windows_wide(std::string_view text);
std::string windows_narrow(std::wstring_view text);

// The errno value that says what a system error code says, so that a
// reason reads as it does on other hosts ("No such file or directory").
int windows_errno(DWORD error);

// Which file a handle reads: its volume's serial number and its file id.
// 0, or -1 with errno set.
int windows_file_identity(HANDLE handle, dos_file_id *id);

// Sets errno from GetLastError() and returns -1.
int windows_failed();

// Reads up to size bytes of handle at offset (OVERLAPPED, so that no
// place of read is needed): the count, short only at the end or on a
// failure, when *failed is set.
size_t windows_read_at_offset(HANDLE handle, uint64_t offset, unsigned char *buffer, size_t size,
                              bool *failed);

// An absolute path as the system is given it: in its own namespace
// (\\?\), so that no length limit applies and a name such as CON or NUL
// in a directory is that directory's file, never a device.
std::wstring windows_system_path(const std::wstring &path);

// A file time (100 ns steps since 1601) as seconds since 1970, rounded
// down, and back.
int64_t windows_calendar(const FILETIME &time);
FILETIME windows_file_time(int64_t calendar);

#endif  // TARNIX_DOS_HOSTS_WINDOWS_WINDOWS_HOST_H_
