// The walk down a tree (-s): every directory below one, depth first, each
// handed in turn to the caller to be listed.
#ifndef TARNIX_DRIVER_TREE_WALK_H_
#define TARNIX_DRIVER_TREE_WALK_H_

#include "listing/listing_line.h"

// Lists one directory met on the way: its header and the lines of the
// files the search for search_path finds, each at prefix (which ends in a
// separator). *searched is what that search's start returned, so that an
// unreadable directory is not entered. Non-zero when standard output has
// failed, which ends the walk.
using tree_lister = int (*)(const char *prefix, const char *search_path, void *context,
                            int *searched);

// Hands list every subdirectory below the directory prefix names, with
// the path that searches it for pattern, in the order the search yields
// them, then the directories below it before the next (depth first).
// Symbolic links to directories are not entered, and no directory is
// listed that is met again below itself or by a second way to it, one
// that cannot be read, or one too deep for its path to be searched: for
// each of these but links it says so on standard error. A prefix that
// ends in a "." or ".." of its own names a directory that no pattern
// followed: nothing below it is walked. prefix has room for
// listing_prefix_max characters and is left as it came. With media, each
// file that an archive's or image's medium reads is walked as a
// directory too, after the file's own line in its directory's listing;
// one that cannot be read so, or that is met again inside itself, is
// said so and not entered. *incomplete is set when a directory whose files
// the listing should hold is not listed: one that cannot be read, a file
// that cannot be read as a directory, one too deep. A loop leaves it as
// it is, its directory being listed the first way it was met, and so does
// a link, which no walk follows. Returns list's non-zero status when it
// gave one, else 0.
int tree_walk(char *prefix, const char *pattern, bool media, tree_lister list, void *context,
              bool *incomplete);

#endif  // TARNIX_DRIVER_TREE_WALK_H_
