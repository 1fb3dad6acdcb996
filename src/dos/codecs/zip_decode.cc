// The compressed bytes of one ZIP entry, in chunks, and as bits; and the
// entry's decoder, whichever its method, with the places it keeps.

#include "dos/codecs/zip_decode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "dos/dos_state.h"

// Reads nothing yet: next equal to end marks the chunk as empty, so the first take fills it.
void zip_input_start(zip_input *input, dos_source *source, uint64_t offset, uint64_t size) {
  input->source = source;
  input->at = offset;
  input->left = size;
  input->next = 0;
  input->end = 0;
  input->short_read = false;
}

// Drops whatever the chunk still holds, so it is called only when next has reached end. Returns 0
// when the entry's bytes are used up or an earlier read came up short.
size_t zip_input_fill(zip_input *input) {
  input->next = 0;
  input->end = 0;
  if (input->left == 0 || input->short_read) return 0;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(input->left, sizeof input->chunk));
  const size_t got = input->source->calls->read_at(input->source, input->at, input->chunk, want);
  // The bytes that did arrive are still handed out; short_read then stops further reads until a
  // start or a seek clears it.
  if (got < want) {
    input->short_read = true;
    input->left = 0;
  } else {
    input->left -= got;
  }
  input->at += got;
  input->end = got;
  return got;
}

// Moves within the same source. The chunk is dropped even if it holds the new offset, so the next
// take reads again.
void zip_input_seek(zip_input *input, uint64_t offset, uint64_t left) {
  input->at = offset;
  input->left = left;
  input->next = input->end = 0;
  input->short_read = false;
}

// Takes count bits, low bit first: with nothing held and a next byte of 0xB5, a take of 3 gives 5
// and leaves 22 in the five bits held. A byte is added only while fewer than count bits are held,
// so for counts up to 25 the shift stays at 24 or less and no bit is lost.
uint32_t zip_bits_take(zip_bits *bits, int count) {
  while (bits->count < count) {
    zip_input *input = bits->input;
    if (input->next == input->end && zip_input_fill(input) == 0) {
      bits->ended = true;
      // Claims the missing bits as present; they are zero in held, so the take completes and
      // leaves a count of 0. The caller learns of the end from the ended flag alone.
      bits->count = count;  // zeros from here on
      break;
    }
    bits->held |= static_cast<uint32_t>(input->chunk[input->next++]) << bits->count;
    bits->count += 8;
  }
  const uint32_t value = bits->held & ((1u << count) - 1);
  bits->held = count >= 32 ? 0 : bits->held >> count;
  bits->count -= count;
  return value;
}

namespace {

// A place kept: for the decoders of this project a copy of their state,
// with where their input stood; for the libraries' theirs.
struct zip_place {
  // Output bytes that come before this place; a decoder resumed here gives the byte at this offset
  // next.
  uint64_t out;
  // Where the next unread compressed byte lies in the source, and how many remain from it. Both
  // stay 0 for a library's place.
  uint64_t in_at, in_left;
  std::vector<unsigned char> state;
  zip_library_place *library;
  size_t bytes;  // taken from the layer's budget
};

// A zip_place has no destructor that does this, so it must be called before a place is dropped, or
// its library state and its share of the budget are lost. Clearing both fields keeps a second call
// from releasing them twice.
void zip_place_forget(zip_place *place) {
  if (place->library != nullptr) zip_library_forget(place->library);
  place->library = nullptr;
  dos_held_give(place->bytes);
  place->bytes = 0;
}

}  // namespace

struct zip_places {
  // The least distance in output bytes between a new place and the last one kept; it doubles at
  // each thinning.
  uint64_t span;
  std::vector<zip_place> kept;  // by their output offsets, in order
};

