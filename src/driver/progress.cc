#include "driver/progress.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "dos/dos.h"
#include "printable.h"

progress_meter progress_run;
progress_timing progress_run_timing = {.delay_ms = 1000, .interval_ms = 250};

namespace {

// Standard output is flushed first, as report() does, so that the line
// follows the listing lines already written wherever both streams go.
void progress_write_error(const char *text, size_t length) {
  fflush(stdout);
  fwrite(text, 1, length, stderr);
}

constexpr progress_host progress_host_calls = {
    .now_ms = dos_clock_ms,
    .write = progress_write_error,
};

// Blanks the line's characters and leaves the cursor where it began.
void progress_erase(progress_meter *meter) {
  char out[progress_columns + 2];
  out[0] = '\r';
  memset(out + 1, ' ', meter->shown);
  out[meter->shown + 1] = '\r';
  meter->host.write(out, meter->shown + 2);
  meter->shown = 0;
}

void progress_draw(progress_meter *meter, int64_t now) {
  char text[progress_columns + 1];
  size_t length;
  progress_format(*meter, now, text, &length);
  meter->next_ms = now + meter->timing.interval_ms;
  if (meter->shown == length && memcmp(text, meter->text, length) == 0) return;
  // Over the line before, blanking what of it the new one does not cover.
  char out[1 + 2 * progress_columns];
  out[0] = '\r';
  memcpy(out + 1, text, length);
  const size_t blanks = meter->shown > length ? meter->shown - length : 0;
  memset(out + 1 + length, ' ', blanks);
  meter->host.write(out, 1 + length + blanks);
  memcpy(meter->text, text, length + 1);
  meter->shown = length;
  meter->owed = false;
}

// Appends what format makes to out at *at, as much as fits in size.
__attribute__((format(printf, 4, 5))) void progress_append(char *out, size_t size, size_t *at,
                                                           const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int made = vsnprintf(out + *at, size - *at, format, arguments);
  va_end(arguments);
  if (made < 0) return;
  const size_t room = size - *at - 1;
  *at += static_cast<size_t>(made) < room ? static_cast<size_t>(made) : room;
}

}  // namespace

void progress_start(progress_meter *meter, const progress_host &host, const progress_timing &timing,
                    bool on, bool output_is_terminal) {
  *meter = progress_meter{};
  meter->host = host;
  meter->timing = timing;
  meter->on = on;
  meter->output_is_terminal = output_is_terminal;
  if (!on) return;
  meter->started_ms = host.now_ms();
  meter->next_ms = meter->started_ms + timing.delay_ms;
}

void progress_begin(progress_mode mode) {
  const bool terminal = mode != progress_forced_off && dos_error_is_terminal();
  const bool on = mode == progress_forced_on || (mode == progress_auto && terminal);
  // Standard output on a terminal shares it with the line only when
  // standard error is one too: a line forced into a file is never cleared
  // for the listing's sake.
  progress_start(&progress_run, progress_host_calls, progress_run_timing, on,
                 on && terminal && dos_output_is_terminal());
}

void progress_directory(progress_meter *meter, const char *shown) {
  if (!meter->on) return;
  // Only the end can be shown: the start is what is cut off.
  const size_t length = strlen(shown);
  meter->directory_cut = length > progress_columns;
  printable(meter->directory_cut ? shown + length - progress_columns : shown, meter->directory,
            sizeof meter->directory);
}

void progress_listing(progress_meter *meter, int64_t lines_total) {
  meter->checking = true;
  meter->line = 0;
  meter->lines_total = lines_total;
}

void progress_line(progress_meter *meter, int64_t line) { meter->line = line; }

void progress_file(progress_meter *meter, int64_t bytes) {
  ++meter->files;
  meter->bytes += bytes;
}

void progress_update(progress_meter *meter) {
  if (!meter->on) return;
  const int64_t now = meter->host.now_ms();
  if (meter->owed || now >= meter->next_ms) progress_draw(meter, now);
}

void progress_clear(progress_meter *meter) {
  if (meter->shown == 0) return;
  progress_erase(meter);
  meter->owed = true;
}

void progress_before_output(progress_meter *meter) {
  if (meter->output_is_terminal) progress_clear(meter);
}

void progress_end(progress_meter *meter) {
  if (meter->shown != 0) progress_erase(meter);
  meter->on = false;
  meter->owed = false;
}

int progress_format(const progress_meter &meter, int64_t now_ms, char out[progress_columns + 1],
                    size_t *length) {
  constexpr size_t size = progress_columns + 1;
  size_t at = 0;
  out[0] = '\0';
  if (meter.checking) {
    progress_append(out, size, &at, "line %" PRId64, meter.line);
    // A listing that grew since it was counted has no total worth showing.
    if (meter.lines_total > 0 && meter.line <= meter.lines_total)
      progress_append(out, size, &at, " of %" PRId64, meter.lines_total);
    progress_append(out, size, &at, ", ");
  }
  // In MB of 10^6 bytes, to a tenth: bytes / 10^5 tenths, and the rate
  // bytes / ms * 1000 / 10^5 = bytes / (ms * 100) tenths a second.
  const int64_t elapsed = now_ms - meter.started_ms;
  const int64_t tenths = meter.bytes / 100000;
  const int64_t rate = elapsed > 0 ? meter.bytes / (elapsed * 100) : 0;
  progress_append(out, size, &at, "%" PRId64 " file%s, %" PRId64 ".%d MB, %" PRId64 ".%d MB/s",
                  meter.files, meter.files == 1 ? "" : "s", tenths / 10,
                  static_cast<int>(tenths % 10), rate / 10, static_cast<int>(rate % 10));
  if (!meter.checking && meter.directory[0] != '\0') {
    const char ellipsis[] = "...";
    const size_t used = at + 2;  // and ", "
    const size_t room = used < size - 1 ? size - 1 - used : 0;
    const char *directory = meter.directory;
    const size_t whole = strlen(directory);
    if (room > sizeof ellipsis) {
      if (!meter.directory_cut && whole <= room) {
        progress_append(out, size, &at, ", %s", directory);
      } else {
        // Its end, from a character's first byte: never half of one of
        // UTF-8's sequences, which have three bytes at most after their
        // first (a code page's bytes that look like them lose no more).
        const char *end = directory + whole - (room - (sizeof ellipsis - 1));
        for (int i = 0; i < 3 && (static_cast<unsigned char>(*end) & 0xC0) == 0x80; ++i) ++end;
        progress_append(out, size, &at, ", %s%s", ellipsis, end);
      }
    }
  }
  *length = at;
  return 0;
}
