// Everything the layer holds between calls, in one struct, so that a test
// can start from a fresh one. Internal to the layer.
//
// The layer's modules, lowest first: each includes and calls only those
// listed before it, so that none calls back into one that calls it:
//   dos.h, dos_host.h, dos_bytes.h  what the program and the media see
//   dos_failure, dos_time, names/dos_fold, names/dos_path
//   search/dos_listing           a directory as kept, and its indexes
//   names/dos_names              8.3 names made and matched, over listings
//   stream/dos_read_ahead        sequences of files opened ahead
//   dos_state                    this file: the state's types, one instance
//   search/dos_recent            listings kept by their stamps
//   search/dos_walk              paths walked over a drive's medium
//   drives/dos_file_source       a file on a drive as a byte source
//   drives/dos_drives            the drive table, the current drive
//   sources/, formats/, codecs/  byte sources, containers and partitions;
//                                the formats' readers; decoders
//   media/                       the image media, each over a byte source
//   drives/dos_mount             the mount pipeline: a path to a volume
//   drives/dos_inner             files met inside paths, as drives of their
//                                own; what a file read shows of that
//   drives/dos_letters           the drives -m gives
//   search/dos_search            find first and next, the directory kept
//   stream/dos_open              opening by path, the driver's streams
//   drives/dos_current           the current directory's text
//   hosts/                       the host's directories, files and facts, below
//                                all that asks them through dos_host.h
//   testing/                     test builds only: memory host, test hooks
#ifndef TARNIX_DOS_DOS_STATE_H_
#define TARNIX_DOS_DOS_STATE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_host.h"
#include "dos/names/dos_path.h"
#include "dos/search/dos_listing.h"
#include "dos/stream/dos_read_ahead.h"

struct dos_drive {
  dos_volume *volume = nullptr;  // null: the letter names nothing
  bool owned = false;      // made by a probe, closed by dos_reset
  bool host_root = false;  // drive C: as the host's root, made when no -m gave it
  int depth = 0;  // how many files on other drives its volume is read through
  // The drive its volume's file is on, when it is read from one: that
  // drive stays while this one does.
  const dos_drive *outer = nullptr;
};

// The most files on other drives one volume may be read through.
constexpr int dos_depth_max = 8;

// A file that a path passed through (an archive or image met among a
// path's directories), as the drive of the volume a medium reads from it.
struct dos_inner_drive {
  dos_drive drive;
  const dos_drive *outer;  // the drive the file is on
  dos_path path;  // the file on outer, by the host names of the way from its root
  // Of the file's bytes, so that a file met again inside itself is told:
  // taken when first asked for.
  bool fingerprinted;
  dos_identity fingerprint;
  uint64_t used;  // when last asked for, for keeping the most recent
  size_t held;    // bytes its source took of the budget (dos_held_max) when it was made
};

// What the sources read from files on other drives hold in memory, all
// together: the files held whole, and the places kept for going back in
// packed ones (dos_file_calls::seek). Past it a file is read in order,
// and no more places are kept.
constexpr size_t dos_held_max = size_t{256} << 20;

// A file held whole, for every source read from it while any is open: by
// its volume and the medium's key, and its size.
struct dos_held_file {
  const dos_volume *volume;
  uint64_t key;
  uint64_t size;
  std::weak_ptr<const unsigned char[]> bytes;
};

struct dos_held_state {
  size_t most = dos_held_max;  // lowered by tests that show what happens past it
  size_t taken = 0;
  std::vector<dos_held_file> files;
};

// Takes bytes of the budget for memory the caller is about to hold: true,
// or false with nothing taken when they do not fit in what is left.
bool dos_held_take(size_t bytes);
// Gives back bytes taken, once they are let go of.
void dos_held_give(size_t bytes);

// The inner drives kept: those still in use, and the most recent others.
struct dos_inner_state {
  std::list<dos_inner_drive> kept;
  uint64_t clock = 0;
  uint64_t serials = 0;  // the last dos_volume::serial given
  // The last file a walk stopped at could not be read at all: what it
  // holds is not known, and its own read tells why.
  bool file_unread = false;
};

