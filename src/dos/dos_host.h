// The seam between the DOS view and what holds the files. Each kind of
// medium (a host directory, a DOS volume in a disk image, a tree made in
// memory) gives one table of volume calls, dos_medium, and its open files
// one table of file calls, dos_file_calls; the portable layer walks paths,
// names entries and runs searches through these alone, and a new kind of
// disk is one new file in media/ and a row in media/image_media.cc.
//
// A medium's own structs derive from the base struct they stand for (a
// directory of a host directory is struct posix_directory : dos_directory
// { int fd; }); the layer holds base pointers only and hands them back to
// the calls of the medium that made them, which recover their own with
// static_cast.
#ifndef TARNIX_DOS_DOS_HOST_H_
#define TARNIX_DOS_DOS_HOST_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"

// What a medium tells of an entry's type.
enum dos_kind : unsigned char {
  dos_kind_unknown = 0,    // a link, or a type the directory does not give: ask
  dos_kind_file = 1,       // a regular file
  dos_kind_directory = 2,
  dos_kind_other = 3,      // FIFO, socket, device, volume label: never opened
};

struct dos_medium;
struct dos_file_calls;
struct dos_source;

struct dos_volume {
  const dos_medium *medium = nullptr;
  // The bytes an image medium's volume was probed on, which the layer
  // closes after the volume; null for directory media.
  dos_source *source = nullptr;
  // Given by the mount pipeline to each volume it makes, so that the
  // identities of directories on different images differ (dos_identity).
  uint64_t serial = 0;
};

struct dos_directory {
  dos_volume *volume;
};

// Which file of the host an open file is, where the host can tell.
struct dos_file_id {
  bool known = false;
  uint64_t device = 0;
  uint64_t inode = 0;
};

struct dos_file {
  const dos_file_calls *calls;
  dos_file_id id{};  // none for the files of a volume read from an image
};

// One entry of a directory as its medium gives it. The layer keeps its own
// copy; the entries it hands back to open_directory, open_file and
// entry_kind are rebuilt from that copy, with host_name followed by a NUL.
struct dos_entry {
  std::string_view host_name{};
  // As stored on the medium (up to 12 characters), or empty for the layer
  // to make.
  std::string_view dos_name{};
  unsigned char kind = dos_kind_unknown;
  unsigned char attributes = 0;  // dos_attr_... bits
  bool detailed = false;         // size, stamp and key are the medium's
  int64_t size = 0;
  dos_stamp stamp{};
  uint64_t key = 0;  // the medium's own way back to the entry: a first cluster, an offset
  // Further names it may be typed by, each followed by a NUL ("Name\0NAME\0"),
  // as a disc's other name trees give them; kept for entries with details.
  std::string_view other_names{};
};

// Where read_directory puts a directory's entries: reserve once, when the
// medium can tell how many entries and how many bytes of host names (with
// a terminator each) there are, then add each.
struct dos_entry_sink {
  void (*reserve)(dos_entry_sink *sink, size_t count, size_t name_bytes);
  void (*add)(dos_entry_sink *sink, const dos_entry &entry);
};

// What identifies a directory on its volume, and the version of its
// entries, as its medium tells them (stamp_directory).
struct dos_directory_stamp {
  uint64_t identity[2];
  uint64_t version[2];
};

// What a medium says of a host path or a byte source.
enum dos_probe_result : int {
  dos_probe_accepted = 0,  // the medium's volume is in *volume
  dos_probe_declined = 1,  // not this kind of medium at all
  dos_probe_refused = 2,   // this kind, but it cannot be read: why tells
};

