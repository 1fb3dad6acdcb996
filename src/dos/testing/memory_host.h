// Trees made in memory as a medium, for tests: any shape of directory,
// names with or without stored DOS names, and the failures and the cold
// reads no real disk gives on demand. What the layer asked of it is
// recorded for the test to read.
#ifndef TARNIX_DOS_TESTING_MEMORY_HOST_H_
#define TARNIX_DOS_TESTING_MEMORY_HOST_H_

#include <cstdint>
#include <string>
#include <vector>

#include "dos/dos_host.h"

extern const dos_medium memory_medium;

// A file, a directory or something else (a FIFO, a device), and what goes
// wrong with it on request.
struct memory_node {
  std::string name;      // the host name
  std::string dos_name;  // stored with the entry, or empty for the layer to make
  unsigned char kind = dos_kind_file;  // dos_kind_file, _directory or _other
  bool listed_unknown = false;  // listed as dos_kind_unknown (a link): entry_kind tells
  // A symbolic link to what the node holds: searches and paths go through
  // it, and identify_directory tells it for a link.
  bool linked = false;
  // A directory's identity when given, so that two nodes can stand for one
  // directory (a bind mount, a damaged volume's directory that holds its
  // own ancestor); -1: the node's own.
  int64_t identity = -1;
  unsigned char attributes = 0;
  std::string bytes;   // a file's contents
  dos_stamp stamp{};   // none unless given
  std::vector<memory_node> children;  // a directory's entries, in its own order
  dos_file_id id{};  // which host file a file is: none unless given

  // Each failure gives the host's reason in errno: EACCES for a directory
  // that cannot be read or a file that does not open, EIO for the rest.
  bool unreadable = false;       // a directory whose entries cannot be read (passed through)
  bool fail_open = false;        // opening the file fails
  int64_t fail_read_after = -1;  // reads fail once this many bytes are read
  bool fail_status = false;
  bool fail_close = false;
  int64_t status_size = -1;  // the size its status gives, when not its bytes' (it changed)
  int64_t cached = -1;  // bytes from the start the host holds in memory; -1: all
  // A directory's version, as stamp_directory gives it: a test that
  // changes the directory's entries counts it up.
  uint64_t version = 0;
  // The first read from memory alone fails as if none were held, though
  // what cached says is: a page the host has busy.
  bool busy = false;
};

memory_node memory_file(std::string name, std::string bytes, dos_stamp stamp = {});
memory_node memory_directory(std::string name, std::vector<memory_node> children);

// A volume of memory_medium over root. While the layer holds any of it
// (until dos_reset), nodes may change (an open file keeps what it was
// opened with) but none may be added or removed.
struct memory_volume {
  dos_volume base{&memory_medium};
  memory_node root = memory_directory("", {});
  bool detailed = false;  // entries carry size, stamp and key (their index), opened by key
  // Where the working directory is, as locate_current tells: 0 on this
  // volume at current_path (host names below the root), 1 elsewhere, -1
  // it cannot be read (the host still opens current_path as its own).
  int current = 1;
  std::vector<std::string> current_path;
  // Whether directories give stamps (stamp_directory), so that the layer
  // keeps their listings.
  bool stamped = false;
  // Whether the host can tell which bytes of a file it holds (cached);
  // without, read_cached is asked.
  bool can_tell = true;

  // What the layer asked: host names of the entries it asked to open as
  // files (whether they opened or not), of files hinted and of files whose
  // cache was asked about (cached or read_cached), in order; and how many
  // files and directories it holds open now and held at most.
  std::vector<std::string> opened, hinted, probed;
  int directories_read = 0;  // read_directory calls that gave entries
  int files_open = 0, most_files_open = 0, directories_open = 0, most_directories_open = 0;
};

// Bytes in memory as a source, for media that read volumes; with read
// given, one that counts there the bytes read from it, and gives no views
// (each is read, and counted).
dos_source *memory_source_make(std::string bytes, uint64_t *read = nullptr);

#endif  // TARNIX_DOS_TESTING_MEMORY_HOST_H_
