// The test encoders and the archive builder (zip_fixtures.h).

#include "zip_fixtures.h"

#include <bzlib.h>
#include <zlib.h>

#include "test_support.h"

#include <algorithm>
#include <map>
#include <queue>
#include <utility>

namespace {

// Bits packed from the low end of each byte first.
struct bit_writer {
  std::string out;
  // Between calls held keeps the count (0 to 7) bits that do not yet fill a byte. put(5, 3) sends
  // 1, 0, 1, lowest bit of the value first.
  uint32_t held = 0;
  int count = 0;
  void put(uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i) {
      held |= ((value >> i) & 1u) << count;
      if (++count == 8) {
        out.push_back(static_cast<char>(held));
        held = 0;
        count = 0;
      }
    }
  }
  // A last byte only partly filled goes out with zeros in its upper bits. This ends the stream:
  // held is not cleared, so no put may follow.
  std::string done() {
    if (count > 0) out.push_back(static_cast<char>(held));
    count = 0;
    return out;
  }
};

// Shrink: LZW from 9 to 13 bits; the code size is raised with 256,1 just
// before a code that needs it, and the table has its leaves freed with
// 256,2 as soon as it is full.
struct shrink_encoder {
  bit_writer bits;
  int size = 9;
  int previous = -1;
  // Codes 0 to 255 are the bytes themselves and 256 announces a control code, so strings get 257
  // to 8191. For a used code of 257 or more, prefix is the code of all but its last byte and
  // suffix is that byte.
  bool used[8192] = {};
  int prefix[8192] = {};
  unsigned char suffix[8192] = {};
  // The same strings looked up the other way, from prefix code and next byte to code. It must
  // change together with used, prefix and suffix.
  std::map<std::pair<int, unsigned char>, int> table;
  // The lowest free code, or 8192 when the table is full. The reader picks codes by the same rule,
  // so any other choice here would put the two out of step.
  int lowest = 257;

  void find_free() {
    while (lowest < 8192 && used[lowest]) ++lowest;
  }
  void emit(int code, unsigned char head) {
    // Code 512 at size 9 is sent as 256 and 1 in 9 bits each, then 512 in 10 bits. The size is
    // never lowered again, not even by clear_leaves.
    while (code >= (1 << size)) {
      bits.put(256, size);
      bits.put(1, size);
      ++size;
    }
    // What the reader adds on reading this code: the previous string and
    // this one's first byte.
    if (previous >= 0 && lowest < 8192) {
      used[lowest] = true;
      prefix[lowest] = previous;
      suffix[lowest] = head;
      // Entries are added one code late, as the reader adds them, so the code being sent is always
      // one it already has. "aaaa" gives 97, 97, 257: the second 97 adds 257 for "aa". Sending 257
      // then adds "aa" again as 258; the map names the newer code while 257 stays in use.
      table[{previous, head}] = lowest;
      find_free();
    }
    bits.put(static_cast<uint32_t>(code), size);
    previous = code;
  }
  // Frees every string that no other string extends. previous is left alone, so the next emit
  // still adds its entry under that code, even one just freed.
  void clear_leaves() {
    bits.put(256, size);
    bits.put(2, size);
    // The marks are all taken before any code is freed. A string whose children all go in this
    // pass therefore stays until the next one; freeing while marking would take whole chains at
    // once.
    bool has_child[8192] = {};
    for (int c = 257; c < 8192; ++c)
      if (used[c] && prefix[c] >= 257) has_child[prefix[c]] = true;

    for (int c = 257; c < 8192; ++c)
      if (!has_child[c]) used[c] = false;
    // The map is rebuilt because it may still name freed codes. Going upward, the highest code
    // wins where two hold the same string.
    table.clear();
    for (int c = 257; c < 8192; ++c)
      if (used[c]) table[{prefix[c], suffix[c]}] = c;
    lowest = 257;
    find_free();
  }
};