// With archives and images as directories: what the layer learns of each
// file of the kept listing as it is read, so that a later search for
// media need not read it again. For a file read whole, its first
// dos_sniff_head bytes and, past those, its last dos_sniff_tail ones.
constexpr size_t dos_sniff_head = 40960;  // past a raw CD's volume descriptor at 16 * 2352
constexpr size_t dos_sniff_tail = 65536 + 22 + 512;  // a ZIP's end record and comment; a VHD's footer
enum dos_verdict : unsigned char {
  dos_verdict_unknown = 0,  // not read, or what it holds needs more of it
  dos_verdict_plain = 1,    // no medium reads it, nor takes it for damaged
  dos_verdict_medium = 2,   // a medium reads it
  dos_verdict_unread = 3,   // a medium takes it for its own but cannot read it
};
// What was learnt of a file a medium reads or refuses.
struct dos_sniffed {
  dos_identity fingerprint;  // of its bytes (dos_inner.cc)
  std::string why;           // for dos_verdict_unread
};
struct dos_sniff_state {
  bool on = false;  // dos_media_as_directories
  const void *reading = nullptr;  // the open file whose bytes are kept, or null
  std::vector<unsigned char> head, tail;
  uint64_t expected = 0;  // its size, where the listing tells it; else 0
  bool ended = false;     // its reads reached the end
  size_t entry = 0;       // its index in listing
  std::shared_ptr<const dos_listing> listing;
  std::vector<unsigned char> verdicts;  // dos_verdict, by index in listing
  std::unordered_map<size_t, dos_sniffed> sniffed;  // by index, for the verdicts but plain
};

// A match of a search for media that is a file a medium reads (or takes
// for one, but cannot read).
struct dos_medium_match {
  size_t position;  // in the search's matches
  dos_identity identity;  // the file's fingerprint
  std::string unread;     // why it cannot be read as a directory; empty when it can
};

// Which drive is current, and the host names of its current directory's
// components below its root.
struct dos_current_state {
  bool settled = false;  // drive C: made, and the rest below worked out once
  char letter = 'C';
  bool here = false;     // the working directory is on that drive
  bool unknown = false;  // the working directory cannot be read
  std::vector<std::string> below;
};

// The identities of the subdirectories a search was asked about, for
// telling a second entry for one of them.
struct dos_identity_hash {
  size_t operator()(const dos_identity &identity) const {
    return std::hash<uint64_t>()(identity.volume * 0x9E3779B97F4A7C15u ^ identity.node);
  }
};
struct dos_identity_equal {
  bool operator()(const dos_identity &a, const dos_identity &b) const {
    return a.volume == b.volume && a.node == b.node;
  }
};
using dos_identity_set = std::unordered_set<dos_identity, dos_identity_hash, dos_identity_equal>;

// Closes a directory set aside when its search is let go of: taken up,
// ended by one set aside before it, or still aside when the run ends.
struct dos_directory_closer {
  void operator()(dos_directory *directory) const {
    directory->volume->medium->close_directory(directory);
  }
};

// A search for directories set aside, with the directory it looks in,
// while the searches started after it run (dos.h), and taken up again
// where it stopped. Its files held ahead are closed when it goes aside:
// reading ahead serves the search under way alone, and one taken up reads
// ahead afresh once a file of it has to wait.
struct dos_search_frame {
  uint64_t id;
  const dos_drive *drive;
  std::string directory_text;
  std::unique_ptr<dos_directory, dos_directory_closer> directory;
  std::shared_ptr<const dos_listing> listing;
  bool stamped;
  std::vector<uint32_t> matches;
  std::vector<unsigned char> match_kinds;
  size_t last_yielded, turn;
  dos_identity_set asked;
  std::vector<dos_medium_match> media;
};

