// One file's check value and status, as the listing shows them and the
// checker compares them: the file is opened through the DOS view, read to
// its end, its status taken after the read, and closed.
#ifndef TARNIX_FILE_VALUE_H_
#define TARNIX_FILE_VALUE_H_

#include <cstdint>

#include "dos/dos.h"

// What happened to the file. When it did not open, or what opened turned
// out to be no regular file, every other field is false or zero.
struct file_value_result {
  bool opened;
  bool read_failed;    // check_value covers the bytes delivered before the error
  bool have_status;    // info is the status taken after the read
  dos_file_info info;  // zero without the status
  // The status is had, the bytes read are known and, unless the read
  // failed, they are as many as info.size: the size shown is the one the
  // value covers. A file that grew or shrank while it was read fails this.
  bool bytes_agree;
  bool closed;
  uint32_t check_value;
};

// Opens the file at path, a DOS path, computes its check value and takes
// its status, filling *result. Returns 0 when the file was opened, read
// whole, its bytes agree with its status and it closed; non-zero otherwise,
// with what happened in *result.
int file_value(const char *path, file_value_result *result);

#endif  // TARNIX_FILE_VALUE_H_
