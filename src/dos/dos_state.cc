// The layer's one state.

#include "dos/dos_state.h"

dos_layer_state dos_layer;
const dos_medium *dos_registered[dos_registered_max];
