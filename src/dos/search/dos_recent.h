// The listings of the directories walked most recently, kept so that a
// walk through a directory it has read before reads it again only when it
// changed. Internal to the layer.
//
// What is kept: each directory's listing as read (names, DOS names, kinds
// and indexes), under its medium's stamp (dos_directory_stamp): what
// identifies the directory on its volume, and the version of its entries.
// For how long: until the run ends, while it is among the most recent
// dos_recent_count listings and dos_recent_bytes of memory, and only while
// the version holds: every walk asks the directory's stamp again, and a
// directory whose version changed, or whose medium cannot vouch for it
// now, is read afresh, so that each search sees its directory as it is
// when the search starts.
#ifndef TARNIX_DOS_SEARCH_DOS_RECENT_H_
#define TARNIX_DOS_SEARCH_DOS_RECENT_H_

#include <cstddef>
#include <memory>

#include "dos/dos_host.h"
#include "dos/search/dos_listing.h"

// How many listings are kept, and how much memory they may take in all: a
// listing of 100,000 entries takes about 5 MiB (bench/args.sh gives the
// bytes an entry), so that a few such directories and many small ones are
// kept, while a directory of millions of entries is read afresh each time,
// as it is without the cache.
constexpr size_t dos_recent_count = 64;
constexpr size_t dos_recent_bytes = size_t{64} << 20;

// The listing kept for the directory of stamp on volume, at that version,
// or null; a listing kept at another version is dropped.
std::shared_ptr<const dos_listing> dos_recent_find(const dos_volume *volume,
                                                   const dos_directory_stamp &stamp);

// Keeps listing as the most recent, under stamp; the least recent go while
// the kept are too many or too large. One larger than all the memory
// allowed is not kept.
void dos_recent_keep(const dos_volume *volume, const dos_directory_stamp &stamp,
                     std::shared_ptr<const dos_listing> listing);

// Drops every listing kept for volume, which is being closed: another
// volume may later be made where it was.
void dos_recent_forget(const dos_volume *volume);

#endif  // TARNIX_DOS_SEARCH_DOS_RECENT_H_
