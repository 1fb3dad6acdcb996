// The reason of the last failure the program may ask about
// (dos_last_failure), kept where it happens. Internal to the layer.
#ifndef TARNIX_DOS_DOS_FAILURE_H_
#define TARNIX_DOS_DOS_FAILURE_H_

// The layer's own reason: dos_why_no_drive, _missing or _not_file.
void dos_fail(int why);

// The host's reason, as errno gave it right after the call that failed:
// ENOENT is dos_why_missing, so that a name says the same whichever part
// of the walk found it missing.
void dos_fail_host(int error);

// The medium's own reason, which the listing tells the user too.
void dos_fail_medium(const char *reason);

// How many reasons media have given so far: the counts before and after
// a call tell whether the call gave one, which it then keeps.
unsigned dos_medium_reasons();

// A drive -m gave that could not be mounted, and why.
void dos_fail_unmounted(char letter, const char *reason);

// The kind of the last failure recorded: dos_why_...
int dos_failure_kind();

// The last failure as recorded, kept aside and put back around work done
// for later calls (files opened ahead of their turn), whose failures are
// told in their turn.
struct dos_failure_record {
  int why;
  int error;
  char text[128];
};
void dos_failure_keep(dos_failure_record *record);
void dos_failure_restore(const dos_failure_record &record);

// A host read's failure under a medium (an image file's): the host's
// reason, counted among the reasons given, so that the readers above it
// keep the host's words rather than guess their own.
void dos_fail_host_read(int error);

// A reader's failure, which each of its later reads gives again. reasons
// is dos_medium_reasons() before the call that failed: a reader below
// that said why during it (a damaged sector, a host's error) keeps its
// words, else words stand. Non-empty words, which the listing shows.
struct dos_read_failure {
  bool failed;
  dos_failure_record record;
};
void dos_read_failed(dos_read_failure *failure, unsigned reasons, const char *words);
// Gives the kept reason again, as one given now.
void dos_read_failed_again(const dos_read_failure &failure);

#endif  // TARNIX_DOS_DOS_FAILURE_H_
