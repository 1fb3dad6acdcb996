// The command line's options: one table, which both reads them and
// writes them out for --help. "--", which ends them, is none of them;
// @FILE stands anywhere and is read before them.
#ifndef TARNIX_DRIVER_OPTIONS_H_
#define TARNIX_DRIVER_OPTIONS_H_

#include <cstdio>

#include "listing/check_listing.h"

// What an option does.
enum option_kind : unsigned char {
  option_mount,       // -m: the next argument gives a drive
  option_trees,       // -s
  option_media,       // -a
  option_long_names,  // -l
  option_check,       // -c
  option_check_flag,  // one of the options that go with -c: sets its flag
  option_progress,    // --progress
  option_no_progress, // --no-progress
  option_usage,       // -h: an option only as the first argument
  option_help,        // --help
  option_version,     // --version
  // @FILE, whose lines the layer puts in its place before the options are
  // read (dos_argument_files): a line of the help that option_find never
  // gives.
  option_argument_file,
};

// One line of the help, and when it has a name the option it tells of.
struct option_row {
  // As typed, exactly; null for a line no argument names: a further line
  // of the option before, or @FILE's.
  const char *name;
  bool check_options::*flag;  // option_check_flag's
  const char *shown;          // the help's left column
  const char *help;
  option_kind kind;
  // The host's note on the drives not given follows help, in brackets.
  bool drives_note;
};

inline constexpr option_row option_table[] = {
    {"-m", nullptr, "-m X:=DIR", "drive X: is the host directory DIR", option_mount, true},
    {nullptr, nullptr, "-m X:=IMAGE", "or the FAT volume, CD-ROM image or ZIP archive in IMAGE",
     option_mount, false},
    {nullptr, nullptr, "-m X:=Y:\\PATH",
     "or the one in the file at PATH on drive Y: (given before)", option_mount, false},
    {"-s", nullptr, "-s", "each directory below them too, depth first", option_trees, false},
    {"-a", nullptr, "-a", "with -s: archives and disk and CD images as directories too",
     option_media, false},
    {"-l", nullptr, "-l", "each made name's line ends with the file's own, long name",
     option_long_names, false},
    {"-c", nullptr, "-c LISTING...", "check the files saved listings name; - reads standard input",
     option_check, false},
    {"--quiet", &check_options::quiet, "--quiet", "with -c: no OK lines", option_check_flag,
     false},
    {"--status", &check_options::status_only, "--status",
     "with -c: nothing on either stream; the status tells", option_check_flag, false},
    {"--strict", &check_options::strict, "--strict",
     "with -c: improper lines, wrong or missing counts fail too", option_check_flag, false},
    {"--ignore-missing", &check_options::ignore_missing, "--ignore-missing",
     "with -c: file lines whose file is not there are skipped", option_check_flag, false},
    {"--new", &check_options::new_files, "--new",
     "with -c: files of listed directories no line names: NEW", option_check_flag, false},
    {"--progress", nullptr, "--progress",
     "a line of progress on standard error, terminal or not", option_progress, false},
    {"--no-progress", nullptr, "--no-progress", "none, though standard error is a terminal",
     option_no_progress, false},
    {"-h", nullptr, "-h", "first argument only: the usage text alone, on standard error",
     option_usage, false},
    {"--help", nullptr, "--help", "the usage text and the options", option_help, false},
    {"--version", nullptr, "--version", "the version line alone", option_version, false},
    {nullptr, nullptr, "@FILE", "each line of FILE one argument; anywhere, even after --",
     option_argument_file, false},
};

// The row of the option arg names, or null when it names none.
const option_row *option_find(const char *arg);

// Whether the options, read as far as they go (to "--" or the first
// argument that is none), give --status: looked for before they are read,
// so that a run asked to be silent writes nothing from its start.
bool options_ask_silence(int argc, char **argv);

// Writes the options' part of the help to stream, after a blank line,
// with drives_note where the table asks for it. Returns 0, or non-zero
// when writing failed.
int options_write_help(FILE *stream, const char *drives_note);

#endif  // TARNIX_DRIVER_OPTIONS_H_
