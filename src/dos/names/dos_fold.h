// Long names compared in any case, as VFAT compares them: both sides
// folded with Unicode's simple case folding (dos_fold_table.h). Text is
// UTF-8; a byte that begins no valid sequence stands for itself.
// Internal to the layer.
#ifndef TARNIX_DOS_NAMES_DOS_FOLD_H_
#define TARNIX_DOS_NAMES_DOS_FOLD_H_

#include <cstdint>
#include <string_view>

// The simple case folding of one code point: itself when it has none.
uint32_t dos_fold_code(uint32_t code);

// True when a and b are equal once every character of both is folded.
bool dos_equal_folded(std::string_view a, std::string_view b);

// FNV-1a over the UTF-8 of text folded, without building it: texts equal
// by dos_equal_folded hash alike.
uint64_t dos_hash_folded(std::string_view text);

#endif  // TARNIX_DOS_NAMES_DOS_FOLD_H_