// How sure a medium is of what it found on a source, least sure first.
// Every image medium is asked; the surest acceptance wins, and when none
// accepts the surest refusal is told, whatever the order of the media.
enum dos_sureness : int {
  dos_sure_none = 0,  // declined
  // Nothing of its kind was found; it refuses only as the reader of
  // last resort ("not a FAT volume" of any file).
  dos_sure_fallback = 1,
  // Its structures were found, but not where its format begins them: an
  // archive after a program.
  dos_sure_elsewhere = 2,
  // A structure at its start that checks out but carries no magic number:
  // a BPB, a CUE sheet.
  dos_sure_structure = 3,
  // A signature where its format puts one: CD001, a local header at 0.
  dos_sure_signature = 4,
};

struct dos_bid {
  int result = dos_probe_declined;  // dos_probe_result
  int sureness = dos_sure_none;     // dos_sureness
  // Given to the medium: the sureness of the best acceptance so far, which
  // its own must pass to win (-1 when none accepted). A medium that
  // cannot pass it may decline at once, unread.
  int to_beat = -1;
};

// Sets a bid's answer, and returns its result.
inline int dos_bid_say(dos_bid *bid, int result, int sureness) {
  bid->result = result;
  bid->sureness = sureness;
  return result;
}

// How calls fail: non-zero, with errno set to the host's reason (ENOENT
// for a name that names nothing), unless a call says otherwise.

// open_file's status when what the entry names is no regular file.
constexpr int dos_open_not_file = 2;

// A medium's calls. Directory media (the host's directories, trees a test
// describes) take a path; image media read a byte source, which the mount
// pipeline opened and unwrapped for them and keeps: a volume never closes
// the source it was probed on.
struct dos_medium {
  // Whether path is a directory of this kind: dos_probe_result; declined
  // when path names something else, which the pipeline then opens as a
  // byte source. Null for image media.
  int (*open_path)(const char *path, dos_volume **volume, char *why, size_t why_size);
  // Whether source holds a volume of this kind: *bid says, and
  // bid->result is returned; refused, the reason is given by dos_refuse.
  // Accepted, the volume reads source, which outlives it. Null for
  // directory media.
  int (*probe_source)(dos_source *source, dos_volume **volume, dos_bid *bid);
  // Whether it reads the volumes a partition table holds, which IMAGE@N
  // numbers: only such media are asked for a partition's volume, or for
  // IMAGE@1 of a disk without a table.
  bool reads_partitions;
  // Gives back what a probe made.
  void (*close_volume)(dos_volume *volume);

  int (*open_root)(dos_volume *volume, dos_directory **out);
  // The process's working directory; and whether it is at or below the
  // volume's root: 0 with the host names of its components below the
  // root, 1 when it lies elsewhere, -1 when it cannot be read. Both null
  // for a medium the working directory can never be on.
  int (*open_current)(dos_volume *volume, dos_directory **out);
  int (*locate_current)(dos_volume *volume, std::vector<std::string> *names);

  // The directory an entry of directory names.
  int (*open_directory)(dos_directory *directory, const dos_entry &entry, dos_directory **out);
  // The host's own way up, asked only from a working directory that cannot
  // be named; null where there is none.
  int (*open_parent)(dos_directory *directory, dos_directory **out);
  // The subdirectory of that host name: for a directory whose entries
  // cannot be read but which may be passed through, and for going back
  // along the names a walk came by. Null where a medium has neither.
  int (*open_named)(dos_directory *directory, const char *host_name, dos_directory **out);
  void (*close_directory)(dos_directory *directory);

