// tarnix: lists files with the CRC-32 of their contents, in a DOS-style
// listing.
//
// The run, top to bottom (main, at the end): the lines of @ files in the
// place of their names, the usage if asked, the options with the drives
// -m gives, the banner, then the check of saved listings (-c) or for each
// file specification a header, a line per matching file and, with -s, the
// same for every directory below it, depth first; at the very end, one
// count for all of them.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "ascii.h"
#include "dos/dos.h"
#include "exit_status.h"
#include "file_value.h"
#include "listing/check_listing.h"
#include "listing/listing_line.h"
#include "listing/listing_read.h"
#include "listing/listing_text.h"
#include "driver/options.h"
#include "driver/progress.h"
#include "driver/tree_walk.h"
#include "printable.h"
#include "report.h"
#include "split_path.h"

#ifndef TARNIX_VERSION
#error "TARNIX_VERSION comes from the build: project() in CMakeLists.txt"
#endif

namespace {

constexpr int full_path_max = listing_prefix_max + dos_name_max;

// Set when a file, a directory or an archive or image the listing should
// hold was not opened or read whole: the run then ends with exit_failed,
// so that a listing with holes is never taken for a whole one. A file left
// out because it is the listing being written is no hole: it cannot have
// a value of its own there.
bool run_unread = false;

int write_banner(FILE *stream) {
  return fprintf(stream, "%s%s%s\n", text_banner_start, TARNIX_VERSION, text_banner_end) < 0;
}

// --status: the run writes nothing, its banner and the -m drives that
// did not mount included. A refused command line is no such run: it
// says why as it would without.
bool run_silent = false;

// The banner on standard error, where every run but --help's and
// --version's begins: once, before the first message.
void banner_first() {
  static bool written = false;
  if (written || run_silent) return;
  write_banner(stderr);
  written = true;
}

int write_usage(FILE *stream) {
  return fprintf(stream, "\n%s\n%s\n", text_usage, text_usage_note) < 0;
}

// Once standard output has failed nothing more is worth reading: the run
// stops with this.
int output_failed() {
  report(text_output_failed, nullptr, "\n");
  return exit_failed;
}

// --help and --version write to standard output, and to standard error
// only when that fails.
int write_help(bool options) {
  write_banner(stdout);
  if (options) {
    write_usage(stdout);
    options_write_help(stdout, dos_drives_note());
  }
  return fflush(stdout) == 0 && !ferror(stdout) ? exit_ok : output_failed();
}

// A bad option: one line, and nothing is listed.
int refuse(const char *message, const char *text = nullptr, const char *rest = "") {
  run_silent = false;
  banner_first();
  report(message, text, "%s\n", rest);
  return exit_refused;
}

// A -m value that cannot be mounted: one line naming it, or only "(too
// long)" for one too long to be a path.
void report_mount(const char *value, const char *reason) {
  banner_first();
  report("tarnix: -m ", strlen(value) > dos_path_max ? "(too long)" : value, ": %s\n", reason);
}

// A bad -m value: said so, and nothing is listed.
int refuse_mount(const char *value, const char *reason) {
  run_silent = false;
  report_mount(value, reason);
  return exit_refused;
}

// "-m X:=DIR": X a letter, in either case. A drive whose directory or
// image cannot be mounted is said so once, and the run goes on without
// it: *unmounted is then set.
int mount_drive(const char *value, bool given[26], bool *unmounted) {
  const char letter = ascii_upper(value[0]);
  if (letter < 'A' || letter > 'Z' || value[1] != ':' || value[2] != '=' || value[3] == '\0')
    return refuse_mount(value, "not of the form X:=DIR");
  const int index = letter - 'A';
  if (given[index]) {
    char reason[32];
    snprintf(reason, sizeof reason, "drive %.1s: given twice", value);
    return refuse_mount(value, reason);
  }
  given[index] = true;
  char why[128];
  if (dos_mount(value[0], value + 3, why, sizeof why) != 0) {
    if (!run_silent) report_mount(value, why);
    *unmounted = true;
  }
  return 0;
}

// Appends text to the length characters at out, which has room for it.
size_t append(char *out, size_t length, const char *text) {
  size_t size = strlen(text);
  memcpy(out + length, text, size + 1);
  return length + size;
}

// The current directory text, worked out the first time a file specification
// needs it. "C:." when the directory cannot be read: it still names the
// current directory of drive C:.
const char *current_directory() {
  static char text[path_directory_max + 1];
  if (text[0] == '\0' && dos_current_directory(text, sizeof text) != 0) strcpy(text, "C:.");
  return text;
}

// The header text of a directory -s met below the current directory, at
// display relative to it: the current directory's text, as the first
// header showed it, continued, so that every header of the tree names its
// directory whatever directory the listing is later checked from. The
// relative text alone when the two do not fit a prefix together.
const char *header_below_current(const char *display, char joined[listing_prefix_max + 1]) {
  const char *top = current_directory();
  const size_t top_length = strlen(top);
  const bool separated = top_length > 0 && strchr("\\/:", top[top_length - 1]) != nullptr;
  if (top_length + 1 + strlen(display) > listing_prefix_max) return display;
  size_t length = append(joined, 0, top);
  if (!separated) length = append(joined, length, "\\");
  append(joined, length, display);
  return joined;
}

// The directory prefix names as its header names it (continued as
// write_header says), in shown or joined.
const char *header_text(const char *prefix, bool continued, char shown[listing_prefix_max + 1],
                        char joined[listing_prefix_max + 1]) {
  char display[listing_prefix_max + 1];
  listing_header_directory(prefix, display);
  const char *directory = display[0] != '\0'
                              ? printable(display, shown, listing_prefix_max + 1)
                              : current_directory();
  return continued && display[0] != '\0' ? header_below_current(directory, joined) : directory;
}

// Writes the header of the directory prefix names, after a blank line
// unless it is the first, and makes it the directory the progress line
// names; continued, for a directory -s met below the current directory,
// the header continues the current directory's text. Non-zero when
// standard output has failed.
int write_header(const char *prefix, bool first, bool continued) {
  char shown[listing_prefix_max + 1], joined[listing_prefix_max + 1];
  const char *directory = header_text(prefix, continued, shown, joined);
  progress_before_output(&progress_run);
  printf("%s%s%s\n\n", first ? "" : "\n", text_header, directory);
  progress_directory(&progress_run, directory);
  progress_update(&progress_run);
  return ferror(stdout);
}

// -l: each file line whose DOS name is not its own name ends with that.
bool long_names = false;

// -l: the printable form of the long name of the entry record yielded,
// into text; or null when there is none, or -l was not given.
const char *long_name_of(const dos_find_record &record, char text[listing_long_name_max + 1]) {
  const char *name;
  if (!long_names || dos_find_long_name(&record, &name) != 0) return nullptr;
  return printable_utf8(name, text, listing_long_name_max + 1);
}

// Lists one found file: computes its check value, writes its line and
// counts it. A file that does not open has no line; one that could not be
// read whole, or whose status is lost, still has its line. Non-zero when
// standard output has failed.
// long_name, unless null, ends the line (-l).
int list_file(const char *prefix, const char *entry_name, const char *long_name,
              int32_t *file_count) {
  char full_path[full_path_max + 1];
  append(full_path, append(full_path, 0, prefix), entry_name);

  file_value_result file;
  if (file_value(full_path, true, &file) != 0 && !file.opened) {
    run_unread = true;
    report(text_error_opening, full_path, "\n");
    if (file.medium_reason) report(text_lead, full_path, ": %s\n", file.reason);
    return 0;
  }
  // Its value would be of the lines written so far, and its check would fail.
  if (file.is_output) {
    report(text_lead, full_path, "%s\n", text_is_listing_tail);
    return 0;
  }
  // One message however many of the read, the status and the close
  // failed: before the line when it is of the bytes or the status, after
  // it when only the close failed, as the failures came.
  const bool read_wrong = file.read_failed || !file.bytes_agree;
  if (read_wrong || !file.closed) run_unread = true;
  if (read_wrong) report(text_error_reading, full_path, "\n");
  if (read_wrong && file.medium_reason) report(text_lead, full_path, ": %s\n", file.reason);

  listing_file_fields fields{};
  path_parts parts;
  split_path(entry_name, &parts);
  memcpy(fields.name, parts.name, sizeof fields.name);
  memcpy(fields.extension, parts.extension[0] == '.' ? parts.extension + 1 : parts.extension,
         sizeof fields.extension);
  fields.size_known = file.have_status;
  if (file.have_status) fields.size = file.info.size;
  struct tm local;
  if (file.have_status && dos_local_time(file.info.modified, &local) == 0)
    listing_line_stamp(local, &fields);
  fields.check_value = file.check_value;
  char line[listing_long_line_max + 2];
  size_t length;
  listing_line_write(fields, line, &length);
  if (long_name != nullptr) listing_line_add_long_name(long_name, line, &length);
  line[length++] = '\n';
  progress_before_output(&progress_run);
  fwrite(line, 1, length, stdout);
  ++*file_count;
  progress_file(&progress_run, fields.size);

  if (!read_wrong && !file.closed) report(text_error_reading, full_path, "\n");
  return ferror(stdout);
}

// After the files of a directory read only in part, named as its header
// names it: why the rest could not be read. It counts as a failure of the
// run.
void report_damaged_directory(const char *prefix, bool continued, const char *reason) {
  char shown[listing_prefix_max + 1], joined[listing_prefix_max + 1];
  report(text_damaged_directory, header_text(prefix, continued, shown, joined), ": %s\n",
         reason);
  run_unread = true;
}

// Writes the header of the directory prefix names (continued as
// write_header says) and the line of every file a search for search_path
// finds, in the order the search yields them, each at prefix; *searched
// is what the search's start returned. Non-zero when standard output has
// failed.
int list_directory(const char *prefix, const char *search_path, bool first, bool continued,
                   int *searched, int32_t *file_count) {
  if (write_header(prefix, first, continued) != 0) return 1;
  dos_find_record record;
  int found = dos_find_first(search_path, listing_search_attributes, &record);
  *searched = found;
  char damage[128];
  const bool damaged = dos_find_damage(&record, damage, sizeof damage) == 0;
  for (; found == 0; found = dos_find_next(&record)) {
    char long_name[listing_long_name_max + 1];
    if (list_file(prefix, record.name, long_name_of(record, long_name), file_count) != 0) return 1;
    progress_update(&progress_run);
  }
  if (damaged) report_damaged_directory(prefix, continued, damage);
  return 0;
}

// What the walk below a file specification (-s) hands each directory.
struct tree_context {
  int32_t *file_count;
  bool below_current;  // the file specification named neither drive nor directory
};

// A directory below a file specification's (-s): context is its
// tree_context.
int list_subdirectory(const char *prefix, const char *search_path, void *context, int *searched) {
  const tree_context *tree = static_cast<const tree_context *>(context);
  return list_directory(prefix, search_path, false, tree->below_current, searched,
                        tree->file_count);
}

// When a file specification that found nothing names a directory, as
// "HOST", "A:" or "DOCS\" do: says so, with the file specification that
// lists its files, the directory's own followed by *.*.
void hint_directory(const char *specification) {
  const char *start = specification;
  while (*start == ' ') ++start;
  const size_t length = strlen(start);
  if (length == 0 || strpbrk(start, "*?") != nullptr || length + 4 > dos_path_max) return;
  // The separator typed last, so that the hint reads as the rest was typed.
  char separator[2] = "\\";
  for (const char *c = start; *c != '\0'; ++c)
    if (*c == '\\' || *c == '/') separator[0] = *c;
  char files[dos_path_max + 1];
  size_t at = append(files, 0, start);
  if (strchr("\\/:", start[length - 1]) == nullptr) at = append(files, at, separator);
  append(files, at, "*.*");
  // Found or not, its entries were read: it is a directory.
  dos_find_record record;
  if (dos_find_first(files, listing_search_attributes, &record) == dos_find_unreadable) return;
  char shown[dos_path_max + 1];
  report(text_lead, start, "%s%s lists its files\n", text_names_directory,
         printable(files, shown, sizeof shown));
}

// Writes one file specification's header and the lines of every file it
// matches, in the order the search yields them; with trees, then every
// directory below it. When its own directory holds nothing it matches,
// hint (when not null) is said, and so is that it names a directory when
// it does. Non-zero when standard output has failed.
int list_specification(char *specification, int position, bool trees, bool media,
                       const char *hint, int32_t *file_count) {
  ascii_upper_text(specification);
  path_parts parts;
  split_path(specification, &parts);
  char prefix[listing_prefix_max + 1];
  append(prefix, append(prefix, 0, parts.drive), parts.directory);

  int searched = 0;
  if (list_directory(prefix, specification, position == 1, false, &searched, file_count) != 0)
    return 1;
  // A drive -m gave that could not be mounted lists nothing, and says why;
  // so does a path through a file that cannot be read as a directory (a
  // damaged archive). A directory the host cannot read lists nothing, as
  // it always did, but the run has failed.
  int why = dos_why_none;
  char reason[128];
  if (searched == dos_find_unreadable && dos_last_failure(&why, reason, sizeof reason) == 0) {
    if (why == dos_why_unmounted || why == dos_why_medium)
      report(text_lead, specification, ": %s\n", reason);
    if (why == dos_why_medium || why == dos_why_host) run_unread = true;
  }
  if (searched != 0 && hint != nullptr) report(text_lead, hint, "\n");
  if (searched == dos_find_none) hint_directory(specification);
  if (!trees) return 0;
  // The pattern is what follows the prefix, as typed: the split skipped the
  // same leading blanks, and its drive and directory are the text's start.
  const char *start = specification;
  while (*start == ' ') ++start;
  tree_context tree{file_count, prefix[0] == '\0'};
  return tree_walk(prefix, start + strlen(prefix), media, list_subdirectory, &tree, &run_unread);
}

// Why an argument that begins with '-' and is taken for the file
// specification at position (from 1) most likely was meant as an option:
// null for one that was not (and for "-" alone, which is no option's
// spelling).
const char *option_hint(const char *arg, int position) {
  if (arg[0] != '-' || arg[1] == '\0') return nullptr;
  if (strcmp(arg, "--") == 0) return "-- ends the options only before the first file specification";
  const option_row *option = option_find(arg);
  if (option == nullptr) return "tarnix has no such option (-- ends the options)";
  if (option->kind == option_usage) return "-h is an option only as the first argument";
  // Any other would have been read as the option, but after the first.
  return position > 1 ? "options go before the first file specification" : nullptr;
}

// What the options asked for.
struct run_options {
  bool checking, trees, media;
  bool unmounted;  // a drive -m gave could not be mounted
  progress_mode progress;  // the last of --progress and --no-progress given
  check_options check;
  const char *check_only;  // the first option given that goes with -c only
  int first;               // the first file specification or listing, argc if none
  bool ended;              // "--" came before first: what follows is no option
};

// read_options' status when the run goes on.
constexpr int options_go_on = -1;

// Reads the options from argv[1] on, each -m's drive mounted as it comes,
// into *run: options_go_on, or the exit status of a run that ends there
// (--help, --version, a bad option). The first argument that is none is
// the first file specification, whatever it begins with, unless it
// begins with "--".
int read_options(int argc, char **argv, run_options *run) {
  bool given[26] = {};
  run->first = 1;
  for (; run->first < argc; ++run->first) {
    const char *arg = argv[run->first];
    if (strcmp(arg, "--") == 0) {
      ++run->first;
      run->ended = true;
      break;
    }
    const option_row *option = option_find(arg);
    if (option == nullptr || option->kind == option_usage) {
      if (strncmp(arg, "--", 2) == 0)
        return refuse("tarnix: unknown option ", arg, " (-- ends the options)");
      break;
    }
    switch (option->kind) {
      case option_help: return write_help(true);
      case option_version: return write_help(false);
      case option_check: run->checking = true; break;
      case option_progress: run->progress = progress_forced_on; break;
      case option_no_progress: run->progress = progress_forced_off; break;
      case option_trees: run->trees = true; break;
      case option_media: run->media = true; break;
      case option_long_names: long_names = true; break;
      case option_mount: {
        if (run->first + 1 == argc) return refuse("tarnix: -m needs a value X:=DIR");
        const int status = mount_drive(argv[++run->first], given, &run->unmounted);
        if (status != 0) return status;
        break;
      }
      case option_check_flag:
        run->check.*option->flag = true;
        if (run->check_only == nullptr) run->check_only = arg;
        break;
      case option_usage:
      case option_argument_file: break;
    }
  }
  return options_go_on;
}

// Lists the count file specifications at specifications in turn, then
// one count for all of them: the exit status. Unless ended (by "--"), one
// that begins with '-' and finds nothing is said to be taken as a file
// specification, and why it is no option.
int list_specifications(int count, char **specifications, bool trees, bool media, bool ended,
                        bool unmounted) {
  int32_t file_count = 0;
  if (media) dos_media_as_directories();
  for (int i = 0; i < count; ++i) {
    // As typed, before the listing upper-cases it.
    const char *why = ended ? nullptr : option_hint(specifications[i], i + 1);
    char typed[dos_path_max + 1], hint[sizeof typed + 128];
    if (why != nullptr) {
      snprintf(hint, sizeof hint, "%s%s%s", printable(specifications[i], typed, sizeof typed),
               text_taken_as_specification, why);
    }
    if (list_specification(specifications[i], i + 1, trees, media,
                           why != nullptr ? hint : nullptr, &file_count) != 0)
      return output_failed();
  }
  progress_end(&progress_run);
  printf("\n\t%d%s\n", static_cast<int>(file_count), text_count_tail);
  if (fflush(stdout) != 0 || ferror(stdout)) return output_failed();
  return unmounted || run_unread ? exit_failed : exit_ok;
}

}  // namespace

