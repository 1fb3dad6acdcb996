#include "dos_failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dos.h"

namespace {

int dos_failure_why = dos_why_none;
int dos_failure_error = 0;

}  // namespace

void dos_fail(int why) {
  dos_failure_why = why;
  dos_failure_error = 0;
}

void dos_fail_host(int error) {
  if (error == ENOENT) {
    dos_fail(dos_why_missing);
    return;
  }
  dos_failure_why = dos_why_host;
  // A call that failed without saying why still failed.
  dos_failure_error = error != 0 ? error : EIO;
}

int dos_last_failure(int *why, char *text, size_t size) {
  *why = dos_failure_why;
  const char *words = "";
  switch (dos_failure_why) {
    case dos_why_no_drive: words = "no such drive"; break;
    case dos_why_missing: words = "no such file or directory"; break;
    case dos_why_not_file: words = "not a regular file"; break;
    case dos_why_host: words = strerror(dos_failure_error); break;
    default: break;
  }
  snprintf(text, size, "%s", words);
  return 0;
}
