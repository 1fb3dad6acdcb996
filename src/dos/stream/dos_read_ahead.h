// Files opened one after another in a known order, and held open ahead of
// their turn once they come from a slow device. Internal to the layer.
#ifndef TARNIX_DOS_STREAM_DOS_READ_AHEAD_H_
#define TARNIX_DOS_STREAM_DOS_READ_AHEAD_H_

#include <cstddef>
#include <cstdint>
#include <deque>

#include "dos/dos_host.h"

// A file opened ahead of its turn: its position in its sequence and the
// medium's open file, handed to the caller when the turn comes.
// (cppcheck does not see the members read through the deque.)
struct dos_ahead_file {
  // cppcheck-suppress unusedStructMember
  size_t position;
  // cppcheck-suppress unusedStructMember
  dos_file *file;
};

// The files a caller will open in turn: a search's matches, or the paths
// a caller told beforehand (dos_expect_open). Once a file of the sequence
// had to wait on the device, the files up to dos_ahead_depth past the turn
// are held open, hinted, in ahead (in order); ahead_end is the next
// position to open.
struct dos_sequence {
  uint64_t id = 0;         // counts up each time the sequence is forgotten
  size_t turn = SIZE_MAX;  // the position whose turn it is
  size_t count = 0;        // the positions known
  bool cold = false;
  // The last probe would have waited, but the host could not tell whether
  // it holds the bytes: the next turn probes too.
  bool suspect = false;
  size_t next_probe = 0;  // the first position that is probed
  std::deque<dos_ahead_file> ahead;
  size_t ahead_end = 0;
  // Opens the file at position ahead of its turn: 0, or non-zero when it
  // is left for its turn, which opens it as it is then.
  int (*open_at)(size_t position, dos_file **file);
};

// Opens and hints the files from ahead_end up to dos_ahead_depth past the
// turn, in order, once the sequence is cold.
void dos_read_ahead(dos_sequence *sequence);

// The file held ahead for position, now its turn, or null; what is held
// for earlier positions is closed.
dos_file *dos_take_held(dos_sequence *sequence, size_t position);

// Whether the first read of the file at position, in its turn, probes the
// cache; when it does, the next probe falls an interval later.
bool dos_turn_probes(dos_sequence *sequence, size_t position);

// What a probe of a sequence's file found.
enum dos_probe_outcome { dos_probe_held, dos_probe_missing, dos_probe_would_wait };

// Takes in what the probe of the file at position, in its turn, found.
void dos_probed(dos_sequence *sequence, dos_probe_outcome outcome, size_t position);

// Closes the files held ahead of positions before end.
void dos_drop_ahead(dos_sequence *sequence, size_t end);

// Forgets the sequence: closes what it holds, and counts its id up.
void dos_forget_sequence(dos_sequence *sequence);

#endif  // TARNIX_DOS_STREAM_DOS_READ_AHEAD_H_
