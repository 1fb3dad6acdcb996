// Messages on standard error.
#ifndef TARNIX_REPORT_H_
#define TARNIX_REPORT_H_

// Writes one message to standard error, in one write: lead, then text
// (when not null) made printable and cut to listing_line_max characters,
// then format filled from the arguments that follow. The progress line
// is cleared and standard output flushed first, so that the message
// follows the lines already written even when both streams go to one
// place. Returns 0, or non-zero when standard error failed.
int report(const char *lead, const char *text, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

#endif  // TARNIX_REPORT_H_
