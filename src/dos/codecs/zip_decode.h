// Unpacking one ZIP entry's data: the compressed bytes read in chunks from
// the archive's byte source, one decoder state per method, each in its own
// file (zip_shrink.cc, zip_implode.cc, zip_deflate64.cc, zip_library.cc),
// and the entry's decoder over them, which keeps places to go on from
// (zip_decode.cc).
#ifndef TARNIX_DOS_CODECS_ZIP_DECODE_H_
#define TARNIX_DOS_CODECS_ZIP_DECODE_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dos/codecs/deflate64.h"
#include "dos/dos_host.h"

// The compressed bytes of one entry: left is what remains of its stated
// compressed size, so that no decoder reads past its entry.
struct zip_input {
  dos_source *source;
  uint64_t at;    // offset of the next chunk in the source
  uint64_t left;  // bytes not yet fetched
  unsigned char chunk[16384];
  size_t next;
  size_t end;
  bool short_read;  // the source ended before the stated size
};

void zip_input_start(zip_input *input, dos_source *source, uint64_t offset, uint64_t size);

// The next chunk into input->chunk: the bytes fetched, 0 at the stated end
// (or when the source ends first, short_read then set).
size_t zip_input_fill(zip_input *input);

// Makes offset the next byte input takes, with left bytes of the stated
// size from there on: to go on from where a decoder's state was kept.
void zip_input_seek(zip_input *input, uint64_t offset, uint64_t left);

// Bits taken from the low end of each byte first, as Shrink and Implode
// write them. Past the entry's end they read as zeros, and ended is set.
struct zip_bits {
  zip_input *input;
  uint32_t held;
  int count;
  bool ended;
};

uint32_t zip_bits_take(zip_bits *bits, int count);

// What a decoder's step gives back.
enum zip_decode_status : int {
  zip_decode_more = 0,  // bytes given; call again
  zip_decode_broken = -1,  // the data cannot be what the method writes
};

// Shrink (method 1): LZW with codes of 9 to 13 bits, the code size raised
// and the leaves of the table cleared on the encoder's signal.
struct zip_shrink_state {
  zip_bits bits;
  int code_size;
  int previous;       // the last code, -1 before the first
  int lowest_free;    // where the search for the next free code starts
  uint16_t prefix[8192];
  unsigned char suffix[8192];
  unsigned char first[8192];  // each code's first byte
  bool used[8192];
  unsigned char pending[8192];  // a code's bytes not yet handed out, last first
  int pending_count;
};

void zip_shrink_start(zip_shrink_state *state, zip_input *input);
// Up to size bytes into out: the count (0 only at the end of the codes),
// or zip_decode_broken.
long zip_shrink_read(zip_shrink_state *state, unsigned char *out, size_t size);

// Implode (method 6): a 4 or 8 KiB window of earlier output, lengths and
// distances in Shannon-Fano codes, literals raw or in a third tree.
struct zip_sf_tree {
  uint16_t count[17];    // codes of each length
  uint16_t symbol[256];  // by length, then by value
};

struct zip_implode_state {
  zip_bits bits;
  bool big_window;    // general purpose bit 1: 8 KiB
  bool literal_tree;  // general purpose bit 2: three trees
  bool trees_read;
  zip_sf_tree literals, lengths, distances;
  unsigned char window[8192];
  uint64_t produced;
  uint32_t copy_distance;  // a match not yet copied out whole
  uint32_t copy_left;
};

void zip_implode_start(zip_implode_state *state, zip_input *input, uint16_t flags);
// Up to size bytes into out: the count, or zip_decode_broken. Implode has
// no end mark: the caller stops at the entry's stated size.
long zip_implode_read(zip_implode_state *state, unsigned char *out, size_t size);

// Deflate64 (method 9, PKWARE's "Enhanced Deflating"): the stream ends
// with its last block.
struct zip_deflate64_state {
  zip_input *input;
  bool ended;
  deflate64_stream stream;
};

