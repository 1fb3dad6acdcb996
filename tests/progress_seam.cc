// Linked into tarnix_faults, a test build of tarnix: TARNIX_TEST_PROGRESS_MS
// sets both how old a run is before its progress line shows and how long
// at least between two drawings, so that a run of a few milliseconds
// shows its line, at every update when 0. tarnix itself has no such
// setting.

#include <cstdlib>

#include "driver/progress.h"

namespace {

const bool timed = [] {
  const char *ms = getenv("TARNIX_TEST_PROGRESS_MS");
  if (ms == nullptr) return false;
  progress_run_timing.delay_ms = progress_run_timing.interval_ms = strtoll(ms, nullptr, 10);
  return true;
}();

}  // namespace
