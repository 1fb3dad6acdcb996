// Text from outside (arguments, listings) made safe for the terminal.
#ifndef TARNIX_PRINTABLE_H_
#define TARNIX_PRINTABLE_H_

#include <cstddef>

// Copies text into out (size bytes, cut to fit), each control character
// (below 0x20, and 0x7F) as '?', so that no argument or listing line can
// move the cursor or forge a line. Returns out.
const char *printable(const char *text, char *out, size_t size);

#endif  // TARNIX_PRINTABLE_H_