int main(int argc, char **argv) {
  // Before anything is opened, so that nothing takes a closed descriptor's
  // place; should it fail, the run is no worse off than without it.
  dos_start();
  dos_arguments(&argc, &argv);
  // Before anything is read of them, so that every argument, -h and
  // --help among them, may come from a file.
  int failed = 0;
  char why[128];
  if (dos_argument_files(&argc, &argv, &failed, why, sizeof why) != 0) {
    banner_first();
    report(text_lead, argv[failed], ": %s\n", why);
    return exit_refused;
  }
  if (argc < 2 || strcmp(argv[1], "-h") == 0) {
    banner_first();
    write_usage(stderr);
    return exit_ok;
  }

  run_options run{};
  run_silent = options_ask_silence(argc, argv);
  const int status = read_options(argc, argv, &run);
  if (status != options_go_on) return status;
  banner_first();

  if (run.checking && run.trees) return refuse("tarnix: -s and -c cannot be given together");
  if (run.checking && run.media) return refuse("tarnix: -a and -c cannot be given together");
  if (run.checking && long_names) return refuse("tarnix: -l and -c cannot be given together");
  if (run.checking) {
    if (run.first == argc) return refuse("tarnix: -c needs a listing");
    progress_begin(run.check.status_only ? progress_forced_off : run.progress);
    const int checked = check_listings(argc - run.first, argv + run.first, run.check);
    if (checked == check_output_failed) return output_failed();
    return checked == exit_ok && run.unmounted ? exit_failed : checked;
  }
  if (run.check_only != nullptr) return refuse(text_lead, run.check_only, " goes with -c only");
  if (run.first == argc) {
    write_usage(stderr);
    // A drive said not to mount is still a failure of the run.
    return run.unmounted ? exit_failed : exit_ok;
  }
  progress_begin(run.progress);
  return list_specifications(argc - run.first, argv + run.first, run.trees, run.media, run.ended,
                             run.unmounted);
}