// Shannon-Fano (Huffman) code lengths of at most 16 bits for every symbol,
// each counted once more than it occurs so that all have codes.
std::vector<int> code_lengths(const std::vector<uint64_t> &counts) {
  const size_t n = counts.size();
  // Symbols are nodes 0 to n - 1, and the nodes joining them are numbered from n. The root keeps
  // parent -1, which ends the walk that measures depth.
  std::vector<int> parent(2 * n, -1);
  using item = std::pair<uint64_t, int>;
  // Lightest first, and of equal weights the lower node number, so the same counts always give the
  // same lengths. With 64 counts of zero each weight is 1 and every length comes out as 6.
  std::priority_queue<item, std::vector<item>, std::greater<item>> queue;
  for (size_t i = 0; i < n; ++i) queue.push({counts[i] + 1, static_cast<int>(i)});
  int next = static_cast<int>(n);
  while (queue.size() > 1) {
    const item a = queue.top();
    queue.pop();
    const item b = queue.top();
    queue.pop();
    parent[a.second] = parent[b.second] = next;
    queue.push({a.first + b.first, next++});
  }
  std::vector<int> lengths(n);
  for (size_t i = 0; i < n; ++i) {
    int depth = 0;
    for (int at = static_cast<int>(i); parent[at] >= 0; at = parent[at]) ++depth;
    lengths[i] = depth;
  }
  if (*std::max_element(lengths.begin(), lengths.end()) > 16) {
    // Flat codes instead: 256 or 64 symbols fill 8 or 6 bits exactly.
    std::fill(lengths.begin(), lengths.end(), n == 256 ? 8 : 6);
  }
  return lengths;
}

// Canonical codes of the lengths, written first bit foremost, inverted.
struct sf_code {
  std::vector<int> lengths;
  std::vector<uint32_t> codes;
  // Shorter codes come first and, within a length, lower symbols first. Lengths 1, 2, 2 give 0,
  // 10, 11 in binary.
  void make(const std::vector<uint64_t> &counts) {
    lengths = code_lengths(counts);
    codes.assign(lengths.size(), 0);
    uint32_t code = 0;
    for (int len = 1; len <= 16; ++len) {
      for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] == len) codes[s] = code++;
      code <<= 1;
    }
  }
  // Writes the lengths as runs of up to 16 equal ones, one byte each: run less 1 in the high four
  // bits, length less 1 in the low four. Before them goes the number of run bytes less 1. 64
  // symbols of 6 bits become 3 and then four times 0xF5. Lengths must be 1 to 16 to fit.
  void describe(bit_writer *bits) const {
    std::string runs;
    for (size_t s = 0; s < lengths.size();) {
      size_t run = 1;
      while (s + run < lengths.size() && run < 16 && lengths[s + run] == lengths[s]) ++run;
      runs.push_back(static_cast<char>(((run - 1) << 4) | static_cast<size_t>(lengths[s] - 1)));
      s += run;
    }
    bits->put(static_cast<uint32_t>(runs.size() - 1), 8);
    for (const char c : runs) bits->put(static_cast<unsigned char>(c), 8);
  }
  void put(bit_writer *bits, size_t symbol) const {
    // bit_writer sends a value's low bit first, so a code that must start with its top bit is put
    // one bit at a time. Code 10 goes out as 0, then 1.
    for (int i = lengths[symbol] - 1; i >= 0; --i) bits->put(((codes[symbol] >> i) & 1u) ^ 1u, 1);
  }
};

struct implode_token {
  int literal;  // -1 for a match
  uint32_t distance, length;
};


void put16(std::string *out, uint32_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string *out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void put64(std::string *out, uint64_t v) {
  put32(out, static_cast<uint32_t>(v));
  put32(out, static_cast<uint32_t>(v >> 32));
}

}  // namespace

