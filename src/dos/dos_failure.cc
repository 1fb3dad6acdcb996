/*
 * Holds the one most recent failure of the layer as a kind, a host error number and a text, each
 * new failure replacing the last. dos_last_failure turns it into words on request. A count of
 * reasons given runs beside it, so a reader can tell whether a failed read already explained
 * itself, and a record lets a failure be kept and raised again later.
 */
#include "dos/dos_failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dos/dos.h"
#include "dos/dos_host.h"

namespace {

int dos_failure_why = dos_why_none;
int dos_failure_error = 0;
// Sized from the record's own text, so that keep and restore can copy the whole array either way.
// Meaningful only for the medium and unmounted kinds; other failures leave old words here.
char dos_failure_text[sizeof dos_failure_record::text];
unsigned dos_failure_medium_count = 0;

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
  dos_failure_why = error == ENOTDIR ? dos_why_not_directory : dos_why_host;
  // A call that failed without saying why still failed.
  dos_failure_error = error != 0 ? error : EIO;
}

void dos_fail_medium(const char *reason) {
  ++dos_failure_medium_count;
  dos_failure_why = dos_why_medium;
  dos_failure_error = 0;
  dos_copy_text(dos_failure_text, sizeof dos_failure_text, reason);
}

void dos_refuse(const char *reason) { dos_fail_medium(reason); }

unsigned dos_medium_reasons() { return dos_failure_medium_count; }

void dos_fail_unmounted(char letter, const char *reason) {
  dos_failure_why = dos_why_unmounted;
  dos_failure_error = 0;
  snprintf(dos_failure_text, sizeof dos_failure_text, "drive %c: could not be mounted: %s", letter,
           reason);
}

int dos_failure_kind() { return dos_failure_why; }

void dos_failure_keep(dos_failure_record *record) {
  record->why = dos_failure_why;
  record->error = dos_failure_error;
  memcpy(record->text, dos_failure_text, sizeof record->text);
}

void dos_failure_restore(const dos_failure_record &record) {
  dos_failure_why = record.why;
  dos_failure_error = record.error;
  memcpy(dos_failure_text, record.text, sizeof dos_failure_text);
}

// Counted like a medium's reason, so that dos_read_failed keeps the host's error instead of
// covering it with its general words.
void dos_fail_host_read(int error) {
  dos_fail_host(error);
  ++dos_failure_medium_count;
}

// reasons is the count taken before the read: if it was 5 and is still 5, nobody gave a reason and
// words is recorded; at 6 the reason given stands. Only the first failure is kept.
void dos_read_failed(dos_read_failure *failure, unsigned reasons, const char *words) {
  if (failure->failed) return;
  if (dos_failure_medium_count == reasons) dos_fail_medium(words);
  failure->failed = true;
  dos_failure_keep(&failure->record);
}

void dos_read_failed_again(const dos_read_failure &failure) {
  dos_failure_restore(failure.record);
  ++dos_failure_medium_count;
}

int dos_last_failure(int *why, char *text, size_t size) {
  *why = dos_failure_why;
  const char *words = "";
  switch (dos_failure_why) {
    case dos_why_no_drive: words = "no such drive"; break;
    case dos_why_missing: words = "no such file or directory"; break;
    case dos_why_not_file: words = "not a regular file"; break;
    case dos_why_host:
    case dos_why_not_directory: words = strerror(dos_failure_error); break;
    case dos_why_medium:
    case dos_why_unmounted: words = dos_failure_text; break;
    default: break;
  }
  dos_copy_text(text, size, words);
  return 0;
}
