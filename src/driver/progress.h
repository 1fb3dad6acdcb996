// A line of progress on standard error for long runs: files and bytes
// done, the rate, and the directory being read (or the listing's line
// being checked), drawn once the run is a second old and rewritten in
// place a few times a second. It is cleared before any message and at the
// end, so that standard error holds exactly the messages once it is gone;
// standard output is never touched.
#ifndef TARNIX_DRIVER_PROGRESS_H_
#define TARNIX_DRIVER_PROGRESS_H_

#include <cstddef>
#include <cstdint>

// Whether the line is drawn: when standard error is a terminal, or as
// --progress and --no-progress force it.
enum progress_mode : unsigned char {
  progress_auto,
  progress_forced_on,
  progress_forced_off,
};

// The line fits an 80-column terminal without touching its last column,
// on which some terminals move the cursor to the next row.
constexpr int progress_columns = 79;

// What the line needs of the world: the time, and standard error.
struct progress_host {
  int64_t (*now_ms)();  // a monotonic clock, in milliseconds
  // Writes to standard error, after whatever standard output holds.
  void (*write)(const char *text, size_t length);
};

// When the line first shows, and how long at least between two drawings.
struct progress_timing {
  int64_t delay_ms;
  int64_t interval_ms;
};

struct progress_meter {
  progress_host host;
  progress_timing timing;
  bool on;                  // the line is drawn at all
  bool output_is_terminal;  // standard output's lines go where the line is
  int64_t started_ms;
  int64_t next_ms;  // when the line may be drawn next
  int64_t files;
  int64_t bytes;
  bool checking;        // the line tells a listing's lines, not a directory
  int64_t line;         // of the listing, the last one done
  int64_t lines_total;  // the lines it holds, 0 when not known
  // The directory as its header shows it, made printable: its last
  // progress_columns bytes, and whether there were more before them.
  char directory[progress_columns + 1];
  bool directory_cut;
  char text[progress_columns + 1];  // the line as last drawn
  size_t shown;  // its characters on the terminal now, 0 when it is not there
  bool owed;     // cleared for other output: drawn again at the next update
};

// The run's meter and its timing: a run shorter than a second needs no
// line, and four drawings a second read as smooth without costing the run
// anything. Test builds may shorten them before the run starts.
extern progress_meter progress_run;
extern progress_timing progress_run_timing;

// Starts *meter, drawing when on. output_is_terminal: standard output
// writes to the terminal the line is on, so that the line is cleared
// before each of its lines too.
void progress_start(progress_meter *meter, const progress_host &host, const progress_timing &timing,
                    bool on, bool output_is_terminal);

// Starts progress_run for mode, through the layer: standard error's
// terminal and the host's clock.
void progress_begin(progress_mode mode);

// What the run has come to; each takes effect at the next update.
void progress_directory(progress_meter *meter, const char *shown);
void progress_listing(progress_meter *meter, int64_t lines_total);  // a listing starts
void progress_line(progress_meter *meter, int64_t line);
void progress_file(progress_meter *meter, int64_t bytes);

// Draws the line if it is due: once the run is timing.delay_ms old, then
// at most once every timing.interval_ms, and at once after it was cleared
// for other output. Reads the clock once, writes nothing when not due.
void progress_update(progress_meter *meter);

// Clears the line, if it is there, before a message: drawn again at the
// next update.
void progress_clear(progress_meter *meter);

// The same before a line of standard output, when that goes to the
// terminal too.
void progress_before_output(progress_meter *meter);

// Clears the line for good: the run is done.
void progress_end(progress_meter *meter);

// The line for the meter at now_ms, into out: "3 files, 0.1 MB, 2.5 MB/s,
// C:\GAMES" or "line 12 of 40, 3 files, 0.1 MB, 2.5 MB/s" (without " of N"
// when the total is not known), the directory's start cut off to fit
// progress_columns. *length its length. Always returns 0.
int progress_format(const progress_meter &meter, int64_t now_ms, char out[progress_columns + 1],
                    size_t *length);

#endif  // TARNIX_DRIVER_PROGRESS_H_
