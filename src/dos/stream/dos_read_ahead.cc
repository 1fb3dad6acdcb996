// Reading the next files of a sequence (a cold search's matches, or the
// paths a caller told beforehand) ahead of their turn, so that the device
// fetches them meanwhile.

#include "dos/stream/dos_read_ahead.h"

#include <algorithm>

#include "dos/dos.h"
#include "dos/dos_failure.h"

namespace {

// How many of a cold sequence's next files are kept open and hinted ahead
// of their turn; how the depth was chosen, and its measurements, are in
// the README's speed section (bench/compare.sh, bench/cold_probe.cc).
constexpr size_t dos_ahead_depth = dos_expect_ahead;

// While a sequence's files come from the cache, only every this many is
// probed (the host asked what it holds of the file's start, or its first
// read made from the cache alone), which costs more than a plain read (the
// README's speed section, bench/compare.sh); a cold sequence waits on at
// most this many files one by one (one more where the host cannot tell)
// before it reads ahead.
constexpr size_t dos_probe_interval = 32;

}  // namespace

// One that fails to open is left for its turn, which says why: the reason
// of the last failure stays the one the caller met.
void dos_read_ahead(dos_sequence *sequence) {
  if (!sequence->cold || sequence->turn == SIZE_MAX) return;
  const size_t end = std::min(sequence->count, sequence->turn + 1 + dos_ahead_depth);
  if (sequence->ahead_end >= end) return;
  // Refilled in bursts, once half the window is used: requests given one
  // at a time each wake the device, and on a virtual disk each such wake
  // and its completion cost more than the request itself.
  if (sequence->ahead_end > sequence->turn + 1 + dos_ahead_depth / 2) return;
  dos_failure_record failure;
  dos_failure_keep(&failure);
  for (; sequence->ahead_end < end; ++sequence->ahead_end) {
    dos_file *file = nullptr;
    if (sequence->open_at(sequence->ahead_end, &file) != 0) continue;
    if (file->calls->hint != nullptr) file->calls->hint(file);
    sequence->ahead.push_back({sequence->ahead_end, file});
  }
  dos_failure_restore(failure);
}

dos_file *dos_take_held(dos_sequence *sequence, size_t position) {
  dos_drop_ahead(sequence, position);
  if (sequence->ahead.empty() || sequence->ahead.front().position != position) return nullptr;
  dos_file *file = sequence->ahead.front().file;
  sequence->ahead.pop_front();
  return file;
}

bool dos_turn_probes(dos_sequence *sequence, size_t position) {
  const bool probe = !sequence->cold && position >= sequence->next_probe;
  if (probe) sequence->next_probe = position + dos_probe_interval;
  return probe;
}

// The cache holds the file's start, does not, or a read from the cache
// alone would wait, which it also does for bytes the host holds but has
// busy: only a second such probe in a row makes the sequence cold. Cold,
// the device is about to be waited on: the next files are opened and
// hinted first, so that it fetches them meanwhile.
void dos_probed(dos_sequence *sequence, dos_probe_outcome outcome, size_t position) {
  if (outcome == dos_probe_held) {
    sequence->suspect = false;
    return;
  }
  if (outcome == dos_probe_would_wait && !sequence->suspect) {
    sequence->suspect = true;
    sequence->next_probe = position + 1;
    return;
  }
  sequence->cold = true;
  sequence->ahead_end = std::max(sequence->ahead_end, position + 1);
  dos_read_ahead(sequence);
}

void dos_drop_ahead(dos_sequence *sequence, size_t end) {
  while (!sequence->ahead.empty() && sequence->ahead.front().position < end) {
    dos_file *file = sequence->ahead.front().file;
    file->calls->close(file);
    sequence->ahead.pop_front();
  }
}

void dos_forget_sequence(dos_sequence *sequence) {
  dos_drop_ahead(sequence, SIZE_MAX);
  const uint64_t id = sequence->id + 1;
  *sequence = dos_sequence();
  sequence->id = id;
}
