// Paths walked component by component over any drive's medium, and the
// current directory's text. Nothing here knows what a drive is made of.

#include "dos/search/dos_walk.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ascii.h"
#include "dos/dos.h"
#include "dos/dos_failure.h"
#include "dos/names/dos_names.h"
#include "dos/search/dos_recent.h"

namespace {

// A component typed through a directory whose entries cannot be read (one
// that may only be passed through) is tried by host name: as typed, then in
// lower case, the common case on hosts whose names have case.
// *opened is the host name that opened.
int dos_open_unlisted(dos_directory *directory, const std::string &component,
                      dos_directory **out, std::string *opened) {
  const dos_medium &medium = *directory->volume->medium;
  if (medium.open_named == nullptr) {
    dos_fail(dos_why_missing);
    return -1;
  }
  *opened = component;
  if (medium.open_named(directory, component.c_str(), out) == 0) return 0;
  int error = errno;
  for (char &c : *opened) c = ascii_lower(c);
  if (*opened != component) {
    if (medium.open_named(directory, opened->c_str(), out) == 0) return 0;
    error = errno;
  }
  dos_fail_host(error);
  return -1;
}

// Opens the directory a trail of host names leads to from the root.
int dos_open_trail(const dos_drive &drive, const std::vector<std::string> &trail,
                   dos_directory **out) {
  const dos_medium &medium = *drive.volume->medium;
  dos_directory *current = nullptr;
  if (medium.open_root(drive.volume, &current) != 0) {
    dos_fail_host(errno);
    return -1;
  }
  for (const std::string &name : trail) {
    dos_directory *next = nullptr;
    const int opened = medium.open_named(current, name.c_str(), &next);
    if (opened != 0) dos_fail_host(errno);
    medium.close_directory(current);
    if (opened != 0) return -1;
    current = next;
  }
  *out = current;
  return 0;
}

}  // namespace

int dos_read_listing(dos_directory *directory, std::shared_ptr<const dos_listing> *out,
                     bool *stamped_out) {
  const dos_volume *volume = directory->volume;
  const dos_medium &medium = *volume->medium;
  dos_directory_stamp stamp{};
  const bool stamped =
      medium.stamp_directory != nullptr && medium.stamp_directory(directory, &stamp) == 0;
  if (stamped_out != nullptr) *stamped_out = stamped;
  if (stamped) {
    *out = dos_recent_find(volume, stamp);
    if (*out != nullptr) return 0;
  }
  auto listing = std::make_shared<dos_listing>();
  dos_listing_sink sink = dos_listing_sink_for(listing.get());
  if (medium.read_directory(directory, &sink) != 0) {
    dos_fail_host(errno);
    return -1;
  }
  bool named = true;
  for (const dos_listing_entry &entry : listing->entries) named = named && entry.dos[0] != '\0';
  if (!named) dos_listing_name_and_sort(listing.get());
  dos_listing_index(listing.get());
  *out = listing;
  if (stamped) dos_recent_keep(volume, stamp, *out);
  return 0;
}

// ".." goes back the way the walk came, as DOS reads it (not through a
// symbolic link's own parent), and at the drive's root stays there.
int dos_walk(const dos_drive &drive, const dos_path &path, dos_directory **out,
             std::shared_ptr<const dos_listing> *listing, bool *stamped) {
  const dos_medium &medium = *drive.volume->medium;
  const bool from_current =
      !path.from_root && medium.open_current != nullptr && dos_is_current(&drive);
  std::vector<std::string> trail;  // host names below the root
  if (from_current) trail = dos_current.below;
  dos_directory *current = nullptr;
  if ((from_current ? medium.open_current : medium.open_root)(drive.volume, &current) != 0) {
    dos_fail_host(errno);
    return -1;
  }
  for (const std::string &component : path.directories) {
    if (component == ".") continue;
    dos_directory *next = nullptr;
    int opened;
    if (component == "..") {
      // From a working directory that cannot be named, only the host knows
      // the way up.
      const bool unnamed = from_current && dos_current.unknown;
      if (trail.empty() && !unnamed) continue;
      if (!trail.empty()) trail.pop_back();
      if (medium.open_named != nullptr && !unnamed) {
        opened = dos_open_trail(drive, trail, &next);
      } else if (medium.open_parent == nullptr) {
        dos_fail(dos_why_missing);
        opened = -1;
      } else if ((opened = medium.open_parent(current, &next)) != 0) {
        dos_fail_host(errno);
      }
    } else if (dos_read_listing(current, listing) != 0) {
      std::string host_name;
      opened = dos_open_unlisted(current, component, &next, &host_name);
      trail.push_back(host_name);
    } else {
      const dos_listing &read = **listing;
      const dos_listing_entry *entry = dos_listing_lookup(read, component);
      if (entry == nullptr) {
        dos_fail(dos_why_missing);
        opened = -1;
      } else {
        opened = medium.open_directory(current, dos_listing_entry_of(read, *entry), &next);
        if (opened != 0) dos_fail_host(errno);
        trail.emplace_back(dos_listing_host(read, *entry));
      }
    }
    medium.close_directory(current);
    if (opened != 0) return -1;
    current = next;
  }
  if (dos_read_listing(current, listing, stamped) != 0) {
    medium.close_directory(current);
    return -1;
  }
  *out = current;
  return 0;
}

int dos_current_directory(char *text, size_t size) {
  dos_settle_drives();
  dos_locate_current();  // afresh: the caller may have moved since
  const dos_drive *drive = dos_drive_for(0);
  if (drive == nullptr || (dos_current.unknown && dos_current.here)) return -1;
  std::string dos = std::string(1, dos_current.letter) + ":\\";
  const dos_medium &medium = *drive->volume->medium;
  dos_directory *current = nullptr;
  bool open = medium.open_root(drive->volume, &current) == 0;
  for (const std::string &name : dos_current.below) {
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
