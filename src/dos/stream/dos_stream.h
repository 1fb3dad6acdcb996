// Files opened one after another in a known order, and held open ahead of
// their turn once they come from a slow device. Internal to the layer.
#ifndef TARNIX_DOS_STREAM_DOS_STREAM_H_
#define TARNIX_DOS_STREAM_DOS_STREAM_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>

#include "dos/dos.h"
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

// The driver's stream over an open file's reads (dos_stream_stdio.cc, or
// dos_stream_reader.cc where the C library makes no such streams): read
// is called with the stream's buffer and gives the count, 0 at the end,
// -1 on failure; close is called once, when the stream is freed. Null
// when it cannot be made, with errno set.
using dos_stream_read_call = ssize_t (*)(void *cookie, char *buffer, size_t size);
using dos_stream_close_call = int (*)(void *cookie);
dos_stream *dos_stream_make(void *cookie, dos_stream_read_call read, dos_stream_close_call close);

// Frees a stream dos_stream_make made: 0, or non-zero when its close call
// failed.
int dos_stream_free(dos_stream *stream);

// Closes the files held ahead of positions before end.
void dos_drop_ahead(dos_sequence *sequence, size_t end);

// Forgets the sequence: closes what it holds, and counts its id up.
void dos_forget_sequence(dos_sequence *sequence);

// Forgets the paths told by dos_expect_open (dos_reset).
void dos_expected_reset();

// Forgets which file standard output was found to be (dos_reset).
void dos_stream_reset();

#endif  // TARNIX_DOS_STREAM_DOS_STREAM_H_
