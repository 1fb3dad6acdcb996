// A Windows directory as a medium: the Win32 calls behind dos_host.h.
// Directories are held by their full path, read with FindFirstFileExW and
// named by tarnix's own rules: the layer makes every short name from the
// host names given here and matches its own wildcards, never the system's
// (whose short names differ from one system and volume to the next, and
// whose wildcards match through them). Files open with CreateFileW and are
// read only when they are regular files on a disk.

#include "dos/hosts/windows/windows_host.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_failure.h"
#include "dos/dos_host.h"

std::wstring windows_wide(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string windows_narrow(std::wstring_view text) {
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

int windows_errno(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    default: return EIO;
  }
}

int windows_file_identity(HANDLE handle, dos_file_id *id) {
  FILE_ID_INFO info;
  if (!GetFileInformationByHandleEx(handle, FileIdInfo, &info, sizeof info)) return windows_failed();
  uint64_t halves[2];
  static_assert(sizeof halves == sizeof info.FileId, "a file id is 128 bits");
  memcpy(halves, &info.FileId, sizeof halves);
  *id = {true, info.VolumeSerialNumber, halves[0] ^ halves[1]};
  return 0;
}

size_t windows_read_at_offset(HANDLE handle, uint64_t offset, unsigned char *buffer, size_t size,
                              bool *failed) {
  size_t done = 0;
  *failed = false;
  while (done < size) {
    const uint64_t at = offset + done;
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(at);
    place.OffsetHigh = static_cast<DWORD>(at >> 32);
    const size_t left = size - done;
    const DWORD asked = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD got = 0;
    if (!ReadFile(handle, buffer + done, asked, &got, &place)) {
      const DWORD error = GetLastError();
      *failed = error != ERROR_HANDLE_EOF;
      // The host's words for what failed, which the readers above keep.
      if (*failed) dos_fail_host_read(windows_errno(error));
      break;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

int windows_failed() {
  errno = windows_errno(GetLastError());
  return -1;
}

std::wstring windows_system_path(const std::wstring &path) {
  if (path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0) return path;
  if (path.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + path.substr(2);
  return L"\\\\?\\" + path;
}

namespace {

// 100 ns steps from 1601-01-01 to 1970-01-01.
constexpr int64_t windows_epoch_steps = 116444736000000000;
constexpr int64_t windows_steps_per_second = 10000000;

}  // namespace

int64_t windows_calendar(const FILETIME &time) {
  const int64_t steps =
      static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime) -
      windows_epoch_steps;
  const int64_t seconds = steps / windows_steps_per_second;
  return steps % windows_steps_per_second < 0 ? seconds - 1 : seconds;
}

FILETIME windows_file_time(int64_t calendar) {
  const auto steps = static_cast<uint64_t>(calendar * windows_steps_per_second + windows_epoch_steps);
  return FILETIME{static_cast<DWORD>(steps), static_cast<DWORD>(steps >> 32)};
}

namespace {

struct windows_volume : dos_volume {
  std::wstring root;  // absolute, without a trailing separator but a drive's root ("C:\")
};

struct windows_directory : dos_directory {
  std::wstring path;
};

struct windows_file : dos_file {
  HANDLE handle;
};


windows_volume *windows_volume_of(dos_volume *volume) {
  return static_cast<windows_volume *>(volume);
}
windows_directory *windows_directory_of(dos_directory *directory) {
  return static_cast<windows_directory *>(directory);
}
windows_file *windows_file_of(dos_file *file) { return static_cast<windows_file *>(file); }

std::wstring windows_join(const std::wstring &directory, std::string_view name) {
  std::wstring path = directory;
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  return path + windows_wide(name);
}

// Entries handed back by the layer have their host names NUL-terminated.
std::wstring windows_entry_path(dos_directory *directory, const dos_entry &entry) {
  return windows_join(windows_directory_of(directory)->path, entry.host_name);
}

// An absolute path without the separators that end it, but a drive's root.
int windows_full_path(const std::wstring &given, std::wstring *full) {
  const DWORD size = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  if (size == 0) return windows_failed();
  std::wstring path(size, L'\0');
  const DWORD length = GetFullPathNameW(given.c_str(), size, path.data(), nullptr);
  if (length == 0 || length >= size) return windows_failed();
  path.resize(length);
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  *full = path;
  return 0;
}

// The attributes of what path names, following a link to what it names.
int windows_followed_attributes(const std::wstring &path, BY_HANDLE_FILE_INFORMATION *info) {
  HANDLE handle = CreateFileW(windows_system_path(path).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return windows_failed();
  const BOOL got = GetFileInformationByHandle(handle, info);
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (!got) {
    errno = windows_errno(error);
    return -1;
  }
  return 0;
}

// A directory to be read, if path names one (through links too).
int windows_open_path(dos_volume *volume, const std::wstring &path, dos_directory **out) {
  BY_HANDLE_FILE_INFORMATION info;
  if (windows_followed_attributes(path, &info) != 0) return -1;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    errno = ENOTDIR;
    return -1;
  }
  *out = new windows_directory{{volume}, path};
  return 0;
}

int windows_open_root(dos_volume *volume, dos_directory **out) {
  return windows_open_path(volume, windows_volume_of(volume)->root, out);
}

int windows_current(std::wstring *path) {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return windows_failed();
  std::wstring text(size, L'\0');
  const DWORD length = GetCurrentDirectoryW(size, text.data());
  if (length == 0 || length >= size) return windows_failed();
  text.resize(length);
  return windows_full_path(text, path);
}

int windows_open_current(dos_volume *volume, dos_directory **out) {
  std::wstring path;
  if (windows_current(&path) != 0) return -1;
  return windows_open_path(volume, path, out);
}

// Equal but for case, as the system compares names.
bool windows_same_name(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

int windows_locate_current(dos_volume *volume, std::vector<std::string> *names) {
  std::wstring here;
  if (windows_current(&here) != 0) return -1;
  const std::wstring &root = windows_volume_of(volume)->root;
  const size_t length = root.back() == L'\\' ? root.size() - 1 : root.size();
  if (here.size() < length || !windows_same_name(std::wstring_view(here).substr(0, length), root.substr(0, length)) ||
      (here.size() > length && here[length] != L'\\'))
    return 1;
  names->clear();
  size_t start = length;
  while (start < here.size()) {
    const size_t end = here.find(L'\\', start + 1);
    const std::wstring_view name =
        std::wstring_view(here).substr(start + 1, (end == std::wstring::npos ? here.size() : end) - start - 1);
    if (!name.empty()) names->push_back(windows_narrow(name));
    start = end == std::wstring::npos ? here.size() : end;
  }
  return 0;
}

int windows_open_directory(dos_directory *directory, const dos_entry &entry, dos_directory **out) {
  return windows_open_path(directory->volume, windows_entry_path(directory, entry), out);
}

int windows_open_parent(dos_directory *directory, dos_directory **out) {
  const std::wstring &path = windows_directory_of(directory)->path;
  const size_t separator = path.find_last_of(L'\\');
  std::wstring parent = separator == std::wstring::npos ? path : path.substr(0, separator);
  // A drive's root keeps its separator, and is its own parent.
  if (parent.size() == 2 && parent[1] == L':') parent += L'\\';
  return windows_open_path(directory->volume, parent, out);
}

int windows_open_named(dos_directory *directory, const char *host_name, dos_directory **out) {
  return windows_open_path(directory->volume,
                           windows_join(windows_directory_of(directory)->path, host_name), out);
}

void windows_close_directory(dos_directory *directory) { delete windows_directory_of(directory); }

// A link (a reparse point) is asked, since it is followed; a device is
// never opened.
unsigned char windows_kind(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return dos_kind_unknown;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return dos_kind_directory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return dos_kind_other;
  return dos_kind_file;
}

// The system's attribute bits that are DOS's, at DOS's places.
unsigned char windows_dos_attributes(DWORD attributes) {
  return static_cast<unsigned char>(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE));
}

struct windows_found {
  std::string name;
  DWORD attributes;
};

int windows_read_directory(dos_directory *directory, dos_entry_sink *sink) {
  const std::wstring pattern =
      windows_system_path(windows_join(windows_directory_of(directory)->path, "*"));
  WIN32_FIND_DATAW data;
  // The basic level leaves out the system's short names, which tarnix
  // never uses; a large fetch reads the directory in fewer calls.
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                 nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER)
    find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                            nullptr, 0);
  std::vector<windows_found> found;
  size_t bytes = 0;
  if (find == INVALID_HANDLE_VALUE) {
    // A drive's empty root has not even "." and "..".
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return windows_failed();
  } else {
    do {
      const wchar_t *name = data.cFileName;
      if (wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0) continue;
      found.push_back({windows_narrow(name), data.dwFileAttributes});
      bytes += found.back().name.size() + 1;
    } while (FindNextFileW(find, &data));
    const DWORD error = GetLastError();
    FindClose(find);
    if (error != ERROR_NO_MORE_FILES) {
      errno = windows_errno(error);
      return -1;
    }
  }
  sink->reserve(sink, found.size(), bytes);
  for (const windows_found &each : found) {
    dos_entry given{};
    given.host_name = each.name;
    given.kind = windows_kind(each.attributes);
    given.attributes = windows_dos_attributes(each.attributes);
    sink->add(sink, given);
  }
  return 0;
}

unsigned char windows_entry_kind(dos_directory *directory, const dos_entry &entry) {
  BY_HANDLE_FILE_INFORMATION info;
  if (windows_followed_attributes(windows_entry_path(directory, entry), &info) != 0)
    return dos_kind_file;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? dos_kind_directory
         : (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0  ? dos_kind_other
                                                                  : dos_kind_file;
}

// Whether what the handle reads is a regular file: a file on a disk that
// is no directory (never a pipe, a console or another device).
int windows_regular(HANDLE handle, BY_HANDLE_FILE_INFORMATION *info) {
  if (GetFileType(handle) != FILE_TYPE_DISK) return dos_open_not_file;
  if (!GetFileInformationByHandle(handle, info)) return windows_failed();
  return (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? dos_open_not_file : 0;
}


long windows_read(dos_file *file, unsigned char *buffer, size_t size) {
  // One read takes at most what a DWORD counts; the stream asks again.
  const DWORD asked = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  DWORD got = 0;
  if (!ReadFile(windows_file_of(file)->handle, buffer, asked, &got, nullptr)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    return windows_failed();
  }
  return static_cast<long>(got);
}

// A read at offset moves a synchronous handle's place: it is put back, so
// that reads in order go on from where they were.
long windows_read_at(dos_file *file, uint64_t offset, unsigned char *buffer, size_t size) {
  HANDLE handle = windows_file_of(file)->handle;
  LARGE_INTEGER here{}, zero{};
  if (!SetFilePointerEx(handle, zero, &here, FILE_CURRENT)) return windows_failed();
  bool failed = false;
  const size_t done = windows_read_at_offset(handle, offset, buffer, size, &failed);
  if (!SetFilePointerEx(handle, here, nullptr, FILE_BEGIN) || failed) return windows_failed();
  return static_cast<long>(done);
}

int windows_status(dos_file *file, dos_file_info *info) {
  BY_HANDLE_FILE_INFORMATION got;
  const int regular = windows_regular(windows_file_of(file)->handle, &got);
  if (regular == dos_open_not_file) return dos_status_not_a_file;
  if (regular != 0) return -1;
  if (!file->id.known) windows_file_identity(windows_file_of(file)->handle, &file->id);
  info->size = static_cast<int64_t>((static_cast<uint64_t>(got.nFileSizeHigh) << 32) | got.nFileSizeLow);
  info->modified = dos_stamp{dos_stamp_calendar, windows_calendar(got.ftLastWriteTime), {}};
  return 0;
}

int windows_close(dos_file *file) {
  const BOOL closed = CloseHandle(windows_file_of(file)->handle);
  const DWORD error = GetLastError();
  delete windows_file_of(file);
  if (closed) return 0;
  errno = windows_errno(error);
  return -1;
}

const dos_file_calls windows_file_calls = {
    .read = windows_read,
    .read_cached = nullptr,
    .cached = nullptr,
    .hint = nullptr,
    .status = windows_status,
    .close = windows_close,
    .identify_file = nullptr,
    .read_at = windows_read_at,
    .seek = nullptr,
    .stamp = nullptr,
};

// Shared for reading, writing and deleting, so that tarnix never stands in
// the way of another program; links are followed, and what opens is read
// only when it is a regular file, which also gives its identity.
int windows_open_file(dos_directory *directory, const dos_entry &entry, dos_file **out) {
  const std::wstring path = windows_system_path(windows_entry_path(directory, entry));
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return windows_failed();
  BY_HANDLE_FILE_INFORMATION info;
  const int regular = windows_regular(handle, &info);
  if (regular != 0) {
    const int failed = errno;
    CloseHandle(handle);
    errno = failed;
    return regular;
  }
  auto *file = new windows_file{{&windows_file_calls, {}}, handle};
  windows_file_identity(handle, &file->id);
  *out = file;
  return 0;
}

// A link is told by its own attributes, not followed, and has no identity
// here; any other directory is told by its volume and file index.
int windows_identify_directory(dos_directory *directory, const dos_entry *entry,
                               dos_identity *identity, dos_reach *reach) {
  const std::wstring path = entry == nullptr ? windows_directory_of(directory)->path
                                             : windows_entry_path(directory, *entry);
  WIN32_FILE_ATTRIBUTE_DATA own;
  if (!GetFileAttributesExW(windows_system_path(path).c_str(), GetFileExInfoStandard, &own))
    return windows_failed();
  if (entry != nullptr && (own.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    *reach = dos_reach_link;
    *identity = {};
    return 0;
  }
  HANDLE handle = CreateFileW(windows_system_path(path).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return windows_failed();
  dos_file_id id;
  const int identified = windows_file_identity(handle, &id);
  CloseHandle(handle);
  if (identified != 0) return -1;
  *reach = dos_reach_own;
  *identity = {id.device, id.inode};
  return 0;
}

// A directory is this medium's; a file is left for the media that read
// images; anything else cannot be a drive, with the host's reason.
int windows_open_path(const char *path, dos_volume **volume, char *why, size_t why_size) {
  std::wstring root;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (windows_full_path(windows_wide(path), &root) != 0 ||
      (!GetFileAttributesExW(windows_system_path(root).c_str(), GetFileExInfoStandard, &data) &&
       windows_failed() != 0)) {
    snprintf(why, why_size, "%s", strerror(errno));
    return dos_probe_refused;
  }
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return dos_probe_declined;
  *volume = new windows_volume{{&windows_medium}, root};
  return dos_probe_accepted;
}

void windows_close_volume(dos_volume *volume) { delete windows_volume_of(volume); }

}  // namespace

const dos_medium windows_medium = {
    .open_path = windows_open_path,
    .probe_source = nullptr,
    .reads_partitions = false,
    .close_volume = windows_close_volume,
    .open_root = windows_open_root,
    .open_current = windows_open_current,
    .locate_current = windows_locate_current,
    .open_directory = windows_open_directory,
    .open_parent = windows_open_parent,
    .open_named = windows_open_named,
    .close_directory = windows_close_directory,
    .read_directory = windows_read_directory,
    .entry_kind = windows_entry_kind,
    .stamp_directory = nullptr,
    .open_file = windows_open_file,
    .identify_directory = windows_identify_directory,
};
