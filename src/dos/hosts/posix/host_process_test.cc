// The process's standard descriptors at start, and which file standard
// output is: in a child process each, so that the test's own stay as
// they are.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "dos/dos.h"
#include "dos/dos_host.h"

namespace {

// Whether fd is open read-only on /dev/null.
bool on_null_read_only(int fd) {
  struct stat st, null;
  return fstat(fd, &st) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(st.st_mode) &&
         st.st_rdev == null.st_rdev && (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY;
}

TEST(HostProcess, ClosedStandardDescriptorsAreOpenedOnNull) {
  const struct {
    const char *what;
    bool close[3];
  } cases[] = {
      {"none closed", {false, false, false}},
      {"input", {true, false, false}},
      {"output", {false, true, false}},
      {"input and error", {true, false, true}},
      {"all three", {true, true, true}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          // One open before, to tell that the descriptors left open stay.
          const int kept = open("/dev/zero", O_RDONLY);
          for (int fd = 0; fd < 3; ++fd) {
            if (c.close[fd]) {
              close(fd);
            } else if (kept >= 0) {
              dup2(kept, fd);
            }
          }
          if (kept >= 0) close(kept);
          bool right = dos_start() == 0;
          for (int fd = 0; fd < 3; ++fd) right = right && c.close[fd] == on_null_read_only(fd);
          // Nothing opened now takes one of them.
          right = right && open("/dev/zero", O_RDONLY) > 2;
          _exit(right ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
  }
}

TEST(HostProcess, StandardOutputIsTheFileItWritesTo) {
  EXPECT_EXIT(
      {
        FILE *file = tmpfile();
        struct stat st;
        dos_file_id id;
        const bool right = file != nullptr && dup2(fileno(file), STDOUT_FILENO) == STDOUT_FILENO &&
                           fstat(fileno(file), &st) == 0 && dos_host_output_id(&id) == 0 &&
                           id.known && id.device == static_cast<uint64_t>(st.st_dev) &&
                           id.inode == static_cast<uint64_t>(st.st_ino);
        close(STDOUT_FILENO);
        const bool closed_fails = dos_host_output_id(&id) != 0;
        _exit(right && closed_fails ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
