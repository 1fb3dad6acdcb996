// Linked into tarnix_faults, a test build of tarnix: makes the file status
// or the close of one named file fail, as no real disk does on demand.
//   TARNIX_TEST_FAULT=status:NAME   the status query of host file NAME fails
//   TARNIX_TEST_FAULT=close:NAME    closing host file NAME fails
// Only this test binary reads the variable; tarnix itself reads none.

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos/dos_host.h"

namespace {

std::string fault_kind, fault_name;
dos_host_calls real_calls = dos_posix_calls;

bool names_faulty_file(int64_t handle) {
  char link[64], target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", static_cast<int>(handle));
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n < 0) return false;
  target[n] = '\0';
  const char *base = strrchr(target, '/');
  return fault_name == (base ? base + 1 : target);
}

int failing_status(void *drive, int64_t file, dos_file_info *info) {
  if (names_faulty_file(file)) return -1;
  return real_calls.file_status(drive, file, info);
}

int failing_close(void *drive, int64_t file) {
  bool fail = names_faulty_file(file);
  int closed = real_calls.close_file(drive, file);
  return fail ? -1 : closed;
}

const bool installed = [] {
  const char *fault = getenv("TARNIX_TEST_FAULT");
  if (fault == nullptr || strchr(fault, ':') == nullptr) return false;
  fault_kind.assign(fault, strchr(fault, ':'));
  fault_name = strchr(fault, ':') + 1;
  if (fault_kind == "status") dos_posix_calls.file_status = failing_status;
  if (fault_kind == "close") dos_posix_calls.close_file = failing_close;
  return true;
}();

}  // namespace
