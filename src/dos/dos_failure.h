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

// The kind of the last failure recorded: dos_why_...
int dos_failure_kind();

#endif  // TARNIX_DOS_DOS_FAILURE_H_
