#include "dos/drives/dos_mount.h"

#include <gtest/gtest.h>

#include <string>

#include "dos/dos_host.h"
#include "dos/media/fat_medium.h"
#include "dos/media/zip_medium.h"
#include "dos/testing/memory_host.h"

namespace {

// A medium that says the same of every source: its verdict, and the
// reason it refuses with.
struct fake_medium : dos_medium {
  dos_bid verdict;
  const char *reason;
  int told_to_beat;  // what the last bid was told to beat
};

int fake_probe(fake_medium &medium, dos_volume **volume, dos_bid *bid) {
  medium.told_to_beat = bid->to_beat;
  *bid = medium.verdict;
  if (bid->result == dos_probe_refused) dos_refuse(medium.reason);
  if (bid->result == dos_probe_accepted) *volume = new dos_volume{&medium, nullptr};
  return bid->result;
}

void fake_close(dos_volume *volume) { delete volume; }

// Each fake medium needs a probe of its own to know itself by.
int fake_probe_first(dos_source *, dos_volume **volume, dos_bid *bid);
int fake_probe_second(dos_source *, dos_volume **volume, dos_bid *bid);

fake_medium fake_make(int (*probe)(dos_source *, dos_volume **, dos_bid *)) {
  fake_medium medium{};
  medium.probe_source = probe;
  medium.close_volume = fake_close;
  return medium;
}

fake_medium first = fake_make(fake_probe_first), second = fake_make(fake_probe_second);

int fake_probe_first(dos_source *, dos_volume **volume, dos_bid *bid) {
  return fake_probe(first, volume, bid);
}
int fake_probe_second(dos_source *, dos_volume **volume, dos_bid *bid) {
  return fake_probe(second, volume, bid);
}

struct bid_case {
  const char *what;
  dos_bid first, second;
  const fake_medium *winner;  // null: none accepts
  const char *why;            // when none accepts
};

// The surest acceptance wins, and when none accepts the surest refusal is
// told, in either order of the table; between equally sure acceptances
// the first asked.
TEST(DosMount, TheSurestBidWinsWhateverTheOrder) {
  const bid_case cases[] = {
      {"a signature beats a structure",
       {dos_probe_accepted, dos_sure_structure}, {dos_probe_accepted, dos_sure_signature},
       &second, ""},
      {"an acceptance beats a surer refusal",
       {dos_probe_refused, dos_sure_signature}, {dos_probe_accepted, dos_sure_elsewhere},
       &second, ""},
      {"the surer refusal is told",
       {dos_probe_refused, dos_sure_fallback}, {dos_probe_refused, dos_sure_signature},
       nullptr, "second's reason"},
      {"a refusal beats a decline",
       {dos_probe_declined, dos_sure_none}, {dos_probe_refused, dos_sure_fallback},
       nullptr, "second's reason"},
      {"none speaks",
       {dos_probe_declined, dos_sure_none}, {dos_probe_declined, dos_sure_none},
       nullptr, "no medium reads it"},
  };
  first.reason = "first's reason";
  second.reason = "second's reason";
  for (const bid_case &c : cases) {
    first.verdict = c.first;
    second.verdict = c.second;
    const dos_medium *const in_order[] = {&first, &second, nullptr};
    const dos_medium *const reversed[] = {&second, &first, nullptr};
    for (const dos_medium *const *media : {in_order, reversed}) {
      SCOPED_TRACE(std::string(c.what) + (media == in_order ? ", in order" : ", reversed"));
      dos_source *source = memory_source_make("bytes");
      dos_volume *volume = nullptr;
      dos_bid_refusal refusal;
      const int said = dos_bid_media(media, false, source, &volume, &refusal);
      source->calls->close(source);
      if (c.winner == nullptr) {
        EXPECT_NE(said, 0);
        EXPECT_STREQ(refusal.why, c.why);
        continue;
      }
      ASSERT_EQ(said, 0);
      EXPECT_EQ(volume->medium, c.winner);
      dos_volume_close(volume);
    }
  }
  first.verdict = second.verdict = {dos_probe_accepted, dos_sure_structure};
  const dos_medium *const tied[] = {&second, &first, nullptr};
  dos_source *source = memory_source_make("bytes");
  dos_volume *volume = nullptr;
  dos_bid_refusal refusal;
  ASSERT_EQ(dos_bid_media(tied, false, source, &volume, &refusal), 0);
  EXPECT_EQ(volume->medium, &second);
  // Each is told the best acceptance before it, so that one that cannot
  // pass it need read nothing.
  EXPECT_EQ(second.told_to_beat, -1);
  EXPECT_EQ(first.told_to_beat, dos_sure_structure);
  dos_volume_close(volume);
  source->calls->close(source);
}

// An empty 360K floppy: its BPB (512-byte sectors, 2 a cluster, 1
// reserved, 2 tables of 2 sectors, 112 root entries, 720 sectors, media
// 0xFD) and the media byte that begins each table.
std::string floppy_360k() {
  std::string image(size_t{720} * 512, '\0');
  const unsigned char bpb[] = {0x00, 0x02, 2, 1, 0, 2, 112, 0, 0xD0, 0x02, 0xFD, 2, 0};
  image.replace(0, 3, "\xEB\x3C\x90");
  image.replace(11, sizeof bpb, reinterpret_cast<const char *>(bpb), sizeof bpb);
  image[510] = 0x55;
  image[511] = static_cast<char>(0xAA);
  for (size_t table : {size_t{512}, size_t{3} * 512}) image.replace(table, 3, "\xFD\xFF\xFF");
  return image;
}

// The real media on bytes of two readings: a floppy whose last bytes end
// like a ZIP archive is the floppy, since the archive is found only after
// other bytes; the archive alone is the archive.
TEST(DosMount, ImagesOfTwoReadings) {
  std::string end_record(22, '\0');
  end_record.replace(0, 4, "PK\x05\x06");
  const struct {
    const char *what;
    std::string bytes;
    const dos_medium *medium;
  } cases[] = {
      {"a floppy ending in an archive", floppy_360k() + end_record, &fat_medium},
      {"an empty archive", end_record, &zip_medium},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    dos_volume *volume = nullptr;
    char why[160] = "";
    ASSERT_EQ(dos_mount_source(memory_source_make(c.bytes), 0, &volume, why, sizeof why), 0)
        << why;
    EXPECT_EQ(volume->medium, c.medium);
    dos_volume_close(volume);
  }
  // Both read the first, which is what makes it a case of two readings.
  for (const dos_medium *medium : {&fat_medium, &zip_medium}) {
    dos_source *source = memory_source_make(cases[0].bytes);
    dos_volume *volume = nullptr;
    dos_bid bid;
    ASSERT_EQ(medium->probe_source(source, &volume, &bid), dos_probe_accepted);
    EXPECT_EQ(bid.sureness, medium == &fat_medium ? dos_sure_structure : dos_sure_elsewhere);
    medium->close_volume(volume);
    source->calls->close(source);
  }
}

}  // namespace
