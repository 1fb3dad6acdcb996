// The DOS services tarnix is written against: drives, 8.3 names, DOS
// wildcards and attributes, over whatever holds the files. This header is
// all the program sees of the host. Behind it the layer walks paths and
// runs searches over any drive's medium (dos_host.h), and each kind of
// medium has its own file of calls in hosts/.
#ifndef TARNIX_DOS_DOS_H_
#define TARNIX_DOS_DOS_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

// The longest DOS path text a search takes: the host's PATH_MAX (4096 on
// Linux), checked where the host is known. What a search finds opens by
// its directory and DOS name, up to dos_path_max + dos_name_max.
constexpr int dos_path_max = 4096;

// Longest DOS name, NAME.EXT, without its terminator.
constexpr int dos_name_max = 12;

// Attribute bits, as in a DOS directory entry and a search mask.
constexpr unsigned dos_attr_readonly = 0x01;
constexpr unsigned dos_attr_hidden = 0x02;
constexpr unsigned dos_attr_system = 0x04;
constexpr unsigned dos_attr_label = 0x08;
constexpr unsigned dos_attr_directory = 0x10;
constexpr unsigned dos_attr_archive = 0x20;
// In a record of a search for media (dos_find_media): a file that an
// archive's or image's medium reads, yielded as a directory too.
constexpr unsigned dos_attr_medium = 0x40;

// A search mask bit beside the attributes: a search that asks for
// directories with it also yields, as directories, the files a medium
// reads (archives, disk and disc images), once dos_media_as_directories
// has been called.
constexpr unsigned dos_find_media = 0x100;

// Carries a search from one call to the next. Callers read only name and
// attributes.
struct dos_find_record {
  uint64_t search;   // which search this record belongs to (the layer's)
  uint64_t next;     // the position of the next candidate (the layer's)
  char name[dos_name_max + 1];  // the entry's DOS name, NAME.EXT
  unsigned char attributes;     // its dos_attr_... bits, dos_attr_directory for a directory
};

// The stream dos_open_read gives, read with fread, feof and ferror and
// given a buffer with setvbuf as C streams are: on hosts whose C library
// makes streams over a program's own reads it is one of those; where it
// makes none (msvcrt, on Windows), the layer's own buffered reader, with
// calls of those names of its own.
#if defined(_WIN32)
struct dos_stream;
size_t fread(void *buffer, size_t size, size_t count, dos_stream *stream);
int feof(dos_stream *stream);
int ferror(dos_stream *stream);
int setvbuf(dos_stream *stream, char *buffer, int mode, size_t size);
#else
using dos_stream = FILE;
#endif

// Call first of all: any of descriptors 0, 1 and 2 that is closed is
// opened on the host's null device, read-only, so that no file opened later
// takes its place and is read as standard input or written as output;
// writing to an output that was closed still fails. 0, or non-zero when
// one of them could not be opened.
int dos_start();

// The program's arguments as the user typed them, in UTF-8: where the host
// hands them over as bytes (POSIX) they stay as they are; where it keeps
// them as UTF-16 (Windows), *argc and *argv are made from its own command
// line, for the rest of the run. 0, or non-zero when they could not be
// had, when the ones given stay.
int dos_arguments(int *argc, char ***argv);

// Call once, after dos_arguments: each argument after the program's name
// that begins with '@', wherever it stands, is replaced by the lines of
// the host file its name after the '@' names (opened as dos_open_listing
// opens a listing), one argument a line as dos_argument_lines in
// dos_argument_files.h splits them; lines are never expanded again. When
// any argument is such, *argc and *argv become the whole list for the rest
// of the run. 0, or non-zero, with *argc and *argv as they were, *failed
// the index of the argument whose file could not be read or taken (missing,
// unreadable, no text, past the bounds) and why the reason.
int dos_argument_files(int *argc, char ***argv, int *failed, char *why, size_t why_size);

// What the drives are that -m does not give, in a few words for the help
// text: "C: is /" on POSIX hosts, the system's own letters on Windows.
const char *dos_drives_note();

// Makes drive letter (A to Z, either case) the host directory at path, or
// the DOS volume in the disk image or block device at path, before
// anything is searched; each letter once. Non-zero, with the reason in why,
// when path is neither: the letter then names nothing, not even the
// host's drive of that letter, and what is asked of it later fails for
// that reason (dos_why_unmounted). Drive C: is the host's root unless it
// is given here; other letters name nothing unless given.
int dos_mount(char letter, const char *path, char *why, size_t why_size);

// From now on, files that archives' and images' media read are also
// directories to searches asking for them (dos_find_media), and reading a
// file notes what would read it, so that such a search opens again only
// the files that may be one. A path through such a file goes into it
// whether or not this is called. Call before the first search.
void dos_media_as_directories();

// What dos_find_first returns when it finds nothing: the directory was
// read and nothing in it matches (a pattern that can match nothing
// included), or the directory could not be reached or read (the drive
// names nothing, the path is too long, a component is missing, the
// directory's entries cannot be read).
constexpr int dos_find_none = 1;
constexpr int dos_find_unreadable = 2;

