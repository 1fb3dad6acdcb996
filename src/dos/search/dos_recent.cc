// The most recent directory listings, by their media's stamps: most recent
// first, searched in turn (there are few).

#include "dos/search/dos_recent.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "dos/dos_state.h"

namespace {

// The layer's recent listings, by the names this file uses.
std::vector<dos_recent_listing> &dos_recent = dos_layer.recent.kept;
// The sum of bytes over dos_recent: an insertion and dos_recent_drop each change both together.
size_t &dos_recent_held = dos_layer.recent.held;

// The version is left out, so that an outdated listing still matches and can be dropped.
bool dos_same_directory(const dos_recent_listing &kept, const dos_volume *volume,
                        const dos_directory_stamp &stamp) {
  return kept.volume == volume &&
         memcmp(kept.stamp.identity, stamp.identity, sizeof stamp.identity) == 0;
}

void dos_recent_drop(size_t index) {
  // Subtracted before the erase, after which index would name the next listing or none.
  dos_recent_held -= dos_recent[index].bytes;
  dos_recent.erase(dos_recent.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace

std::shared_ptr<const dos_listing> dos_recent_find(const dos_volume *volume,
                                                   const dos_directory_stamp &stamp) {
  for (size_t i = 0; i < dos_recent.size(); ++i) {
    if (!dos_same_directory(dos_recent[i], volume, stamp)) continue;
    if (memcmp(dos_recent[i].stamp.version, stamp.version, sizeof stamp.version) != 0) {
      dos_recent_drop(i);
      return nullptr;
    }
    // Moves listing i to the front and keeps the others' order: A B C with i = 2 becomes C A B.
    std::rotate(dos_recent.begin(), dos_recent.begin() + static_cast<std::ptrdiff_t>(i),
                dos_recent.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    return dos_recent.front().listing;
  }
  return nullptr;
}

void dos_recent_keep(const dos_volume *volume, const dos_directory_stamp &stamp,
                     std::shared_ptr<const dos_listing> listing) {
  // One listing at most stays per directory, so dos_recent_find may stop at its first match.
  for (size_t i = 0; i < dos_recent.size(); ++i)
    if (dos_same_directory(dos_recent[i], volume, stamp)) {
      dos_recent_drop(i);
      break;
    }
  // Measured before the move below empties listing.
  const size_t bytes = dos_listing_bytes(*listing);
  if (bytes > dos_recent_bytes) return;
  dos_recent.insert(dos_recent.begin(), {volume, stamp, std::move(listing), bytes});
  dos_recent_held += bytes;
  // The newest, at the front, fits alone, so the loop ends before reaching it.
  while (dos_recent.size() > dos_recent_count || dos_recent_held > dos_recent_bytes)
    dos_recent_drop(dos_recent.size() - 1);
}

void dos_recent_forget(const dos_volume *volume) {
  // Backwards, since a drop shifts only listings already checked.
  for (size_t i = dos_recent.size(); i > 0; --i)
    if (dos_recent[i - 1].volume == volume) dos_recent_drop(i - 1);
}
