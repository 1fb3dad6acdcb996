// The layer's one state.

#include "dos/dos_state.h"

dos_layer_state dos_layer;
const dos_medium *dos_registered[dos_registered_max];

bool dos_held_take(size_t bytes) {
  dos_held_state &held = dos_layer.held;
  if (bytes > held.most || held.taken > held.most - bytes) return false;
  held.taken += bytes;
  return true;
}

void dos_held_give(size_t bytes) { dos_layer.held.taken -= bytes; }
