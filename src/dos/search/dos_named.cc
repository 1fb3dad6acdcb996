// The names a listing's lines give, by the directory its headers name
// (dos.h's dos_named_...): kept here, where storage may grow with the
// listing, for telling which files of those directories it does not name.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ascii.h"
#include "dos/dos.h"

namespace {

struct dos_named_directory_entry {
  std::string shown;  // as its first header writes it
  std::unordered_set<std::string> names;
};

std::vector<dos_named_directory_entry> dos_named_directories;
std::unordered_map<std::string, size_t> dos_named_index;

// The key two texts for one DOS path share: a to z in upper case, '/' as
// '\', and no separator at the end but after a drive colon or alone.
std::string dos_named_key(const char *text) {
  std::string key(text);
  for (char &c : key) c = c == '/' ? '\\' : ascii_upper(c);
  if (key.size() > 1 && key.back() == '\\' && key[key.size() - 2] != ':') key.pop_back();
  return key;
}

}  // namespace

void dos_named_clear() {
  dos_named_directories.clear();
  dos_named_index.clear();
}

int dos_named_directory(const char *directory) {
  const auto [at, added] = dos_named_index.emplace(dos_named_key(directory),
                                                   dos_named_directories.size());
  if (added) dos_named_directories.push_back({directory, {}});
  return 0;
}

int dos_named_path(const char *path) {
  const std::string text(path);
  const size_t cut = text.find_last_of("\\/:");
  if (cut == std::string::npos) return 0;
  // A drive's root keeps its separator, as its header does.
  const size_t keep = text[cut] == ':' || (cut > 0 && text[cut - 1] == ':') ? cut + 1 : cut;
  const auto found = dos_named_index.find(dos_named_key(text.substr(0, keep).c_str()));
  if (found != dos_named_index.end())
    dos_named_directories[found->second].names.insert(dos_named_key(text.c_str() + cut + 1));
  return 0;
}

const char *dos_named_directory_at(size_t index) {
  return index < dos_named_directories.size() ? dos_named_directories[index].shown.c_str()
                                              : nullptr;
}

bool dos_named_holds(size_t index, const char *name) {
  return index < dos_named_directories.size() &&
         dos_named_directories[index].names.count(dos_named_key(name)) != 0;
}
