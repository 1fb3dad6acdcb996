// The current directory's text: the current drive and the DOS names of
// the directories below its root.

#include <cstring>
#include <memory>
#include <string>

#include "dos/dos.h"
#include "dos/drives/dos_drives.h"
#include "dos/dos_state.h"
#include "dos/names/dos_names.h"
#include "dos/search/dos_listing.h"
#include "dos/search/dos_walk.h"

int dos_current_directory(char *text, size_t size) {
  dos_settle_drives();
  dos_locate_current();  // afresh: the caller may have moved since
  const dos_drive *drive = dos_drive_for(0);
  const dos_current_state &where = dos_layer.current;
  if (drive == nullptr || (where.unknown && where.here)) return -1;
  std::string dos = std::string(1, where.letter) + ":\\";
  const dos_medium &medium = *drive->volume->medium;
  dos_directory *current = nullptr;
  bool open = medium.open_root(drive->volume, &current) == 0;
  for (const std::string &name : where.below) {
    std::shared_ptr<const dos_listing> listing;
    const dos_listing_entry *entry = nullptr;
    if (open && dos_read_listing(current, &listing) == 0)
      entry = dos_listing_find_host(*listing, name);
    std::string dos_name;
    if (entry != nullptr) {
      dos_name = dos_listing_dos(*entry);
    } else {  // unreadable: named alone
      dos_listing alone;
      dos_entry named{};
      named.host_name = name;
      named.kind = dos_kind_directory;
      dos_listing_add(&alone, named);
      dos_assign_names(&alone);
      dos_name = dos_listing_dos(alone.entries[0]);
    }
    if (dos.size() > 3) dos += '\\';
    dos += dos_name;
    if (!open) continue;
    dos_directory *next = nullptr;
    open = (entry != nullptr
                ? medium.open_directory(current, dos_listing_entry_of(*listing, *entry), &next)
            : medium.open_named != nullptr ? medium.open_named(current, name.c_str(), &next)
                                           : -1) == 0;
    medium.close_directory(current);
    if (open) current = next;
  }
  if (open) medium.close_directory(current);
  if (dos.size() >= size) return -1;
  memcpy(text, dos.c_str(), dos.size() + 1);
  return 0;
}