// The directory the last search looked in, kept so that opening what it
// found needs no second walk and no second read.
struct dos_search_state {
  uint64_t last_id = 0;  // the last search id given: each search has its own
  // The search under way asks for directories and has matches left: it is
  // set aside, not ended, when another starts or its directory is left.
  bool nests = false;
  const dos_drive *drive = nullptr;  // null: nothing kept
  std::string directory_text;
  dos_directory *directory = nullptr;
  // Never null; shared with the recent listings (dos_recent.h), so never
  // changed: what a search learns of its entries is kept beside it.
  std::shared_ptr<const dos_listing> listing = dos_listing_empty();
  bool stamped = false;  // the listing was read under a stamp of its directory
  std::vector<uint32_t> matches;  // indices into listing->entries
  // The kind of each match: the listing's, or the one its medium told for
  // an entry listed as dos_kind_unknown, asked afresh by each search.
  std::vector<unsigned char> match_kinds;
  dos_identity_set asked;  // of the subdirectories it was asked about
  std::vector<dos_medium_match> media;  // in the order of their positions
  size_t last_yielded = SIZE_MAX;  // the entry the search handed out last
  // The matches as files opened in turn: the turn is the position in
  // matches of the entry handed out last; its id is the search's.
  dos_sequence files;
  // Searches set aside, the latest last: at most one for each directory
  // on the way down a walk.
  std::vector<dos_search_frame> aside;
};

// A listing kept by its medium's stamp (dos_recent.h).
struct dos_recent_listing {
  const dos_volume *volume;
  dos_directory_stamp stamp;
  std::shared_ptr<const dos_listing> listing;
  size_t bytes;
};

struct dos_recent_state {
  std::vector<dos_recent_listing> kept;  // most recent first
  size_t held = 0;                       // their bytes
};

// The paths told by dos_expect_open and not yet opened: paths[i] is
// position first + i of files.
struct dos_expected_paths {
  dos_sequence files;
  std::deque<std::string> paths;
  size_t first = 0;
};

// The other paths dos_listed_other gave for the listed path asked last,
// and for the directory listing it asked last, its entries by what their
// made names keep: "EXT.STEM" and the entry's index, in byte order.
struct dos_listed_state {
  std::string path;
  std::vector<std::string> others;
  std::shared_ptr<const dos_listing> indexed;
  std::vector<std::pair<std::string, uint32_t>> makers;
};

// What the driver's stream reads through: the medium's file, and the
// bytes it has delivered.
struct dos_open_file {
  dos_file *file;
  const dos_volume *volume;  // the file's, kept open while it is
  int64_t delivered;
  dos_stream *stream;
  int closed;  // what the medium's close said
  // The sequence and position whose turn this file is (null: none), and
  // whether its first read, still to come, probes the cache: a file not
  // there tells of a cold sequence.
  dos_sequence *sequence;
  uint64_t sequence_id;
  size_t position;
  bool probing;
};

// Which file standard output is, asked the first time a stream's is: it
// stays the same file for the whole run.
struct dos_output_state {
  bool asked = false;
  dos_file_id id;
  bool regular = false;
};

struct dos_layer_state {
  dos_drive drives[26];
  // Why -m could not give a letter its volume, for what is asked of the
  // drive later; empty when it was not given or it mounted. A std::array,
  // whose assignment is the library's: dos_reset assigns the whole state.
  std::array<std::string, 26> unmounted;
  dos_current_state current;
  dos_volume *given_host_root = nullptr;  // a test's stand-in for the host's root
  dos_search_state search;
  dos_recent_state recent;
  dos_expected_paths expected;
  dos_listed_state listed;
  std::vector<dos_open_file *> open_files;
  dos_output_state output;
  dos_inner_state inner;
  dos_sniff_state sniff;
  dos_held_state held;
};

extern dos_layer_state dos_layer;

// The media a test build adds, asked after the known ones: kept for the
// whole run, and filled before main, so constant-initialized.
constexpr size_t dos_registered_max = 4;
extern const dos_medium *dos_registered[dos_registered_max];

#endif  // TARNIX_DOS_DOS_STATE_H_
