#!/bin/sh
# Fails when the product binary holds the test doubles or the layer's
# test hooks: NM BINARY. A binary without the layer's own symbols (one
# stripped) fails too, since then nothing could be told.
nm=$1
binary=$2
symbols=$("$nm" -C "$binary") || exit 1
if ! printf '%s\n' "$symbols" | grep -q 'dos_find_first'; then
  echo "$binary: no symbols to check"
  exit 1
fi
found=$(printf '%s\n' "$symbols" | grep -E 'memory_|dos_register_medium|dos_mount_volume|dos_reset')
if [ -n "$found" ]; then
  echo "$binary holds what only test builds may:"
  printf '%s\n' "$found"
  exit 1
fi