std::string zip_shrink(const std::string &bytes) {
  auto *encoder = new shrink_encoder;
  // Marks the bytes and the control code as taken, so that find_free never hands them out.
  for (int c = 0; c < 257; ++c) encoder->used[c] = true;
  // string is the code of the longest known string ending at the current byte, -1 before the first
  // byte; head is that string's first byte, which emit needs for the new entry. Empty input sends
  // no code and gives empty output.
  int string = -1;
  unsigned char head = 0;
  for (const char ch : bytes) {
    const auto byte = static_cast<unsigned char>(ch);
    if (string < 0) {
      string = byte;
      head = byte;
      continue;
    }
    auto found = encoder->table.find({string, byte});
    if (found != encoder->table.end()) {
      string = found->second;
      continue;
    }
    encoder->emit(string, head);
    // Clearing falls between two strings: string restarts below as a plain byte, whose code is
    // never freed, so it cannot be left naming a freed one.
    if (encoder->lowest >= 8192) encoder->clear_leaves();
    string = byte;
    head = byte;
  }
  if (string >= 0) encoder->emit(string, head);
  std::string out = encoder->bits.done();
  delete encoder;
  return out;
}

std::string zip_implode(const std::string &bytes, uint16_t flags) {
  const bool big = (flags & 2) != 0, literal_tree = (flags & 4) != 0;
  const uint32_t window = big ? 8192 : 4096, shortest = literal_tree ? 3 : 2;
  // Up to 62 above the shortest, the length symbol says it all; symbol 63 adds a byte of 0 to 255.
  // The longest match is thus 320 or 321 bytes.
  const uint32_t longest = shortest + 63 + 255;
  // The distance bits sent as they are. What remains above them is 0 to 63 for either window,
  // which fits the 64 symbols of the distance tree.
  const int low_bits = big ? 7 : 6;
  // Greedy matches, the nearest of the longest, through chains of earlier
  // positions by their first two bytes.
  std::vector<implode_token> tokens;
  std::map<uint32_t, std::vector<uint32_t>> seen;
  for (uint32_t at = 0; at < bytes.size();) {
    uint32_t best = 0, best_distance = 0;
    if (at + 1 < bytes.size()) {
      const uint32_t key = static_cast<unsigned char>(bytes[at]) << 8 | static_cast<unsigned char>(bytes[at + 1]);
      const std::vector<uint32_t> &earlier = seen[key];
      // Positions were appended in rising order, so the walk goes from nearest to farthest and may
      // stop at the first one outside the window. Only a strictly longer match replaces the best,
      // which keeps the nearest of equals. A match may run on into the bytes it produces: a run of
      // one letter is a literal and then distance 1.
      for (auto it = earlier.rbegin(); it != earlier.rend() && at - *it <= window; ++it) {
        uint32_t len = 0;
        while (len < longest && at + len < bytes.size() && bytes[*it + len] == bytes[at + len]) ++len;
        if (len > best) {
          best = len;
          best_distance = at - *it;
        }
        if (best == longest) break;
      }
    }
    const uint32_t step = best >= shortest ? best : 1;
    if (best >= shortest)
      tokens.push_back({-1, best_distance, best});
    else
      tokens.push_back({static_cast<unsigned char>(bytes[at]), 0, 0});
    // Every position a match covers is entered too, so later matches can start inside it. This
    // comes after the search, so a position never finds itself.
    for (uint32_t i = 0; i < step; ++i, ++at)
      if (at + 1 < bytes.size())
        seen[static_cast<unsigned char>(bytes[at]) << 8 | static_cast<unsigned char>(bytes[at + 1])].push_back(at);
  }
  // The trees precede the data, so the tokens are counted first and written in a second pass. Both
  // passes must split lengths and distances alike.
  std::vector<uint64_t> literal_counts(256), length_counts(64), distance_counts(64);
  for (const implode_token &t : tokens) {
    if (t.literal >= 0) {
      ++literal_counts[static_cast<size_t>(t.literal)];
      continue;
    }
    ++length_counts[std::min<uint32_t>(t.length - shortest, 63)];
    ++distance_counts[(t.distance - 1) >> low_bits];
  }
  sf_code literals, lengths, distances;
  literals.make(literal_counts);
  lengths.make(length_counts);
  distances.make(distance_counts);
  bit_writer bits;
  if (literal_tree) literals.describe(&bits);
  lengths.describe(&bits);
  distances.describe(&bits);
  for (const implode_token &t : tokens) {
    if (t.literal >= 0) {
      bits.put(1, 1);
      if (literal_tree)
        literals.put(&bits, static_cast<size_t>(t.literal));
      else
        bits.put(static_cast<uint32_t>(t.literal), 8);
      continue;
    }
    bits.put(0, 1);
    const uint32_t d = t.distance - 1;
    // With the 4 KiB window, distance 1000 is d = 999: 39 in the low 6 bits, then symbol 15 from
    // the tree.
    bits.put(d & ((1u << low_bits) - 1), low_bits);
    distances.put(&bits, d >> low_bits);
    const uint32_t l = t.length - shortest;
    lengths.put(&bits, std::min<uint32_t>(l, 63));
    // With a shortest match of 3, length 100 is l = 97: symbol 63, then 34. At exactly 63 the
    // extra byte is still sent, as 0.
    if (l >= 63) bits.put(l - 63, 8);
  }
  return bits.done();
}

