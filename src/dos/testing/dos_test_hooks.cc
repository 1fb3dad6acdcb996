// The test builds' hooks into the layer's state.

#include "dos/testing/dos_test_hooks.h"

#include "dos/drives/dos_drives.h"
#include "dos/dos_state.h"
#include "dos/drives/dos_inner.h"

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
  dos_inner_close_all();
  // A volume read from a file on another drive is closed before that
  // drive's.
  for (int depth = dos_depth_max; depth >= 0; --depth)
    for (const dos_drive &drive : layer.drives)
      if (drive.volume != nullptr && drive.depth == depth && drive.owned)
        dos_volume_close(drive.volume);
  layer = dos_layer_state();
  layer.given_host_root = host_root;
}