std::shared_ptr<zip_places> zip_places_make(int method) {
  return std::shared_ptr<zip_places>(
      new zip_places{method == 12 ? zip_bzip2_place_span : zip_place_span, {}},
      [](zip_places *places) {
        // The places may be shared by several decoders, so they are released when the last holder
        // lets go and not when a decoder ends.
        for (zip_place &place : places->kept) zip_place_forget(&place);
        delete places;
      });
}

size_t zip_places_count(const zip_places *places, size_t *bytes) {
  *bytes = 0;
  for (const zip_place &place : places->kept) *bytes += place.bytes;
  return places->kept.size();
}

struct zip_decoder {
  dos_source *source;
  // The offset of the entry's compressed bytes in the source, and their number.
  uint64_t data, compressed;
  int method;
  uint16_t flags;
  zip_input input;
  uint64_t out;  // bytes given since the start
  bool broken;   // a read found the data damaged
  // The one decoder the method needs.
  zip_shrink_state *shrink;
  zip_implode_state *implode;
  zip_deflate64_state *deflate64;
  zip_library_state *library;
  std::shared_ptr<zip_places> places;  // null until asked to keep them
};

namespace {

// The state a decoder of this project keeps, as bytes: null for the rest.
unsigned char *zip_decoder_own_state(zip_decoder *decoder, size_t *size) {
  // At most one of the decoder pointers is set. The state is copied as plain bytes, so a pointer
  // held in it has to be put right in zip_decoder_restore, as the input pointer is.
  if (decoder->shrink != nullptr) {
    *size = sizeof *decoder->shrink;
    return reinterpret_cast<unsigned char *>(decoder->shrink);
  }
  if (decoder->implode != nullptr) {
    *size = sizeof *decoder->implode;
    return reinterpret_cast<unsigned char *>(decoder->implode);
  }
  if (decoder->deflate64 != nullptr) {
    *size = sizeof *decoder->deflate64;
    return reinterpret_cast<unsigned char *>(decoder->deflate64);
  }
  *size = 0;
  return nullptr;
}

// Such a state put back, kept by this decoder or another of the data:
// it reads this decoder's input.
void zip_decoder_restore(zip_decoder *decoder, const zip_place &place) {
  // The size comes from this decoder's own state, so the place must have been kept by a decoder of
  // the same method.
  size_t size = 0;
  unsigned char *state = zip_decoder_own_state(decoder, &size);
  memcpy(state, place.state.data(), size);
  // The copied bytes carry the input pointer of the decoder that kept them, which may have ended
  // since.
  if (decoder->shrink != nullptr) decoder->shrink->bits.input = &decoder->input;
  if (decoder->implode != nullptr) decoder->implode->bits.input = &decoder->input;
  if (decoder->deflate64 != nullptr) decoder->deflate64->input = &decoder->input;
  zip_input_seek(&decoder->input, place.in_at, place.in_left);
}

// The method's decoder at the data's start: 0, or non-zero when none
// starts.
int zip_decoder_begin(zip_decoder *decoder) {
  // Serves the first start and also a seek back to the beginning: states of this project are
  // allocated once and started again, while a library's is ended and made anew.
  zip_input *input = &decoder->input;
  zip_input_start(input, decoder->source, decoder->data, decoder->compressed);
  decoder->out = 0;
  decoder->broken = false;
  switch (decoder->method) {
    case 0:
      return 0;
    case 1:
      if (decoder->shrink == nullptr) decoder->shrink = new zip_shrink_state;
      zip_shrink_start(decoder->shrink, input);
      return 0;
    case 6:
      if (decoder->implode == nullptr) decoder->implode = new zip_implode_state;
      zip_implode_start(decoder->implode, input, decoder->flags);
      return 0;
    case 9:
      if (decoder->deflate64 == nullptr) decoder->deflate64 = new zip_deflate64_state;
      zip_deflate64_start(decoder->deflate64, input);
      return 0;
    default:
      if (decoder->library != nullptr) zip_library_end(decoder->library);
      decoder->library = nullptr;
      return zip_library_start(&decoder->library, input, decoder->method);
  }
}

// Lets go of every other place, the first kept, and doubles the span.
void zip_places_thin(zip_places *places) {
  // Places at 1, 2, 3, 4 and 5 spans become those at 1, 3 and 5, and the span doubles to match.
  std::vector<zip_place> &kept = places->kept;
  size_t left = 0;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i % 2 == 1) {
      zip_place_forget(&kept[i]);
      continue;
    }
    // The test avoids moving the first place onto itself. The pointer left behind in a moved place
    // is overwritten or cut off by the resize, neither of which releases it.
    if (left != i) kept[left] = std::move(kept[i]);
    ++left;
  }
  kept.resize(left);
  places->span *= 2;
}

