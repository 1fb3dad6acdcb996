// A listed path's other readings: its made short names as any sibling
// whose host name makes the same stem and extension, in today's names.

#include "dos/search/dos_listed.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_state.h"
#include "dos/drives/dos_drives.h"
#include "dos/drives/dos_inner.h"
#include "dos/names/dos_names.h"
#include "dos/names/dos_path.h"
#include "dos/search/dos_listing.h"
#include "dos/search/dos_search.h"

namespace {

// Directories walked for one listed path at most: a path of many made
// names, each with several makers, stops there.
constexpr int dos_listed_walks_max = 64;

struct dos_listed_search {
  const dos_drive *drive;
  std::string head;  // the drive and root as typed, before the first component
  std::vector<std::string> components;
  std::vector<std::string> chosen;  // today's names of the components chosen so far
  int walks = 0;
  std::vector<std::string> *found;
};

// The listing of the directory the components chosen so far lead to,
// walked as an open walks it, the kept search left as it is.
int dos_listed_directory(dos_listed_search *search, std::shared_ptr<const dos_listing> *listing) {
  std::string text = search->head;
  for (const std::string &name : search->chosen) text += name + '\\';
  text += 'X';  // a last component, which the walk leaves alone
  dos_path path;
  if (dos_parse_path(text.c_str(), dos_open_max, &path) != 0) return -1;
  dos_directory *directory = nullptr;
  const dos_drive *reached = nullptr;
  if (dos_walk_through(*search->drive, path, &directory, listing, nullptr, &reached) != 0)
    return -1;
  directory->volume->medium->close_directory(directory);
  return 0;
}

// The key an entry's made names share, as dos_listed_state keeps it.
std::string dos_listed_key(std::string_view stem, std::string_view ext) {
  std::string key(ext);
  key += '.';
  key += stem;
  return key;
}

// The entries, in the listing's order and never the volume label, whose
// host names make name (dos_host_makes): empty when it has no such form.
// The listing's keys are made once, so that a check of many lines in one
// directory takes each host name's value once, not once a line.
std::vector<const dos_listing_entry *> dos_listed_makers(
    const std::shared_ptr<const dos_listing> &listing, std::string_view name) {
  std::vector<const dos_listing_entry *> makers;
  const std::string upper = dos_upper(name);
  const size_t tilde = upper.find('~');
  if (tilde == std::string::npos || !dos_is_short_name(upper)) return makers;
  dos_listed_state &listed = dos_layer.listed;
  std::vector<std::pair<std::string, uint32_t>> &keys = listed.makers;
  if (listed.indexed != listing) {
    listed.indexed = listing;
    keys.clear();
    keys.reserve(listing->entries.size());
    std::string stem, ext;
    for (uint32_t i = 0; i < listing->entries.size(); ++i) {
      if ((listing->entries[i].attributes & dos_attr_label) != 0) continue;
      dos_made_parts(dos_listing_host(*listing, listing->entries[i]), &stem, &ext);
      keys.emplace_back(dos_listed_key(stem, ext), i);
    }
    std::sort(keys.begin(), keys.end());
  }
  const size_t dot = upper.find('.');
  const std::string prefix = dos_listed_key(
      upper.substr(0, tilde), dot == std::string::npos ? "" : upper.substr(dot + 1));
  std::vector<uint32_t> found;
  for (auto at = std::lower_bound(keys.begin(), keys.end(), std::make_pair(prefix, uint32_t{0}));
       at != keys.end() && at->first.compare(0, prefix.size(), prefix) == 0; ++at)
    if (dos_host_makes(dos_listing_host(*listing, listing->entries[at->second]), upper))
      found.push_back(at->second);
  std::sort(found.begin(), found.end());
  for (const uint32_t i : found) makers.push_back(&listing->entries[i]);
  return makers;
}

// Finds the path of the components chosen, when there is room.
void dos_listed_found(dos_listed_search *search) {
  if (search->found->size() >= static_cast<size_t>(dos_listed_others_max)) return;
  std::string text = search->head;
  for (size_t at = 0; at < search->chosen.size(); ++at)
    text += (at > 0 ? "\\" : "") + search->chosen[at];
  search->found->push_back(std::move(text));
}

// Chooses the component at level and those after it: one without a made
// name as typed, one with as the entry it names today and then as each
// other maker of that name. Every path with at least one other choice
// (mended) is found. Only components with made names cost a walk and a
// level of recursion, so that both are bounded by the walks allowed.
void dos_listed_choose(dos_listed_search *search, size_t level, bool mended) {
  if (search->found->size() >= static_cast<size_t>(dos_listed_others_max) ||
      search->walks >= dos_listed_walks_max)
    return;
  const size_t kept = search->chosen.size();
  const std::vector<std::string> &components = search->components;
  while (level < components.size() && components[level].find('~') == std::string::npos)
    search->chosen.push_back(components[level++]);
  if (level == components.size()) {
    if (mended) dos_listed_found(search);
    search->chosen.resize(kept);
    return;
  }
  ++search->walks;
  std::shared_ptr<const dos_listing> listing;
  std::vector<std::string> names;  // the first, when it is there, names it today
  const dos_listing_entry *today = nullptr;
  if (dos_listed_directory(search, &listing) == 0) {
    today = dos_listing_lookup(*listing, components[level]);
    if (today != nullptr) names.emplace_back(dos_listing_dos(*today));
    for (const dos_listing_entry *maker : dos_listed_makers(listing, components[level]))
      if (maker != today) names.emplace_back(dos_listing_dos(*maker));
  }
  for (size_t i = 0; i < names.size(); ++i) {
    const bool other = mended || i > 0 || today == nullptr;
    search->chosen.push_back(names[i]);
    if (level + 1 < components.size())
      dos_listed_choose(search, level + 1, other);
    else if (other)
      dos_listed_found(search);
    search->chosen.pop_back();
  }
  search->chosen.resize(kept);
}

// Whether any component has the form of a made name: the common path has
// none, and costs no walk.
bool dos_listed_has_made(const std::vector<std::string> &components) {
  for (const std::string &component : components)
    if (component.find('~') != std::string::npos) return true;
  return false;
}

void dos_listed_find(const char *text, std::vector<std::string> *found) {
  found->clear();
  dos_path path;
  if (dos_parse_path(text, dos_open_max, &path) != 0 || path.last.empty()) return;
  dos_listed_search search;
  search.drive = dos_drive_for(path.drive);
  if (search.drive == nullptr) return;
  search.components = path.directories;
  search.components.push_back(path.last);
  if (!dos_listed_has_made(search.components)) return;
  if (path.drive != 0) search.head = {path.drive, ':'};
  if (path.from_root) search.head += '\\';
  search.found = found;
  dos_listed_choose(&search, 0, false);
}

}  // namespace

int dos_listed_other(const char *path, int index, char *out, size_t size) {
  dos_listed_state &listed = dos_layer.listed;
  if (path == nullptr) {  // the directory's keys stay, for the next line
    listed.path.clear();
    listed.others.clear();
    return -1;
  }
  if (listed.path != path) {
    dos_listed_find(path, &listed.others);
    listed.path = path;
  }
  if (index < 0 || static_cast<size_t>(index) >= listed.others.size()) return -1;
  const std::string &other = listed.others[static_cast<size_t>(index)];
  if (other.size() + 1 > size) return -1;
  memcpy(out, other.c_str(), other.size() + 1);
  return 0;
}

bool dos_listed_given(const char *path) {
  for (const std::string &other : dos_layer.listed.others)
    if (other == path) return true;
  return false;
}
