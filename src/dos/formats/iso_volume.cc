// ISO 9660 volumes read through a byte source (ECMA-119), with the Joliet
// supplementary descriptor's names (UCS-2) and Rock Ridge's NM names (the
// System Use Sharing Protocol in each record's system use field).

#include "dos/formats/iso_volume.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dos/dos_bytes.h"

namespace {

// Volume descriptors are 2,048-byte sectors from sector 16 on, whatever
// the logical block size (ECMA-119 8.1, 6.2.1).
constexpr uint64_t iso_sector = 2048;
constexpr uint64_t iso_first_descriptor = 16;
constexpr int iso_descriptors_max = 64;
// A directory record: the fixed part is 33 bytes, then the identifier.
constexpr size_t iso_record_fixed = 33;
// Continuation areas followed for one record's Rock Ridge entries, and the
// bytes read of each: enough for any name, and an end to a chain that loops.
constexpr int iso_continuations_max = 8;
constexpr uint32_t iso_continuation_bytes = 4096;

bool iso_read(const iso_volume *volume, uint64_t offset, void *buffer, size_t size) {
  return volume->source->calls->read_at(volume->source, offset, buffer, size) == size;
}

// The extent a directory record names, its extended attribute record
// passed over; a location past 32 bits stays past the end of any image.
iso_extent iso_record_extent(const unsigned char *record) {
  const uint64_t block = uint64_t{dos_le32(record + 2)} + record[1];
  return {block > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(block), dos_le32(record + 10),
          record[26], record[27]};
}

// A code point as UTF-8, a control character and a NUL too (the medium
// makes host names of them, by the layer's one rule for such bytes); a
// surrogate that is not one of a pair, which is no character, as U+FFFD.
void iso_append_char(std::string *text, uint32_t c) {
  if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
  if (c < 0x80) {
    text->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    text->push_back(static_cast<char>(0xC0 | c >> 6));
    text->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    text->push_back(static_cast<char>(0xE0 | c >> 12));
    text->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    text->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    text->push_back(static_cast<char>(0xF0 | c >> 18));
    text->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    text->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    text->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// How many of a file identifier's characters (of width bytes each, the
// last byte of each the character when it is ASCII) name the file: all
// but a version, ';' and one or more digits at its end (ECMA-119 7.5.1).
// A ';' followed by anything else is part of the name, as level 4 and
// untranslated identifiers may hold it.
size_t iso_without_version(const unsigned char *bytes, size_t size, size_t width) {
  const size_t characters = size / width;
  auto ascii = [&](size_t i) {
    for (size_t k = 0; k + 1 < width; ++k)
      if (bytes[i * width + k] != 0) return '\0';
    return static_cast<char>(bytes[i * width + width - 1]);
  };
  size_t digits = 0;
  while (digits < characters && ascii(characters - 1 - digits) >= '0' &&
         ascii(characters - 1 - digits) <= '9')
    ++digits;
  if (digits == 0 || digits == characters || ascii(characters - 1 - digits) != ';')
    return characters;
  return characters - digits - 1;
}

// The name a file identifier stands for: without its version and a
// trailing '.' (a file without an extension). Joliet's are UCS-2, big end
// first.
std::string iso_identifier(const unsigned char *bytes, size_t size, bool joliet) {
  std::string name;
  const size_t width = joliet ? 2 : 1;
  const size_t characters = iso_without_version(bytes, size, width);
  for (size_t i = 0; i < characters; ++i) {
    if (joliet) {
      // UCS-2, or UTF-16 as some writers record it: a pair of surrogates
      // is one character past the basic plane.
      uint32_t c = dos_be16(bytes + 2 * i);
      const uint32_t low = i + 1 < characters ? dos_be16(bytes + 2 * i + 2) : 0;
      if (c >= 0xD800 && c <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
      iso_append_char(&name, c);
      continue;
    }
    name.push_back(static_cast<char>(bytes[i]));
  }
  if (!name.empty() && name.back() == '.') name.pop_back();
  if (name.empty()) name.push_back('_');
  return name;
}

// The Rock Ridge name in the system use entries of area, following
// continuation areas; *name stays empty when there is none.
void iso_rock_name(const iso_volume *volume, const unsigned char *area, size_t size,
                   std::string *name) {
  std::vector<unsigned char> more;
  bool named = false;
  for (int hops = 0;; ++hops) {
    uint64_t next_offset = 0;
    uint32_t next_length = 0;
    size_t at = 0;
    while (at + 4 <= size) {
      const unsigned char *entry = area + at;
      const size_t length = entry[2];
      if (length < 4 || at + length > size) break;
      if (entry[0] == 'S' && entry[1] == 'T') break;  // the end of the entries
      if (entry[0] == 'C' && entry[1] == 'E' && length >= 28) {
        next_offset = uint64_t{dos_le32(entry + 4)} * volume->block_size + dos_le32(entry + 12);
        next_length = std::min(dos_le32(entry + 20), iso_continuation_bytes);
      } else if (entry[0] == 'N' && entry[1] == 'M' && length >= 5) {
        const unsigned char flags = entry[4];
        // CURRENT and PARENT name "." and "..", never a file.
        if ((flags & 0x06) == 0) {
          // A '/' would part the name: it is a NUL, as one recorded is.
          for (size_t i = 5; i < length; ++i)
            name->push_back(entry[i] == '/' ? '\0' : static_cast<char>(entry[i]));
          named = true;
        }
      }
      at += length;
    }
    if (next_length == 0 || hops == iso_continuations_max) break;
    more.resize(next_length);
    if (!iso_read(volume, next_offset, more.data(), more.size())) break;
    area = more.data();
    size = more.size();
  }
  if (!named) name->clear();
}

// The system use field of a record, after the bytes SP said to skip.
void iso_system_use(const iso_volume *volume, const unsigned char *record, const unsigned char **area,
                    size_t *size) {
  const size_t length = record[0];
  const size_t identifier = record[32];
  size_t start = iso_record_fixed + identifier + (identifier % 2 == 0 ? 1 : 0);
  start += volume->rock_skip;
  *area = record + std::min(start, length);
  *size = start < length ? length - start : 0;
}

// Whether a descriptor's escape sequences name a level of Joliet:
// "%/@", "%/C" or "%/E" (UCS-2 levels 1 to 3).
bool iso_is_joliet(const unsigned char *descriptor) {
  const unsigned char *escapes = descriptor + 88;
  for (int i = 0; i + 2 < 32; ++i)
    if (escapes[i] == '%' && escapes[i + 1] == '/' &&
        (escapes[i + 2] == '@' || escapes[i + 2] == 'C' || escapes[i + 2] == 'E'))
      return true;
  return false;
}

// A root directory record that can be read: long enough, a directory.
bool iso_root_usable(const unsigned char *record) {
  return record[0] >= 34 && record[32] == 1 && (record[25] & 0x02) != 0;
}

// Whether the image holds the first sector of a directory's records.
bool iso_holds_start(const iso_volume *volume, const iso_extent &extent) {
  const uint64_t first = std::min<uint64_t>(extent.length, iso_sector);
  return uint64_t{extent.block} * volume->block_size + first <= volume->source->size;
}

// Rock Ridge is in use when the root's "." record, at the start of its
// first sector, begins its system use field with SP (check bytes 0xBE
// 0xEF); its last byte is how many bytes every other record's field skips.
void iso_find_rock_ridge(iso_volume *volume, const unsigned char *sector) {
  const unsigned char *record = sector;
  if (record[0] < 34 + 7) return;
  const unsigned char *area = record + 34;
  if (area[0] == 'S' && area[1] == 'P' && area[2] == 7 && area[4] == 0xBE && area[5] == 0xEF) {
    volume->rock_ridge = true;
    volume->rock_skip = area[6];
  }
}

}  // namespace

int iso_volume_open(dos_source *source, iso_volume *volume, char *why, size_t why_size) {
  *volume = iso_volume{source, iso_sector, {}, false, {}, false, 0};
  unsigned char descriptor[iso_sector];
  bool primary = false, terminated = false;
  for (int i = 0; i < iso_descriptors_max; ++i) {
    if (!iso_read(volume, (iso_first_descriptor + i) * iso_sector, descriptor, sizeof descriptor))
      break;
    if (memcmp(descriptor + 1, "CD001", 5) != 0) break;
    const unsigned char type = descriptor[0];
    if (type == 255) {
      terminated = true;
      break;
    }
    if (type == 1 && !primary) {
      const uint16_t block_size = dos_le16(descriptor + 128);
      if (block_size != 512 && block_size != 1024 && block_size != 2048) {
        snprintf(why, why_size, "logical block of %u bytes", block_size);
        return -1;
      }
      if (!iso_root_usable(descriptor + 156)) {
        snprintf(why, why_size, "%s", "no root directory");
        return -1;
      }
      volume->block_size = block_size;
      volume->root = iso_record_extent(descriptor + 156);
      primary = true;
    } else if (type == 2 && !volume->joliet && iso_is_joliet(descriptor) &&
               iso_root_usable(descriptor + 156)) {
      volume->joliet = true;
      volume->joliet_root = iso_record_extent(descriptor + 156);
    }
  }
  if (!primary) {
    snprintf(why, why_size, "%s", "no primary volume descriptor");
    return -1;
  }
  static_cast<void>(terminated);  // a set without its terminator is read as far as it goes
  // A root the image does not hold would list as an empty disc.
  if (!iso_holds_start(volume, volume->root)) {
    snprintf(why, why_size, "%s", "root directory past the end of the image");
    return -1;
  }
  if (volume->joliet && !iso_holds_start(volume, volume->joliet_root)) volume->joliet = false;
  // Nor may a root whose first sector cannot be read (a raw sector that
  // fails its check) list as one.
  unsigned char sector[iso_sector] = {};
  if (!iso_read(volume, uint64_t{volume->root.block} * volume->block_size, sector,
                static_cast<size_t>(std::min<uint64_t>(volume->root.length, iso_sector)))) {
    snprintf(why, why_size, "%s", "root directory cannot be read");
    return iso_root_unreadable;
  }
  iso_find_rock_ridge(volume, sector);
  return 0;
}

namespace {

// The entries of the directory at extent from byte from of its records
// on, until limit entries are complete: as iso_read_directory.
int iso_scan(const iso_volume *volume, const iso_extent &extent, bool joliet, uint32_t from,
             size_t limit, std::vector<iso_entry> *entries, const char **damaged = nullptr) {
  entries->clear();
  const char *ignored = nullptr;
  if (damaged == nullptr) damaged = &ignored;
  *damaged = nullptr;
  const uint64_t start = uint64_t{extent.block} * volume->block_size;
  const uint64_t end = std::min<uint64_t>(extent.length, volume->source->size);
  unsigned char sector[iso_sector];
  bool continued = false;  // the last entry awaits its next extent
  for (uint64_t done = from - from % iso_sector; done < end; done += iso_sector) {
    if (entries->size() >= limit && !continued) return 0;
    const size_t size = static_cast<size_t>(std::min<uint64_t>(iso_sector, end - done));
    if (!iso_read(volume, start + done, sector, size)) {
      *damaged = start + done + size > volume->source->size ? "directory past the end of the disc"
                                                            : "directory sector could not be read";
      return entries->empty() ? -1 : 0;
    }
    size_t at = done < from ? from % iso_sector : 0;
    while (at < size && sector[at] != 0) {
      if (entries->size() >= limit && !continued) return 0;
      const unsigned char *record = sector + at;
      const size_t length = record[0];
      if (length < iso_record_fixed + 1 || at + length > size ||
          iso_record_fixed + record[32] > length) {
        *damaged = "damaged directory record";
        return 0;
      }
      at += length;
      const unsigned char flags = record[25];
      const size_t id_length = record[32];
      if (id_length == 1 && (record[33] == 0 || record[33] == 1)) continue;  // "." and ".."
      std::string identifier = iso_identifier(record + 33, id_length, joliet);
      const iso_extent section = iso_record_extent(record);
      if (continued && entries->back().identifier == identifier) {
        iso_entry &entry = entries->back();
        entry.extents.push_back(section);
        entry.size += section.length;
        entry.flags = flags;
        memcpy(entry.recorded, record + 18, sizeof entry.recorded);
      } else {
        iso_entry entry{std::move(identifier), {}, flags, section.length, {}, {section},
                        static_cast<uint32_t>(done + at - length)};
        memcpy(entry.recorded, record + 18, sizeof entry.recorded);
        if (!joliet && volume->rock_ridge) {
          const unsigned char *area;
          size_t area_size;
          iso_system_use(volume, record, &area, &area_size);
          iso_rock_name(volume, area, area_size, &entry.rock_name);
        }
        entries->push_back(std::move(entry));
      }
      continued = (flags & 0x80) != 0 && (flags & 0x02) == 0;
    }
  }
  return 0;
}

}  // namespace

int iso_read_directory(const iso_volume *volume, const iso_extent &extent, bool joliet,
                       std::vector<iso_entry> *entries, const char **damaged) {
  return iso_scan(volume, extent, joliet, 0, SIZE_MAX, entries, damaged);
}

int iso_directory_link(const iso_volume *volume, const iso_extent &extent, unsigned char which,
                       iso_extent *named) {
  unsigned char sector[iso_sector];
  const size_t size = static_cast<size_t>(std::min<uint64_t>(iso_sector, extent.length));
  if (size < iso_record_fixed + 1 ||
      !iso_read(volume, uint64_t{extent.block} * volume->block_size, sector, size))
    return -1;
  for (size_t at = 0; at < size && sector[at] != 0;) {
    const unsigned char *record = sector + at;
    const size_t length = record[0];
    if (length < iso_record_fixed + 1 || at + length > size) break;
    if (record[32] == 1 && record[33] == which) {
      *named = iso_record_extent(record);
      return 0;
    }
    at += length;
  }
  return 1;
}

int iso_read_entry(const iso_volume *volume, const iso_extent &extent, uint32_t record_at,
                   iso_entry *entry) {
  std::vector<iso_entry> entries;
  if (iso_scan(volume, extent, false, record_at, 1, &entries) != 0 || entries.empty() ||
      entries[0].record_at != record_at)
    return -1;
  *entry = std::move(entries[0]);
  return 0;
}

namespace {

// Where byte offset of a file section is in the image, and *run cut to the
// bytes recorded there in one piece: an interleaved section records unit
// blocks, then passes gap blocks over.
uint64_t iso_section_at(const iso_extent &extent, uint64_t offset, uint64_t block_size,
                        uint64_t *run) {
  if (extent.unit == 0) return uint64_t{extent.block} * block_size + offset;
  const uint64_t unit_bytes = extent.unit * block_size;
  const uint64_t within = offset % unit_bytes;
  *run = std::min(*run, unit_bytes - within);
  const uint64_t stride = uint64_t{extent.unit} + extent.gap;
  return (uint64_t{extent.block} + offset / unit_bytes * stride) * block_size + within;
}

}  // namespace

void iso_reader_start(const iso_volume *volume, const iso_entry &entry, iso_reader *reader) {
  reader->volume = volume;
  reader->extents = entry.extents;
  reader->index = 0;
  reader->offset = 0;
  reader->failed = 0;
  reader->past_end = false;
}

long iso_reader_read(iso_reader *reader, unsigned char *buffer, size_t size) {
  if (reader->failed) return -1;
  const uint64_t block_size = reader->volume->block_size;
  size_t done = 0;
  while (done < size && reader->index < reader->extents.size()) {
    const iso_extent &extent = reader->extents[reader->index];
    if (reader->offset >= extent.length) {
      ++reader->index;
      reader->offset = 0;
      continue;
    }
    uint64_t run = extent.length - reader->offset;
    const uint64_t at = iso_section_at(extent, reader->offset, block_size, &run);
    const size_t want = static_cast<size_t>(std::min<uint64_t>(run, size - done));
    const size_t got =
        reader->volume->source->calls->read_at(reader->volume->source, at, buffer + done, want);
    done += got;
    reader->offset += got;
    if (got < want) {
      // What was read is given, and the next read asks the source again,
      // so that the read that fails is the one in which the source says
      // why (a damaged sector).
      if (done > 0) return static_cast<long>(done);
      reader->failed = 1;
      reader->past_end = at + want > reader->volume->source->size;
      return -1;
    }
  }
  return static_cast<long>(done);
}