std::string zip_deflate(const std::string &bytes) {
  z_stream stream{};
  // Negative window bits give a raw Deflate stream without zlib's header and checksum, which is
  // how a ZIP entry holds it.
  deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // With room for deflateBound's worst case, the single deflate call with Z_FINISH below can
  // complete the stream.
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef *>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string zip_bzip2(const std::string &bytes) {
  // bzip2's own bound: 1% more, and 600 bytes.
  std::string out(bytes.size() + bytes.size() / 100 + 600, '\0');
  // Holds the room available going in and the compressed size coming out.
  unsigned size = static_cast<unsigned>(out.size());
  BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char *>(bytes.data()),
                           static_cast<unsigned>(bytes.size()), 9, 0, 0);
  out.resize(size);
  return out;
}

std::string zip_build(const std::vector<zip_fixture_entry> &entries, const std::string &prefix,
                      const zip_fixture_end &end) {
  std::string archive = prefix, directory;
  for (const zip_fixture_entry &e : entries) {
    // Data given in packed is used whatever the method says. The CRC and the uncompressed size
    // still come from bytes, so the two must be given to match.
    const std::string data = !e.packed.empty() ? e.packed
                             : e.method == 1   ? zip_shrink(e.bytes)
                             : e.method == 6 ? zip_implode(e.bytes, e.flags)
                             : e.method == 8 ? zip_deflate(e.bytes)
                             : e.method == 12 ? zip_bzip2(e.bytes)
                                              : e.bytes;
    uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef *>(e.bytes.data()), static_cast<uInt>(e.bytes.size())));
    if (e.bad_crc) ++crc;
    const uint16_t version = e.method == 1    ? 10
                             : e.method == 12 ? 46
                             : e.zip64_size != 0 ? 45
                                              : 20;
    std::string extra;  // the central header's
    // Only the uncompressed size is in the block, since it is the only field the central header
    // sets to 0xFFFFFFFF.
    if (e.zip64_size != 0) {
      put16(&extra, 0x0001);
      put16(&extra, 8);
      put64(&extra, e.zip64_size);
    }
    // The run of fields that both headers share, in the same order. A bent CRC or flag therefore
    // appears in both, while the ZIP64 size and its extra block are in the central one only.
    auto common = [&](std::string *out, bool central) {
      put16(out, version);
      put16(out, e.flags);
      put16(out, static_cast<uint32_t>(e.method));
      put16(out, e.time);
      put16(out, e.date);
      put32(out, crc);
      put32(out, static_cast<uint32_t>(data.size()));
      put32(out, central && e.zip64_size != 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(e.bytes.size()));
      put16(out, static_cast<uint32_t>(e.name.size()));
      put16(out, central ? static_cast<uint32_t>(extra.size()) : 0);
    };
    // Taken before the local header is appended, and without the prefix.
    const auto local_at = static_cast<uint32_t>(archive.size() - prefix.size());
    put32(&archive, 0x04034b50);
    common(&archive, false);
    archive += e.name;
    archive += data;
    put32(&directory, 0x02014b50);
    put16(&directory, e.made_by);
    common(&directory, true);
    put16(&directory, 0);  // comment
    put16(&directory, 0);  // disk
    put16(&directory, 0);  // internal attributes
    put32(&directory, e.external);
    put32(&directory, local_at);
    directory += e.name;
    directory += extra;
  }
  const uint64_t directory_at = archive.size() - prefix.size();
  archive += directory;
  const uint64_t count = entries.size();
  if (end.zip64) {
    // The ZIP64 end record (56 bytes and the sector), then its locator.
    const uint64_t record_at = archive.size() - prefix.size();
    put32(&archive, 0x06064b50);
    // The record's 56 bytes less its signature (4) and this field (8) leave 44, and the sector
    // comes on top.
    put64(&archive, 44 + end.zip64_sector.size());  // what follows this field
    put16(&archive, 45);
    put16(&archive, 45);
    put32(&archive, 0);
    put32(&archive, 0);
    put64(&archive, count);
    put64(&archive, count);
    put64(&archive, directory.size());
    put64(&archive, directory_at);
    archive += end.zip64_sector;
    put32(&archive, 0x07064b50);
    put32(&archive, 0);
    put64(&archive, record_at);
    put32(&archive, 1);
  }
  put32(&archive, 0x06054b50);
  put16(&archive, 0);
  put16(&archive, 0);
  // Fields at their maximum send the reader to the ZIP64 record for the real values.
  put16(&archive, end.zip64 ? 0xFFFF : static_cast<uint32_t>(count));
  put16(&archive, end.zip64 ? 0xFFFF : static_cast<uint32_t>(count));
  put32(&archive, end.zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(directory.size()));
  put32(&archive, end.zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(directory_at));
  put16(&archive, static_cast<uint32_t>(end.comment.size()));
  archive += end.comment;
  return archive;
}

