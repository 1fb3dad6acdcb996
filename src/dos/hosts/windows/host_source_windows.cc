// Host files as byte sources on Windows: read-only, each read at its own
// offset.

#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "dos/hosts/host_source.h"
#include "dos/hosts/windows/windows_host.h"

namespace {

struct host_source : dos_source {
  std::string path;  // as opened, for the files beside it
  HANDLE handle;
};

host_source *host_source_of(dos_source *source) { return static_cast<host_source *>(source); }

// Retries short reads: fewer bytes only at the end of the file or on an
// error.
size_t host_source_read_at(dos_source *source, uint64_t offset, void *buffer, size_t size) {
  bool failed = false;
  return windows_read_at_offset(host_source_of(source)->handle, offset,
                                static_cast<unsigned char *>(buffer), size, &failed);
}

// The file's change and modification times vouch for all it holds, once
// they are host_settle_seconds old.
int host_source_stamp(dos_source *source, uint64_t version[2]) {
  FILE_BASIC_INFO info;
  if (!GetFileInformationByHandleEx(host_source_of(source)->handle, FileBasicInfo, &info,
                                    sizeof info))
    return -1;
  FILETIME now_time;
  GetSystemTimeAsFileTime(&now_time);
  const int64_t now =
      static_cast<int64_t>((static_cast<uint64_t>(now_time.dwHighDateTime) << 32) | now_time.dwLowDateTime);
  const int64_t settled = now - host_settle_seconds * 10000000;
  const int64_t changed = info.ChangeTime.QuadPart, modified = info.LastWriteTime.QuadPart;
  if (changed > settled || modified > settled) return 1;
  version[0] = static_cast<uint64_t>(changed);
  version[1] = static_cast<uint64_t>(modified);
  return 0;
}

void host_source_close(dos_source *source) {
  CloseHandle(host_source_of(source)->handle);
  delete host_source_of(source);
}

int host_source_sibling(dos_source *source, const char *name, dos_source **sibling) {
  return host_source_open_beside(host_source_of(source)->path.c_str(), name, sibling);
}

const dos_source_calls host_source_calls = {
    .read_at = host_source_read_at,
    .stamp = host_source_stamp,
    .close = host_source_close,
    .open_sibling = host_source_sibling,
    .view = nullptr,
};

// What path names, when it is a regular file: its attributes, or false.
bool host_regular_attributes(const char *path, WIN32_FILE_ATTRIBUTE_DATA *data) {
  std::wstring full = windows_wide(path);
  return GetFileAttributesExW(full.c_str(), GetFileExInfoStandard, data) &&
         (data->dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool host_is_regular_file(const char *path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return host_regular_attributes(path, &data);
}

// The path of the file at path once every link on the way is followed, as
// \\?\C:\DIR\NAME, or empty. Opened asking no access: its name is
// wanted, not its bytes.
std::wstring host_final_path(const std::string &path) {
  HANDLE handle = CreateFileW(windows_wide(path).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  std::wstring final(GetFinalPathNameByHandleW(handle, nullptr, 0, flags), L'\0');
  const DWORD length =
      final.empty() ? 0 : GetFinalPathNameByHandleW(handle, final.data(),
                                                    static_cast<DWORD>(final.size()), flags);
  CloseHandle(handle);
  final.resize(length < final.size() ? length : 0);
  return final;
}

}  // namespace

const char host_path_separators[] = "\\/";

int host_reach_beside(const std::string &directory, const std::string &file,
                      std::string *reached) {
  const DWORD attributes = GetFileAttributesW(windows_wide(file).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return -1;
  *reached = file;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return host_is_regular_file(file.c_str()) ? 0 : -1;
  // Only to a file in the directory itself: a name in a sheet must not
  // lead a read elsewhere.
  const std::wstring target = host_final_path(file);
  std::wstring home = host_final_path(directory.empty() ? "." : directory);
  if (!home.empty() && home.back() == L'\\') home.pop_back();  // a volume's root
  const size_t in = target.find_last_of(L'\\');
  if (target.empty() || home.empty() || in == std::wstring::npos) return -1;
  if (CompareStringOrdinal(target.data(), static_cast<int>(in), home.data(),
                           static_cast<int>(home.size()), TRUE) != CSTR_EQUAL)
    return dos_sibling_outside;
  *reached = windows_narrow(target);
  return host_is_regular_file(reached->c_str()) ? 0 : -1;
}

// Only regular files are read: a device (a disk's, a pipe, a console) is
// declined, so that no medium reads it.
int host_source_open(const char *path, dos_source **source, char *why, size_t why_size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!host_regular_attributes(path, &data)) return dos_probe_declined;
  HANDLE handle = CreateFileW(windows_wide(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  LARGE_INTEGER size;
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
      !GetFileSizeEx(handle, &size)) {
    windows_failed();
    snprintf(why, why_size, "%s", handle == INVALID_HANDLE_VALUE ? strerror(errno) : "cannot read the image");
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    return dos_probe_refused;
  }
  *source = new host_source{{&host_source_calls, static_cast<uint64_t>(size.QuadPart)}, path, handle};
  return dos_probe_accepted;
}
