// Text from outside (arguments, listings) made safe for the terminal.
#ifndef TARNIX_PRINTABLE_H_
#define TARNIX_PRINTABLE_H_

#include <cstddef>

// Copies text into out (size bytes, cut to fit), each control character
// (below 0x20, and 0x7F) as '?', so that no argument or listing line can
// move the cursor or forge a line. Returns out.
const char *printable(const char *text, char *out, size_t size);

// The same for a name meant to be read as UTF-8 (a long name): each
// control character, the C1 ones (U+0080 to U+009F) included, and each
// byte of no valid UTF-8 sequence as '?'; every other character as it is.
// When the whole does not fit in size - 1 bytes it is cut after a whole
// character and ends in "...", so that a cut name is told from a whole
// one. size is at least 4. Returns out.
const char *printable_utf8(const char *text, char *out, size_t size);

#endif  // TARNIX_PRINTABLE_H_
