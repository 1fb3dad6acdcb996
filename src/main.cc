// tarnix: lists files with the CRC-32 of their contents, in a DOS-style
// listing.
//
// The run, top to bottom: banner, usage if asked, then for each file
// specification a header, a line per matching file and, at the very end,
// one count for all of them.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "check_listing.h"
#include "crc32/crc32.h"
#include "dos/dos.h"
#include "printable.h"
#include "split_path.h"

#ifndef TARNIX_VERSION
#error "TARNIX_VERSION comes from the build: project() in CMakeLists.txt"
#endif

namespace {

// Matches everything but directories and the volume label: read-only,
// hidden, system and archive.
constexpr unsigned search_attributes =
    dos_attr_readonly | dos_attr_hidden | dos_attr_system | dos_attr_archive;

// Handed to each file's stream in turn: reads are served from blocks of
// this size.
char stream_buffer[49152];

// Sizes past 2 GiB print whole through %ld.
static_assert(sizeof(long) >= sizeof(int64_t), "long holds a 64-bit file size");

constexpr int prefix_max = path_drive_max + path_directory_max;
constexpr int full_path_max = prefix_max + dos_name_max;
constexpr int date_text_size = 16;

// Both the date text and the a/p mark, for a file whose status or time
// could not be had; the same width as a real one.
const char unknown_date_text[date_text_size] = "?\?-?\?-?\?  ?\?:?\?";  // no trigraphs
const char unknown_half_day[] = "?";

// Error messages follow the listing lines already written, even when both
// streams go to one place.
void report(const char *format, const char *path) {
  fflush(stdout);
  char shown[full_path_max + 1];
  fprintf(stderr, format, printable(path, shown, sizeof shown));
}

// Once standard output has failed nothing more is worth reading: the run
// stops with this.
int output_failed() {
  fflush(stdout);
  fputs("tarnix: error writing standard output\n", stderr);
  return 1;
}

void upper_case(char *text) {
  for (; *text != '\0'; ++text)
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
}

// C:\DOS\ shows as C:\DOS and \UTIL\ as \UTIL, but \ and C:\ stay whole.
void display_directory(const char *prefix, char *display) {
  size_t length = strlen(prefix);
  memcpy(display, prefix, length + 1);
  if (length > 1 && prefix[length - 1] == '\\' && prefix[length - 2] != ':')
    display[length - 1] = '\0';
}

// Fills the date text, "MM-DD-YY  HH:MM" with the hour on the 12-hour
// clock and its leading zero blanked, and points *half_day at the a/p mark.
void format_date_and_time(const dos_file_info &info, bool have_status,
                          char date_text[date_text_size], const char **half_day) {
  struct tm local;
  if (!have_status || dos_local_time(info.modified, &local) != 0 ||
      strftime(date_text, date_text_size, "%m-%d-%y  %I:%M", &local) != 15) {
    memcpy(date_text, unknown_date_text, date_text_size);
    *half_day = unknown_half_day;
    return;
  }
  if (date_text[10] == '0') date_text[10] = ' ';
  *half_day = local.tm_hour < 12 ? "a" : "p";
}

// Appends text to the length characters at out, which has room for it.
size_t append(char *out, size_t length, const char *text) {
  size_t size = strlen(text);
  memcpy(out + length, text, size + 1);
  return length + size;
}

// Lists one found file: opens it, computes its check value, writes its
// line and counts it. Non-zero when standard output has failed.
int list_file(const char *prefix, const char *entry_name, int32_t *file_count) {
  char full_path[full_path_max + 1];
  append(full_path, append(full_path, 0, prefix), entry_name);

  FILE *stream = dos_open_read(full_path);
  if (stream == nullptr) {
    report("tarnix: error opening file %s\n", full_path);
    return 0;
  }
  setvbuf(stream, stream_buffer, _IOFBF, sizeof stream_buffer);

  uint32_t check_value;
  const bool read_failed = crc32_stream(stream, &check_value) != 0;
  if (read_failed) report("tarnix: error reading file %s\n", full_path);

  // Taken after the read, so that the size is the one the value covers;
  // when the file grew or shrank while it was read they cannot agree, and
  // that is a read error too.
  dos_file_info info{};
  int64_t delivered = 0;
  bool have_status = dos_file_status(stream, &info) == 0;
  if (!have_status || dos_bytes_read(stream, &delivered) != 0 ||
      (!read_failed && delivered != info.size))
    report("tarnix: error reading file %s\n", full_path);

  path_parts parts;
  split_path(full_path, &parts);
  const char *extension = parts.extension[0] == '.' ? parts.extension + 1 : parts.extension;
  char date_text[date_text_size];
  const char *half_day;
  format_date_and_time(info, have_status, date_text, &half_day);
  // One call for the line: the name and size part, the date part and the
  // check value part, side by side.
  const unsigned long high = check_value >> 16, low = check_value & 0xFFFFu;
  if (have_status)
    printf("%-8s %-3s %9ld  " "%s%s   " "%04lX   %04lX\n", parts.name, extension,
           static_cast<long>(info.size), date_text, half_day, high, low);
  else
    printf("%-8s %-3s %9s  " "%s%s   " "%04lX   %04lX\n", parts.name, extension, "?",
           date_text, half_day, high, low);
  ++*file_count;

  if (dos_close(stream) != 0) report("tarnix: error reading file %s\n", full_path);
  return ferror(stdout);
}

// The current directory text, worked out the first time a specification
// needs it. "C:." when the directory cannot be read: it still names the
// current directory of drive C:.
const char *current_directory() {
  static char text[path_directory_max + 1];
  if (text[0] == '\0' && dos_current_directory(text, sizeof text) != 0) strcpy(text, "C:.");
  return text;
}

// Writes one specification's header and the lines of every file it
// matches, in the order the search yields them. Non-zero when standard
// output has failed.
int list_specification(char *specification, int position, int32_t *file_count) {
  upper_case(specification);
  path_parts parts;
  split_path(specification, &parts);
  char prefix[prefix_max + 1];
  append(prefix, append(prefix, 0, parts.drive), parts.directory);

  char display[prefix_max + 1], shown[prefix_max + 1];
  display_directory(prefix, display);
  printf("%sDirectory of %s\n\n", position == 1 ? "" : "\n",
         display[0] != '\0' ? printable(display, shown, sizeof shown) : current_directory());
  if (ferror(stdout)) return 1;

  dos_find_record record;
  for (int found = dos_find_first(specification, search_attributes, &record); found == 0;
       found = dos_find_next(&record))
    if (list_file(prefix, record.name, file_count) != 0) return 1;
  return 0;
}

const char usage_text[] =
    "\nUsage: TARNIX  [drive:][path][filename]\nNote:  Wildcards are allowed.\n";

const char options_text[] =
    "\nOptions, before the first file specification (-- ends them):\n"
    "  -m X:=DIR    drive X: is the host directory DIR (C: is / unless given)\n"
    "  -c LISTING   check the files a saved listing names; - reads standard input\n"
    "  -h, --help   this text\n"
    "  --version    the version line alone\n";

// A bad option: one line, and nothing is listed.
int refuse(const char *format, const char *value, const char *reason) {
  char shown[dos_path_max + 1];
  if (strlen(value) > dos_path_max) value = "(too long)";
  fprintf(stderr, format, printable(value, shown, sizeof shown), reason);
  return 2;
}

// "-m X:=DIR": X a letter, in either case.
int mount_drive(const char *value, bool given[26]) {
  const char letter = value[0];
  const bool is_letter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
  if (!is_letter || value[1] != ':' || value[2] != '=' || value[3] == '\0')
    return refuse("tarnix: -m %s: not of the form X:=DIR%s\n", value, "");
  const int index = (letter | 0x20) - 'a';
  if (given[index]) return refuse("tarnix: -m %s: drive %.1s: given twice\n", value, value);
  given[index] = true;
  char why[128];
  if (dos_mount(letter, value + 3, why, sizeof why) != 0)
    return refuse("tarnix: -m %s: %s\n", value, why);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  fputs("Tarnix version " TARNIX_VERSION " (c) the tarnix developers\n", stderr);
  if (argc < 2 || strcmp(argv[1], "-h") == 0) {
    fputs(usage_text, stderr);
    return 0;
  }

  // Options come first; the first argument that is none is the first file
  // specification, whatever it begins with.
  bool checking = false, given[26] = {};
  int first = 1;
  for (; first < argc; ++first) {
    const char *arg = argv[first];
    if (strcmp(arg, "--") == 0) {
      ++first;
      break;
    }
    if (strcmp(arg, "--help") == 0) {
      fputs(usage_text, stderr);
      fputs(options_text, stderr);
      return 0;
    }
    if (strcmp(arg, "--version") == 0) return 0;
    if (strcmp(arg, "-c") == 0) {
      checking = true;
    } else if (strcmp(arg, "-m") == 0) {
      if (first + 1 == argc) return refuse("tarnix: -m needs a value X:=DIR%s%s\n", "", "");
      const int status = mount_drive(argv[++first], given);
      if (status != 0) return status;
    } else {
      break;
    }
  }

  if (checking) {
    if (first == argc) return refuse("tarnix: -c needs a listing%s%s\n", "", "");
    const int status = check_listings(argc - first, argv + first);
    return status == 3 ? output_failed() : status;
  }
  if (first == argc) {
    fputs(usage_text, stderr);
    return 0;
  }

  int32_t file_count = 0;
  for (int i = first; i < argc; ++i)
    if (list_specification(argv[i], i - first + 1, &file_count) != 0) return output_failed();
  printf("\n\t%d file(s) were tarnixed\n", static_cast<int>(file_count));

  if (fflush(stdout) != 0 || ferror(stdout)) return output_failed();
  return 0;
}
