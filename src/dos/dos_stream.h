// Files held open ahead of their turn in a search. Internal to the layer.
#ifndef TARNIX_DOS_DOS_STREAM_H_
#define TARNIX_DOS_DOS_STREAM_H_

#include <cstddef>

// Closes the files held ahead of positions before end.
void dos_drop_ahead(size_t end);

// Forgets which file standard output was found to be (dos_reset).
void dos_stream_reset();

#endif  // TARNIX_DOS_DOS_STREAM_H_
