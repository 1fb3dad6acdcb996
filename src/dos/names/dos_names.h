// DOS names for host names, and DOS wildcard matching: the rules every
// host's layer shares. Internal to the layer.
#ifndef TARNIX_DOS_NAMES_DOS_NAMES_H_
#define TARNIX_DOS_NAMES_DOS_NAMES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct dos_listing;

// True when c may stand in a DOS name: A-Z 0-9 ! # $ % & ' ( ) - @ ^ _ `
// { } ~.
bool dos_is_name_char(unsigned char c);

// True when name is NAME or NAME.EXT: 1 to 8 name characters, then
// optionally a dot and 1 to 3 more.
bool dos_is_short_name(std::string_view name);

// The host name a medium gives for a name it stores as bytes: the bytes,
// but each NUL, which ends a host name in the layer, as U+FFFD (the
// replacement character), so that no name is cut short to another's;
// holding what no DOS name may, such a name gets a made short name.
std::string dos_host_name_of(std::string_view stored);

// Upper-cases a to z only; every other byte stays.
std::string dos_upper(std::string_view text);

// Gives every entry of one directory that has no DOS name yet its own,
// unique in that directory. Trailing dots are no part of a name. A host
// name already in short form (once upper-cased) keeps it, the first in
// byte order winning among names that differ only in case. Every other
// name gets one made from its own bytes alone, so that adding, removing or
// renaming other entries cannot move it to another entry: the first two
// characters of the base VFAT would make of it (upper-cased, no blanks, no
// leading or inner dots), the high half of the check value of the host
// name's bytes in four hex digits, ~N and VFAT's extension. N is 1 unless
// made names come out alike, or alike a short name of the directory: then
// they take the smallest free N in byte order of their host names. One
// character of the host name is one '_' where it cannot stand in a DOS
// name: a valid UTF-8 sequence is one character, any other byte from 0x80
// is one. host_order, when given, receives the entries' indices in byte
// order of their host names.
void dos_assign_names(dos_listing *listing, std::vector<uint32_t> *host_order = nullptr);

// Whether name (in either case) has the form of a made name, STEM~N or
// STEM~N.EXT, and host's own bytes make that stem and extension: what a
// made name keeps of its file whatever N the directory gives it now. A
// host name in short form qualifies too, since a sibling that differs only
// in case may have made it take a made name.
bool dos_host_makes(std::string_view host, std::string_view name);

// What every made name of host begins and ends with, whatever its ~N: the
// stem before the tail is cut to make room for it, and the extension.
void dos_made_parts(std::string_view host, std::string *stem, std::string *ext);

// For a host that gives no DOS names: names every entry, then puts the
// entries in byte order of their DOS names.
void dos_listing_name_and_sort(dos_listing *listing);

// The one DOS name a pattern without wildcards matches: its name and
// extension fields, cut and upper-cased, without their padding.
std::string dos_name_of_pattern(std::string_view pattern);

// True when a pattern with the wildcards * and ? matches a DOS name, by
// DOS's rule: both become an 8-character name field and a 3-character
// extension field, split at the first dot and padded with blanks; * fills
// the rest of its field with ?, and ? matches any character, padding
// included. An empty pattern matches nothing.
bool dos_match(std::string_view pattern, std::string_view name);

// True when text holds * or ?.
bool dos_has_wildcards(std::string_view text);

#endif  // TARNIX_DOS_NAMES_DOS_NAMES_H_