void zip_deflate64_start(zip_deflate64_state *state, zip_input *input);
// Up to size bytes into out: the count, 0 at the stream's end, or
// zip_decode_broken.
long zip_deflate64_read(zip_deflate64_state *state, unsigned char *out, size_t size);

// Deflate (method 8) and bzip2 (method 12) through their libraries;
// bzip2 only where the build has libbz2 (zip_library_has_bzip2).
struct zip_library_state;
extern const bool zip_library_has_bzip2;

int zip_library_start(zip_library_state **state, zip_input *input, int method);
// Up to size bytes: the count, 0 at the stream's end, or zip_decode_broken.
long zip_library_read(zip_library_state *state, unsigned char *out, size_t size);
void zip_library_end(zip_library_state *state);

// A place a library's stream can be decoded on from (zip_library.cc says
// what it holds). Each decoder can keep a place at its latest, which for
// bzip2 is the start of the latest block begun: zip_library_place_at
// tells the output offset of that place, and zip_library_keep keeps it,
// with the memory it takes in *bytes (null when it cannot).
struct zip_library_place;
uint64_t zip_library_place_at(const zip_library_state *state);
zip_library_place *zip_library_keep(zip_library_state *state, size_t *bytes);
// Goes on from place, a place of this stream: 0, or non-zero when the
// decoder cannot start there.
int zip_library_resume(zip_library_state *state, const zip_library_place *place);
void zip_library_forget(zip_library_place *place);

// One entry's data decoded by its method (0 stored, 1, 6, 8, 9, 12), and
// the places kept to go on from, shared by every decoder of that data:
// each where a decoder's state and its input were kept as they stood, at
// least zip_place_span of output apart (bzip2's, whose places cost a few
// bytes but whose decoding goes by blocks of up to 900 kB,
// zip_bzip2_place_span), up to zip_places_most of them. Their memory is
// taken from the layer's budget (dos_held_max); when it is short, or the
// places are that many, every other place is let go of and the span
// doubles.
struct zip_decoder;
struct zip_places;
constexpr uint64_t zip_place_span = uint64_t{4} << 20;
constexpr uint64_t zip_bzip2_place_span = uint64_t{1} << 20;
constexpr size_t zip_places_most = 1024;

// No places yet, for the data of that method; and how many are kept, with
// the memory they hold.
std::shared_ptr<zip_places> zip_places_make(int method);
size_t zip_places_count(const zip_places *places, size_t *bytes);

// Starts decoding the compressed bytes of the entry, compressed of them
// at data in source: 0, or non-zero when no decoder starts.
int zip_decoder_start(zip_decoder **decoder, dos_source *source, uint64_t data,
                      uint64_t compressed, int method, uint16_t flags);
// Up to size bytes of output: the count; 0 at the data's end (stored and
// imploded data end only at their stated sizes, which the caller keeps
// to); or zip_decode_broken.
long zip_decoder_read(zip_decoder *decoder, unsigned char *out, size_t size);
// Goes to the place nearest at or before offset to decode on from: the
// place of places nearest before it, or the start, or where the decoder
// stands when that is nearer; for stored data offset itself. 0 with that
// place's output offset in *place, or non-zero when the decoder could not
// start there. From then on, the decoder keeps its places in places.
int zip_decoder_seek(zip_decoder *decoder, std::shared_ptr<zip_places> places, uint64_t offset,
                     uint64_t *place);
void zip_decoder_end(zip_decoder *decoder);

// Why the data of method gave out before the entry's stated size, in
// words a user can act on: the archive ended first ("archive ends inside
// the file"), the data cannot be what the method writes ("damaged Deflate
// data"), or it ended before that size. decoder may be null: one that did
// not start.
void zip_decoder_problem(const zip_decoder *decoder, int method, char *why, size_t size);

#endif  // TARNIX_DOS_CODECS_ZIP_DECODE_H_
