// DOS names for host names, and DOS wildcard matching: the rules every
// host's layer shares. Internal to the layer.
#ifndef TARNIX_DOS_DOS_NAMES_H_
#define TARNIX_DOS_DOS_NAMES_H_

#include <cstdint>
#include <string>
#include <vector>

// True when c may stand in a DOS name: A-Z 0-9 ! # $ % & ' ( ) - @ ^ _ `
// { } ~.
bool dos_is_name_char(unsigned char c);

// True when name is NAME or NAME.EXT: 1 to 8 name characters, then
// optionally a dot and 1 to 3 more.
bool dos_is_short_name(const std::string &name);

// Upper-cases a to z only; every other byte stays.
std::string dos_upper(const std::string &text);

// Gives every host name of one directory its DOS name, unique in that
// directory: (*dos_names)[i] belongs to host_names[i]. A host name already
// in short form (once upper-cased) keeps it, the first in byte order
// winning among names that differ only in case; every other name, in byte
// order, gets a VFAT-style NAME~N.EXT with the smallest free N.
// When dos_order is given it receives the indices in byte order of the
// DOS names.
void dos_assign_names(const std::vector<std::string> &host_names,
                      std::vector<std::string> *dos_names,
                      std::vector<uint32_t> *dos_order = nullptr);

// Puts *order, indices into names, in byte order of the names. It may
// hold a guess, which costs one pass when right; or be empty, for all of
// names.
void dos_sort_by_bytes(const std::vector<std::string> &names, std::vector<uint32_t> *order);

// True when a pattern with the wildcards * and ? matches a DOS name, by
// DOS's rule: both become an 8-character name field and a 3-character
// extension field, split at the first dot and padded with blanks; * fills
// the rest of its field with ?, and ? matches any character, padding
// included. An empty pattern matches nothing.
bool dos_match(const std::string &pattern, const std::string &name);

// True when text holds * or ?.
bool dos_has_wildcards(const std::string &text);

// True when a and b are equal once a to z are upper-cased.
bool dos_equal_ignoring_case(const std::string &a, const std::string &b);

#endif  // TARNIX_DOS_DOS_NAMES_H_