  // Gives every entry but "." and "..": 0, or non-zero when the entries
  // cannot be read.
  int (*read_directory)(dos_directory *directory, dos_entry_sink *sink);
  // The kind of an entry listed as dos_kind_unknown, following links; an
  // entry that cannot be told counts as a file, so that opening it fails
  // and the user hears of it.
  unsigned char (*entry_kind)(dos_directory *directory, const dos_entry &entry);
  // What identifies the directory, and the version of its entries: 0 when
  // any later change of its entries is sure to give another version, so
  // that a listing read at this version still holds while it does;
  // non-zero when that cannot be promised now, and its entries are read
  // afresh. Null where it never can.
  int (*stamp_directory)(dos_directory *directory, dos_directory_stamp *stamp);
  // Opens a regular file for reading, without blocking: 0, the host's
  // failure, or dos_open_not_file (closed again at once) when what opened
  // is no regular file. What the entry says is a file may be taken at its
  // word until its status is taken.
  int (*open_file)(dos_directory *directory, const dos_entry &entry, dos_file **out);
  // The identity of directory itself (entry null), or of the directory an
  // entry of it names, and how that one is reached (dos.h): for a
  // symbolic link no identity, since the link is not followed. 0, or
  // non-zero when it cannot be told.
  int (*identify_directory)(dos_directory *directory, const dos_entry *entry,
                            dos_identity *identity, dos_reach *reach);
};

struct dos_file_calls {
  // Reads up to size bytes: the count, 0 at the end, -1 on failure.
  long (*read)(dos_file *file, unsigned char *buffer, size_t size);
  // The first read of an open file, as read, but only from what the host
  // already holds in memory: -2, having read nothing, when none of it is
  // there; *partly set when the read stops short of what the file holds
  // because the rest is not there. Null where reads never wait on a device.
  long (*read_cached)(dos_file *file, unsigned char *buffer, size_t size, bool *partly);
  // Whether the host holds in memory the file's first size bytes (all of
  // it, when shorter), asked before its first read: 1 it does, 0 it does
  // not, -1 it cannot tell, when read_cached is asked instead. Unlike a
  // read that must not wait, it counts bytes the host holds but has busy
  // (a locked page) as held, and does not start fetching what is missing,
  // so that its answer is the cache as it was. Null where it never can.
  int (*cached)(dos_file *file, size_t size);
  // Starts fetching the beginning of a file that will be read soon,
  // without waiting for it. Null where reads never wait on a device.
  void (*hint)(dos_file *file);
  // As dos_file_status: dos_status_not_a_file for what a read showed to
  // be no regular file.
  int (*status)(dos_file *file, dos_file_info *info);
  // Closes and frees the file: 0, or non-zero when the host's close failed.
  int (*close)(dos_file *file);
  // Fills in the file's id where the host can tell it but did not on
  // opening, since it costs a status: 0, or non-zero when it cannot. Null
  // where the id is given on opening or never known.
  int (*identify_file)(dos_file *file);
  // Reads up to size bytes at offset, leaving the place of read as it
  // was: the count, short only at the end or on a failure (-1). Null
  // where a file can only be read in order (a packed entry), when it is
  // read from its start again to go back, or seek is asked.
  long (*read_at)(dos_file *file, uint64_t offset, unsigned char *buffer, size_t size);
  // For a file read in order: makes the next read begin at the place
  // nearest at or before offset that the file can read on from, one kept
  // as it was read before (a packed entry's decoder state), its start, or
  // where it stands: 0 with that place in *place, the caller reading on
  // to offset; or non-zero when it cannot. Places are kept from the first
  // call on. Null where a file keeps none.
  int (*seek)(dos_file *file, uint64_t offset, uint64_t *place);
  // The version of the open file's bytes, as a source's stamp: 0 when any
  // later change is sure to give another, non-zero when that cannot be
  // promised now. Null where the file's medium vouches for it instead
  // (through the source its volume was read from), or nothing can.
  int (*stamp)(dos_file *file, uint64_t version[2]);
};

// Bytes a medium reads its volume from: a host file or block device, a
// file on another drive, or what a container or partition table holds in
// one of those. size is the bytes it holds.
struct dos_source_calls;

struct dos_source {
  const dos_source_calls *calls;
  uint64_t size;
};

// open_sibling's status for a name that is a link out of the directory.
constexpr int dos_sibling_outside = 2;

