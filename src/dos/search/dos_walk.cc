// Paths walked component by component over any drive's medium. Nothing
// here knows what a drive is made of.

#include "dos/search/dos_walk.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ascii.h"
#include "dos/dos.h"
#include "dos/dos_failure.h"
#include "dos/names/dos_names.h"
#include "dos/search/dos_recent.h"

namespace {

// The layer's current drive, by the name this file uses.
const dos_current_state &dos_current = dos_layer.current;

// Whether relative paths on drive start in the working directory. Drives
// are settled by then: a relative path's drive was found by dos_drive_for.
bool dos_is_current(const dos_drive *drive) {
  return dos_current.here && drive == &dos_layer.drives[dos_current.letter - 'A'];
}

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

void dos_fail_not_listed(const dos_listing &listing) {
  if (listing.damaged.empty()) {
    dos_fail(dos_why_missing);
    return;
  }
  char text[sizeof dos_failure_record::text];
  snprintf(text, sizeof text, "not found in damaged directory: %s", listing.damaged.c_str());
  dos_fail_medium(text);
}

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
  const unsigned reasons = dos_medium_reasons();
  if (medium.read_directory(directory, &sink) != 0) {
    dos_fail_host(errno);
    return -1;
  }
  // A medium that read only part of it said why.
  if (dos_medium_reasons() != reasons) {
    int why = dos_why_none;
    char text[sizeof dos_failure_record::text];
    if (dos_last_failure(&why, text, sizeof text) == 0) listing->damaged = text;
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
             std::shared_ptr<const dos_listing> *listing, bool *stamped, dos_walk_stop *stop) {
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
  for (size_t at = 0; at < path.directories.size(); ++at) {
    const std::string &component = path.directories[at];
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
      dos_entry given{};
      if (entry != nullptr) given = dos_listing_entry_of(read, *entry);
      if (entry != nullptr && stop != nullptr && given.kind == dos_kind_unknown)
        given.kind = medium.entry_kind(current, given);
      if (entry == nullptr) {
        dos_fail_not_listed(read);
        opened = -1;
      } else if (stop != nullptr && given.kind == dos_kind_file) {
        stop->component = at;
        stop->directory = current;
        stop->entry = given;
        stop->listing = *listing;
        stop->trail = std::move(trail);
        return dos_walk_at_file;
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