// Starts a search for spec, [drive:][path]pattern with the wildcards * and
// ? in the pattern. Returns 0 with the first match in *record, else
// dos_find_none or dos_find_unreadable. Regular files are found always,
// hidden ones with dos_attr_hidden in attributes and directories with
// dos_attr_directory; matches come in byte order of their DOS names.
//
// A record of a search whose attributes hold dos_attr_directory outlives
// the searches started after it, so that a walk down a tree can go below
// each directory it finds and then on with the search that found it;
// going on with it ends every search started after it. A record of any
// other search outlives none.
int dos_find_first(const char *spec, unsigned attributes, dos_find_record *record);

// Moves *record to the next match: 0, or non-zero when none remain.
int dos_find_next(dos_find_record *record);

// The name the entry the search of *record yielded last is known by on
// its medium, when that is not its DOS name in another case: the host's
// own name, a FAT volume's stored long name, an archive entry's stored
// name, a disc's Rock Ridge or Joliet name. 0 with *name pointing to it
// (as the medium has it, UTF-8 where it is so, never a NUL inside),
// valid until the next call of the layer; 1 when the entry has no other
// name (an 8.3 name stored as such); -1 when *record is not of the search
// under way or has yielded nothing.
int dos_find_long_name(const dos_find_record *record, const char **name);

// Tells directories apart as their medium does: two ways to one directory
// give equal identities. A host directory's is its device and inode, a
// FAT directory's its first cluster.
struct dos_identity {
  uint64_t volume;
  uint64_t node;
};

// The identity of the directory the search of *record looks in, while it is
// the search under way: 0, or non-zero when it cannot be told.
int dos_find_searched_identity(const dos_find_record *record, dos_identity *identity);

// Why the directory the search of *record looks in was read only in part
// (damaged past some entry: "more than 65536 entries", "damaged directory
// record"), while it is the search under way: 0 with the reason in text;
// non-zero when it was read whole.
int dos_find_damage(const dos_find_record *record, char *text, size_t size);

// How a subdirectory is reached from the directory that holds it.
enum dos_reach : unsigned char {
  dos_reach_own = 0,   // it is that directory's own
  dos_reach_link = 1,  // through a symbolic link
  // A second way to a directory: an earlier entry the same search was
  // asked about names it, or its medium records it as another directory's
  // (a damaged volume's entry that leads back up or across the tree).
  dos_reach_again = 2,
  // A file that a medium takes for its own but cannot read as a directory
  // (a damaged archive, one too deep inside others): dos_last_failure
  // says why.
  dos_reach_unread = 3,
};

// For the directory the search of *record yielded last, while it is the
// search under way: how it is reached, and unless through a link (which
// is not followed), its identity. 0, or non-zero when it cannot be told.
int dos_find_subdirectory(const dos_find_record *record, dos_reach *reach, dos_identity *identity);

// Writes the current drive and directory, "C:\" then the directory's
// components below the drive's root joined by '\', into text. The current
// drive is the one whose directory holds the process's working directory
// (the deepest, when several do), or else C: at its root. Non-zero when the directory cannot
// be read or the text does not fit in size bytes.
int dos_current_directory(char *text, size_t size);

// Opens the regular file at a DOS path for binary reading, or returns
// null, with the reason for dos_last_failure. Never blocks, and never opens
// what it can tell is no regular file (a FIFO, a device, a directory, or a
// link to one): what opens all the same, when the file changed between,
// is closed again unread.
dos_stream *dos_open_read(const char *path);

// How many files past the one being opened the layer may fetch ahead of
// their turn: a caller that tells the files it will open (dos_expect_open)
// tells at least this many beyond the next.
constexpr int dos_expect_ahead = 32;

// Tells the layer that the caller will open the file at path (a DOS path,
// as dos_open_read takes) after those told before, so that when the files
// come from a slow device the layer may fetch this one while the caller
// reads the earlier ones. A file the layer opened ahead is the one
// dos_open_read gives when it is given the same path in turn, as it was
// when opened. Opening another path than the next told forgets every path
// told, and so does dos_expect_open(nullptr), closing what was opened for
// them. 0, or non-zero when the path is not taken: the caller goes on the
// same, only without the layer fetching it ahead.
int dos_expect_open(const char *path);

// A made short name (one of STEM~N form that the layer gave a host name)
// keeps naming its file when a sibling added since makes the same name and
// takes its ~N. For a path read from a listing, the other paths in today's
// names that it may name: each component of that form may also be any
// entry whose host name makes that stem and extension, whatever ~N it holds
// now. The index-th of them, from 0, goes into out (of size bytes): 0, or
// non-zero when there are no more (at most dos_listed_others_max). Until
// dos_listed_other(nullptr, ...) forgets them, opening one with
// dos_open_read leaves the paths told by dos_expect_open as they are.
constexpr int dos_listed_others_max = 8;
int dos_listed_other(const char *path, int index, char *out, size_t size);