bool zip_by_7zip(const std::vector<zip_fixture_entry> &entries, const char *method,
                 std::string *archive) {
  std::string program;
  if (run_shell("command -v 7zz || command -v 7z", &program) != 0) return false;
  // Keeps the first line only, without its newline, so that the path can stand inside the command
  // below.
  program.erase(program.find('\n'));
  const std::string dir = temp_tree_make();
  std::string names;
  for (const zip_fixture_entry &e : entries) {
    // The same moment as the default date and time of zip_fixture_entry. Only name and bytes are
    // used here; the entry's method, flags and other fields have no effect.
    write_file(dir + "/" + e.name, e.bytes, utc_time(1994, 3, 5, 14, 7));
    names += ' ';
    names += shell_quoted(e.name);
  }
  std::string said;
  // -tzip and the method; UTC so that the DOS stamps are the files' own.
  std::string command = "cd ";
  command += shell_quoted(dir) + " && TZ=UTC0 " + program + " a -bd -tzip -mm=" + method +
             " out.zip" + names;
  const int status = run_shell(command, &said);
  *archive = read_whole_file(dir + "/out.zip");
  temp_tree_remove(dir);
  // The archive is read back before the directory is removed, and both a clean exit and some
  // content are required.
  return status == 0 && !archive->empty();
}

bool zip_7zip_entry_data(const std::string &bytes, const char *method, std::string *data) {
  std::string archive;
  if (!zip_by_7zip({{"DATA", bytes}}, method, &archive)) return false;
  // The local header: sizes at 18, name and extra field lengths at 26
  // and 28, the data after them at 30.
  const auto u16 = [&archive](size_t at) {
    // Through unsigned char, as a plain char of 0x80 or more could be negative and set all the
    // higher bits.
    return static_cast<size_t>(static_cast<unsigned char>(archive[at])) |
           static_cast<size_t>(static_cast<unsigned char>(archive[at + 1])) << 8;
  };
  // Relies on 7-Zip filling in the size in the local header itself.
  const size_t compressed = u16(18) | u16(20) << 16;
  *data = archive.substr(30 + u16(26) + u16(28), compressed);
  return true;
}