// Keeps the decoder's latest place when it lies a span past the last one.
void zip_decoder_mark(zip_decoder *decoder) {
  // Runs after each read that gave bytes. A library names its own latest place, which need not be
  // where the output stands.
  zip_places *places = decoder->places.get();
  if (decoder->method == 0) return;  // stored data is read at any place
  const uint64_t at =
      decoder->library != nullptr ? zip_library_place_at(decoder->library) : decoder->out;
  // Done before the distance test, so that the test already uses the doubled span.
  if (places->kept.size() >= zip_places_most) zip_places_thin(places);
  // Keeps the list in rising order, which the search in zip_decoder_seek relies on. After a seek
  // back, output passed over again adds nothing until it is a span beyond the last place.
  if (at < (places->kept.empty() ? 0 : places->kept.back().out) + places->span) return;
  zip_place place{at, 0, 0, {}, nullptr, 0};
  size_t size = 0;
  const unsigned char *state = zip_decoder_own_state(decoder, &size);
  if (state != nullptr) {
    place.state.assign(state, state + size);
    const zip_input &input = decoder->input;
    // Counts back the bytes read into the chunk but not yet used: with at 10000, end 4096 and next
    // 96, the place is at 6000, and 4000 is added to what is left.
    place.in_at = input.at - (input.end - input.next);
    place.in_left = input.left + (input.end - input.next);
    place.bytes = sizeof place + size;
  } else {
    place.library = zip_library_keep(decoder->library, &place.bytes);
    if (place.library == nullptr) return;
    place.bytes += sizeof place;
  }
  if (!dos_held_take(place.bytes)) {
    // When the budget refuses, thinning gives some of it back and one more try is made.
    zip_places_thin(places);
    if (!dos_held_take(place.bytes)) {
      // Nothing was taken for this place, so nothing may be given back; forgetting it then
      // releases only a library's state.
      place.bytes = 0;
      zip_place_forget(&place);
      return;
    }
  }
  places->kept.push_back(std::move(place));
}

}  // namespace

int zip_decoder_start(zip_decoder **out, dos_source *source, uint64_t data, uint64_t compressed,
                      int method, uint16_t flags) {
  // The braces set every pointer to null, which zip_decoder_begin and zip_decoder_end both test.
  auto *decoder = new zip_decoder{};
  decoder->source = source;
  decoder->data = data;
  decoder->compressed = compressed;
  decoder->method = method;
  decoder->flags = flags;
  if (zip_decoder_begin(decoder) != 0) {
    zip_decoder_end(decoder);
    return -1;
  }
  *out = decoder;
  return 0;
}