struct dos_source_calls {
  // Reads up to size bytes at offset into buffer: the count, short only
  // at the end of the source or on a read error.
  size_t (*read_at)(dos_source *source, uint64_t offset, void *buffer, size_t size);
  // The version of all the source holds: 0 when any later change is sure
  // to give another, non-zero when that cannot be promised now. Null where
  // it never can.
  int (*stamp)(dos_source *source, uint64_t version[2]);
  // Closes the source, and the sources it reads, when it owns them.
  void (*close)(dos_source *source);
  // The regular file of that name in the source's own directory, as a
  // source of the same kind (a CUE sheet's rip beside it): 0, or non-zero
  // when there is none (dos_sibling_outside when the name is a link that
  // leads out of the directory). Only the last component of name counts,
  // so that a name never leads elsewhere. Null for sources in no
  // directory.
  int (*open_sibling)(dos_source *source, const char *name, dos_source **sibling);
  // The size bytes at offset where the source holds them in memory, in
  // place, valid while it is open: what a reader that scans them needs not
  // copy. Null, or null returned, where they are not so held.
  const unsigned char *(*view)(dos_source *source, uint64_t offset, size_t size);
};

// The version of source, where it can vouch for one: what a source made
// of another's bytes alone (a container's disk, a partition, a rip's
// sectors) gives as its own, since it changes only when they do.
inline int dos_source_stamp(dos_source *source, uint64_t version[2]) {
  return source->calls->stamp == nullptr ? -1 : source->calls->stamp(source, version);
}

// Closes a volume, and then the source an image medium's volume was read
// from.
inline void dos_volume_close(dos_volume *volume) {
  dos_source *source = volume->source;
  if (volume->medium->close_volume != nullptr) volume->medium->close_volume(volume);
  if (source != nullptr) source->calls->close(source);
}

// Copies text into out, of size bytes, cut to fit: snprintf's "%s" at a
// fraction of its cost, since a refusal's words are copied for every file
// a search for media looks at.
inline void dos_copy_text(char *out, size_t size, const char *text) {
  if (size == 0) return;
  const size_t length = strnlen(text, size - 1);
  memcpy(out, text, length);
  out[length] = '\0';
}

// The stored DOS date and time fields of an entry as a wall-clock stamp.
dos_stamp dos_stamp_of_fields(uint16_t date, uint16_t time);

// Why a medium refuses: a source it was asked to read (probe_source), or
// a file it was asked to open, when the user should hear more than that it
// did not open ("encrypted"). It is the last failure's reason
// (dos_why_medium) until the next one.
void dos_refuse(const char *reason);

// Which file standard output writes to: 0 with *id, and with *regular
// (when asked) whether it is a regular file; non-zero when it cannot be
// told (hosts/host_process.cc).
int dos_host_output_id(dos_file_id *id, bool *regular = nullptr);

// Which file a C stream the program opened itself (a listing) reads: 0
// with *id, non-zero when it cannot be told (hosts/host_process.cc).
int dos_host_stream_id(FILE *stream, dos_file_id *id);

// The host's directory media, which dos_mount asks for a path first
// (hosts/*/known_media*.cc); the host path each drive (0 for A:) is made
// from when no -m gives it, or null for none; and whether the host's own
// paths begin with a drive letter that is that drive, so that -m X:=Y:\PATH
// reads a host path when no -m gave Y:. Each list ends with null.
extern const dos_medium *const dos_host_media[];
const char *dos_host_drive_root(int index);
// The media that read volumes from byte sources, each asked for its bid
// (media/image_media.cc); between equally sure answers the first wins.
extern const dos_medium *const dos_image_media[];
extern const bool dos_host_paths_lettered;

// A calendar time as the host's local broken-down time, through its own
// time-zone setting: 0, or non-zero when it cannot be converted; and that
// setting read, once, before any file is opened (hosts/host_process.cc).
int dos_host_local_time(int64_t calendar, struct tm *local);
void dos_host_read_time_zone();

#endif  // TARNIX_DOS_DOS_HOST_H_
