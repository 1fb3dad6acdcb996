// The test builds' hooks into the layer's state.

#include "dos/testing/dos_test_hooks.h"

#include "dos/drives/dos_drives.h"
#include "dos/dos_state.h"
#include "dos/drives/dos_inner.h"
#include "dos/stream/dos_read_ahead.h"

// Edits the layer's global state directly: a medium takes the first null slot of dos_registered, a
// volume overwrites its letter's drive entry, and a reset replaces the whole state.
int dos_register_medium(const dos_medium *medium) {
  for (const dos_medium *&slot : dos_registered) {
    if (slot != nullptr) continue;
    slot = medium;
    return 0;
  }
  return -1;
}

int dos_mount_volume(char letter, dos_volume *volume) {
  const int index = dos_index_of(letter);
  if (index < 0 || dos_layer.current.settled || volume == nullptr) return -1;
  dos_layer.drives[index] = {volume, false, false};
  return 0;
}

void dos_reset(dos_volume *host_root) {
  dos_layer_state &layer = dos_layer;
  // Closing comes first, because the assignment below overwrites the drive entries.
  dos_close_all_drives();
  layer = dos_layer_state();
  layer.given_host_root = host_root;
}