// Why the last call that failed did: dos_open_read returning null, or a
// read, status or close of one of its streams.
constexpr int dos_why_none = 0;
constexpr int dos_why_no_drive = 1;  // the letter names no drive
constexpr int dos_why_missing = 2;   // the path names nothing, or a link to nothing
constexpr int dos_why_not_file = 3;  // it names a directory, FIFO, socket or device
constexpr int dos_why_host = 4;      // the host's own reason
constexpr int dos_why_medium = 5;    // the medium's own, which a listing tells too ("encrypted")
constexpr int dos_why_unmounted = 6;  // -m gave the letter, but it could not be mounted: why
// A directory of the path is a file that no medium reads: nothing is
// there, as for a missing one, in the host's words.
constexpr int dos_why_not_directory = 7;
// *why is one of the above, and text (of size bytes) the words that say it:
// "no such drive", "no such file or directory", "not a regular file", the
// host's own or the medium's. Always returns 0.
int dos_last_failure(int *why, char *text, size_t size);

// Whether an open stream from dos_open_read reads the very file standard
// output writes to (the same device and inode): *same. Non-zero for a
// stream that is not one of dos_open_read's.
int dos_is_output(dos_stream *stream, bool *same);

// The same for the file a listing checked reads (listing, a stream the
// program opened itself, or standard input): *same, false when either
// cannot be told. Non-zero for a stream that is not one of dos_open_read's.
int dos_is_listing(dos_stream *stream, FILE *listing, bool *same);

// A date and time as a medium records it, in no time zone.
struct dos_wall_time {
  int16_t year;          // in full: 1994
  unsigned char month;   // 1 to 12
  unsigned char day;     // 1 to 31
  unsigned char hour;    // 0 to 23
  unsigned char minute;  // 0 to 59
  unsigned char second;  // 0 to 59
};

// When a file was last changed, in the form its medium keeps it.
enum dos_stamp_kind : unsigned char {
  dos_stamp_none = 0,      // the medium keeps none
  dos_stamp_calendar = 1,  // a calendar time: shown through the time zone
  dos_stamp_wall = 2,      // a wall-clock time as recorded: shown as it is
};

struct dos_stamp {
  dos_stamp_kind kind;
  int64_t calendar;    // seconds since the epoch, for dos_stamp_calendar
  dos_wall_time wall;  // for dos_stamp_wall
};

struct dos_file_info {
  int64_t size;  // bytes
  dos_stamp modified;
};

// dos_file_status's answer when what was opened turned out to be no
// regular file (put in the place of one after its directory was read):
// the file is then to be taken as never opened.
constexpr int dos_status_not_a_file = 2;

// The status of an open file from dos_open_read, through its stream: 0,
// dos_status_not_a_file, or another non-zero value when it cannot be had.
// Taken after the read, it is the file's only one.
int dos_file_status(dos_stream *stream, dos_file_info *info);

// The bytes a stream from dos_open_read has taken from its file so far.
int dos_bytes_read(dos_stream *stream, int64_t *bytes);

// A stamp as local broken-down time: a calendar time through the host's
// time-zone setting, a wall-clock time exactly as recorded. Non-zero when
// there is none, it cannot be converted, or it is no valid date and time.
int dos_local_time(const dos_stamp &stamp, struct tm *local);

// Opens for reading, in binary, a listing the program checks, at path on
// the host as typed (UTF-8 where the host names files in UTF-16): fopen's
// result, with errno set when null.
FILE *dos_open_listing(const char *path);

// Tells the layer that one thread alone reads stream, a C stream the
// program opened itself (a listing it checks): where the C library locks
// a stream for each call, this one is then read without.
void dos_read_alone(FILE *stream);

// Closes a stream from dos_open_read: 0, or non-zero on failure.
int dos_close(dos_stream *stream);

// Whether a listing from dos_open_listing is a regular file, which can be
// opened and read again without taking its bytes from the reader (a pipe
// or a FIFO cannot).
bool dos_listing_is_file(FILE *listing);

// Whether standard error, and standard output, is a terminal (a console,
// on Windows): a line meant for the eye is drawn only there.
bool dos_error_is_terminal();
bool dos_output_is_terminal();

// A monotonic clock, in milliseconds from some start of its own; cheap to
// read (no system call), and only a few milliseconds coarse at most.
int64_t dos_clock_ms();

// What a listing names, for telling the files of its directories that it
// does not (-c --new): the directories its headers name, in the order
// first named, and in each the NAME.EXT of the file each of its lines
// stands for today (the file a made name was found to name, where it
// moved). Texts that name one DOS path alike are one: a to z in either
// case, '/' or '\', a directory's final separator or none. Storage grows
// with the listing. dos_named_clear forgets all of it.
void dos_named_clear();
// Notes directory (a header's); noted again, it is still the one first
// noted. Always returns 0.
int dos_named_directory(const char *directory);
// Notes the NAME.EXT path ends with in the directory the rest of path
// names, when that is one noted. Always returns 0.
int dos_named_path(const char *path);
// The index-th directory noted, from 0, as first written; null past the last.
const char *dos_named_directory_at(size_t index);
// Whether NAME.EXT was noted in the index-th directory.
bool dos_named_holds(size_t index, const char *name);

#endif  // TARNIX_DOS_DOS_H_
