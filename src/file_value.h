// One file's check value and status, as the listing shows them and the
// checker compares them: the file is opened through the DOS view, read to
// its end, its status taken after the read, and closed.
#ifndef TARNIX_FILE_VALUE_H_
#define TARNIX_FILE_VALUE_H_

#include <cstdint>

#include "dos/dos.h"

// Room for what a failure's reason says: the layer's words or a host's.
constexpr int file_reason_max = 127;

// What happened to the file. When it did not open, or what opened turned
// out to be no regular file, every other field but the reason's is false
// or zero.
struct file_value_result {
  bool opened;
  // Standard output's own file, asked to be left alone: closed again
  // unread, with every field after this one false or zero.
  bool is_output;
  bool read_failed;    // check_value covers the bytes delivered before the error
  bool have_status;    // info is the status taken after the read
  dos_file_info info;  // zero without the status
  // The status is had, the bytes read are known and, unless the read
  // failed, they are as many as info.size: the size shown is the one the
  // value covers. A file that grew or shrank while it was read fails this.
  bool bytes_agree;
  bool closed;
  uint32_t check_value;
  // Why the first of the failures above happened (empty without one),
  // whether it was that the file is not there at all, and whether the
  // reason is the medium's own ("encrypted"), which a listing tells too.
  bool missing;
  bool medium_reason;
  int why;  // the layer's dos_why_... of the reason, dos_why_none for words of its own
  char reason[file_reason_max + 1];
};

// Opens the file at path, a DOS path, computes its check value and takes
// its status, filling *result; when skip_output is set and the file is
// the one standard output writes to, closes it unread. Returns 0 when the
// file was opened, read whole, its bytes agree with its status and it
// closed; non-zero otherwise, with what happened in *result.
int file_value(const char *path, bool skip_output, file_value_result *result);

#endif  // TARNIX_FILE_VALUE_H_
