#include "driver/tree_walk.h"

#include <algorithm>
#include <cstring>

#include "dos/dos.h"
#include "listing/listing_text.h"
#include "report.h"

namespace {

// Each directory is searched for its subdirectories with this: every
// directory, hidden and system ones too.
constexpr unsigned tree_attributes =
    dos_attr_readonly | dos_attr_hidden | dos_attr_system | dos_attr_archive | dos_attr_directory;
constexpr char tree_pattern[] = "*.*";
constexpr size_t tree_pattern_length = sizeof tree_pattern - 1;

// How deep a walk goes at most: each level adds a DOS name and a
// separator, two characters at least, to a prefix that with the longer of
// the pattern and tree_pattern after it fits in a search's path text.
constexpr int tree_depth_max = (dos_path_max - static_cast<int>(tree_pattern_length)) / 2 + 1;

// What a walk keeps of each directory on its way down.
struct tree_level {
  dos_find_record record;  // the search for the directory's subdirectories
  dos_identity identity;
  bool identified;       // the medium told identity
  size_t prefix_length;  // the directory's prefix, in the walk's prefix
};

// What stays the same all the way down.
struct tree_walk_state {
  char *prefix;  // the prefix of the directory being visited, its parent's before it
  const char *pattern;
  unsigned attributes;  // of each search for subdirectories
  size_t search_length;  // the longer of pattern and tree_pattern
  tree_lister list;
  void *context;
  bool *incomplete;  // set for each directory whose files go unlisted
};

// What became of a subdirectory the walk met.
enum tree_step { tree_passed, tree_entered, tree_stopped };

// Writes text after the first length characters of out, which has room
// for it: the new length.
size_t tree_append(char *out, size_t length, const char *text) {
  const size_t size = strlen(text);
  memcpy(out + length, text, size + 1);
  return length + size;
}

// Starts the search for the subdirectories of the directory whose prefix
// is the prefix_length characters of prefix: dos_find_first's status.
int tree_search(const char *prefix, size_t prefix_length, unsigned attributes,
                tree_level *level) {
  static char search_path[dos_path_max + 1];
  memcpy(search_path, prefix, prefix_length);
  memcpy(search_path + prefix_length, tree_pattern, tree_pattern_length + 1);
  level->prefix_length = prefix_length;
  return dos_find_first(search_path, attributes, &level->record);
}

// Whether one of the directories on the way down to levels[depth] has
// this identity.
bool tree_on_the_way(const tree_level *levels, int depth, const dos_identity &identity) {
  for (int i = 0; i <= depth; ++i)
    if (levels[i].identified && levels[i].identity.volume == identity.volume &&
        levels[i].identity.node == identity.node)
      return true;
  return false;
}

// The entry the search of levels[depth] yielded last: when it is a
// subdirectory to be listed, lists it, and when it can be read,
// levels[depth + 1] starts the search for its own subdirectories with
// *found its status. The walk's prefix then ends with its prefix.
tree_step tree_visit(const tree_walk_state &walk, tree_level *levels, int depth, int *found,
                     int *list_status) {
  static char search_path[dos_path_max + 1];
  const tree_level &level = levels[depth];
  if ((level.record.attributes & dos_attr_directory) == 0) return tree_passed;
  dos_reach reach = dos_reach_own;
  dos_identity identity{};
  const bool identified = dos_find_subdirectory(&level.record, &reach, &identity) == 0;
  if (identified && reach == dos_reach_link) return tree_passed;
  // Room for it: the parent's prefix fitted a search's path text.
  const size_t length =
      tree_append(walk.prefix, tree_append(walk.prefix, level.prefix_length, level.record.name),
                  "\\");
  char display[listing_prefix_max + 1];
  listing_header_directory(walk.prefix, display);
  const bool medium = (level.record.attributes & dos_attr_medium) != 0;
  if (identified && reach == dos_reach_unread) {
    char why[128];
    int kind = dos_why_none;
    dos_last_failure(&kind, why, sizeof why);
    report(text_lead, display, "%s%s\n", text_not_read_as_directory, why);
    *walk.incomplete = true;
    return tree_passed;
  }
  if (identified && (reach == dos_reach_again || tree_on_the_way(levels, depth, identity))) {
    if (medium)
      report(text_lead, display, "%s%s\n", text_not_read_as_directory, text_inside_itself);
    else
      report(text_directory_loop, display, "\n");
    return tree_passed;
  }
  if (length + walk.search_length > dos_path_max || depth + 1 == tree_depth_max) {
    report(text_path_too_long, display, "\n");
    *walk.incomplete = true;
    return tree_passed;
  }
  memcpy(search_path, walk.prefix, length);
  memcpy(search_path + length, walk.pattern, strlen(walk.pattern) + 1);
  int searched = 0;
  *list_status = walk.list(walk.prefix, search_path, walk.context, &searched);
  if (*list_status != 0) return tree_stopped;
  if (searched == dos_find_unreadable) {
    report(text_error_reading_directory, display, "\n");
    *walk.incomplete = true;
    return tree_passed;
  }
  tree_level &below = levels[depth + 1];
  below.identity = identity;
  below.identified = identified;
  *found = tree_search(walk.prefix, length, walk.attributes, &below);
  return tree_entered;
}

}  // namespace

int tree_walk(char *prefix, const char *pattern, bool media, tree_lister list, void *context,
              bool *incomplete) {
  static tree_level levels[tree_depth_max];
  const size_t top_length = strlen(prefix);
  if (top_length > 0 && strchr("\\/:", prefix[top_length - 1]) == nullptr) return 0;
  if (top_length + tree_pattern_length > dos_path_max) return 0;
  const unsigned attributes = tree_attributes | (media ? dos_find_media : 0);
  const tree_walk_state walk{prefix,
                             pattern,
                             attributes,
                             std::max(strlen(pattern), tree_pattern_length),
                             list,
                             context,
                             incomplete};
  int depth = 0, list_status = 0;
  int found = tree_search(prefix, top_length, attributes, &levels[0]);
  levels[0].identified =
      found == 0 && dos_find_searched_identity(&levels[0].record, &levels[0].identity) == 0;
  for (;;) {
    if (found != 0) {
      if (depth == 0) break;
      --depth;
    } else {
      const tree_step step = tree_visit(walk, levels, depth, &found, &list_status);
      if (step == tree_stopped) break;
      if (step == tree_entered) {
        ++depth;
        continue;
      }
    }
    found = dos_find_next(&levels[depth].record);
  }
  prefix[top_length] = '\0';
  return list_status;
}