long zip_decoder_read(zip_decoder *decoder, unsigned char *out, size_t size) {
  // The decoder is chosen by which pointer is set, not by the method number; with none set the
  // data is stored.
  long got;
  zip_input *input = &decoder->input;
  if (decoder->shrink != nullptr) {
    got = zip_shrink_read(decoder->shrink, out, size);
  } else if (decoder->implode != nullptr) {
    got = zip_implode_read(decoder->implode, out, size);
  } else if (decoder->deflate64 != nullptr) {
    got = zip_deflate64_read(decoder->deflate64, out, size);
  } else if (decoder->library != nullptr) {
    got = zip_library_read(decoder->library, out, size);
  } else if (input->next == input->end && zip_input_fill(input) == 0) {
    got = 0;  // stored: the data itself
  } else {
    // Gives at most what is left of one chunk, so a caller wanting more has to read again.
    const size_t count = std::min(size, input->end - input->next);
    memcpy(out, input->chunk + input->next, count);
    input->next += count;
    got = static_cast<long>(count);
  }
  if (got < 0) decoder->broken = true;
  if (got <= 0) return got;
  // Counted before marking, because a place kept for this project's decoders takes its offset from
  // out.
  decoder->out += static_cast<uint64_t>(got);
  if (decoder->places != nullptr) zip_decoder_mark(decoder);
  return got;
}

void zip_decoder_problem(const zip_decoder *decoder, int method, char *why, size_t size) {
  // The methods by the names APPNOTE.TXT gives them.
  const char *name = method == 1    ? "Shrink"
                     : method == 6  ? "Implode"
                     : method == 8  ? "Deflate"
                     : method == 9  ? "Deflate64"
                     : method == 12 ? "bzip2"
                                    : "stored";
  // Tested first, since input that stops early can make a decoder report damage as well. A null
  // decoder is one that never started, which is why the method is passed separately.
  if (decoder != nullptr && decoder->input.short_read)
    snprintf(why, size, "archive ends inside the file");
  else if (decoder == nullptr || decoder->broken)
    snprintf(why, size, "damaged %s data", name);
  else
    snprintf(why, size, "%s data ends before the file's stated size", name);
}

// Leaves the decoder at or before offset and says where in *place; the caller reads and drops the
// bytes between. For any method but stored, places must not be null.
int zip_decoder_seek(zip_decoder *decoder, std::shared_ptr<zip_places> places, uint64_t offset,
                     uint64_t *place) {
  decoder->places = std::move(places);
  if (decoder->method == 0) {
    // An offset past the end is held to the end, where the next read gives 0.
    const uint64_t at = std::min(offset, decoder->compressed);
    zip_input_seek(&decoder->input, decoder->data + at, decoder->compressed - at);
    decoder->out = *place = at;
    decoder->broken = false;
    return 0;
  }
  const std::vector<zip_place> &kept = decoder->places->kept;
  // Finds the first place beyond offset, so the one before it is the best: with places at 100, 200
  // and 300, offset 250 gives 200 and offset 300 gives 300 itself.
  const auto after = std::upper_bound(kept.begin(), kept.end(), offset,
                                      [](uint64_t at, const zip_place &p) { return at < p.out; });
  const zip_place *best = after == kept.begin() ? nullptr : &*(after - 1);
  const uint64_t best_out = best != nullptr ? best->out : 0;
  // Going on from where the decoder stands is cheaper when it lies between the best place and
  // offset. With that place at 200 and offset 250, a decoder at 230 stays, while one at 150 or 260
  // resumes at 200.
  if (!decoder->broken && decoder->out <= offset && decoder->out >= best_out) {
    *place = decoder->out;
    return 0;
  }
  int status = 0;
  if (best == nullptr)
    status = zip_decoder_begin(decoder);
  else if (best->library != nullptr)
    status = zip_library_resume(decoder->library, best->library);
  else
    zip_decoder_restore(decoder, *best);
  // A failed restart leaves the decoder broken, so that a later seek does not take its position as
  // good.
  decoder->broken = status != 0;
  if (status != 0) return -1;
  decoder->out = *place = best_out;
  return 0;
}

// Also ends a decoder whose start failed, so any of the pointers may be null. The source is left
// alone, and the places go only if no one else holds them.
void zip_decoder_end(zip_decoder *decoder) {
  delete decoder->shrink;
  delete decoder->implode;
  delete decoder->deflate64;
  if (decoder->library != nullptr) zip_library_end(decoder->library);
  delete decoder;
}
