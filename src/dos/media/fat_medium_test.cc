// The FAT medium over a small image laid out by hand in memory: names as
// stored and typed by their long names, walks back along long names, and
// stamps decoded from their bits. The medium's messages for what is no
// volume.
#include "dos/media/fat_medium.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_host.h"
#include "dos/drives/dos_mount.h"
#include "dos/testing/dos_test_hooks.h"
#include "dos/testing/dos_testing.h"
#include "dos/testing/memory_host.h"

namespace {

using names = std::vector<std::string>;

void put16(std::string *image, size_t at, unsigned value) {
  (*image)[at] = static_cast<char>(value & 0xFF);
  (*image)[at + 1] = static_cast<char>(value >> 8);
}

void put32(std::string *image, size_t at, uint32_t value) {
  put16(image, at, value & 0xFFFF);
  put16(image, at + 2, value >> 16);
}

// A directory entry at at: an 11-byte name, attributes, first cluster,
// size, and 1994-03-05 14:07:58 as its stamp.
void put_entry(std::string *image, size_t at, const char *name, unsigned char attributes,
               unsigned cluster, uint32_t size) {
  image->replace(at, 11, name, 11);
  (*image)[at + 11] = static_cast<char>(attributes);
  put16(image, at + 22, 14 << 11 | 7 << 5 | 58 / 2);
  put16(image, at + 24, (1994 - 1980) << 9 | 3 << 5 | 5);
  put16(image, at + 26, cluster);
  put32(image, at + 28, size);
}

// The long-name entry before a short one, for a name of up to 13
// characters: its one part, numbered 1 and marked last.
void put_long_name(std::string *image, size_t at, const std::string &name, const char *short_name) {
  unsigned char sum = 0;
  for (int i = 0; i < 11; ++i)
    sum = static_cast<unsigned char>(((sum & 1) << 7) + (sum >> 1) +
                                     static_cast<unsigned char>(short_name[i]));
  static const int unit_at[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  (*image)[at] = 0x41;
  (*image)[at + 11] = 0x0F;
  (*image)[at + 13] = static_cast<char>(sum);
  for (size_t i = 0; i < 13; ++i)
    put16(image, at + unit_at[i], i < name.size() ? static_cast<unsigned char>(name[i])
                                  : i == name.size() ? 0 : 0xFFFF);
}

// FAT12, 512-byte sectors and clusters: the boot sector, one table, a
// root of 16 entries, then clusters 2 ("Long Outer"), 3 (its INNER) and 4
// (OUTER.TXT's bytes). Sizes and offsets from the FAT on-disk format.
std::string small_image() {
  constexpr size_t sector = 512;
  std::string image(64 * sector, '\0');
  put16(&image, 11, 512);
  image[13] = 1;            // sectors per cluster
  put16(&image, 14, 1);     // reserved sectors
  image[16] = 1;            // tables
  put16(&image, 17, 16);    // root entries
  put16(&image, 19, 64);    // sectors
  image[21] = static_cast<char>(0xF8);
  put16(&image, 22, 1);     // sectors per table
  put16(&image, 510, 0xAA55);
  const size_t table = sector, root = 2 * sector, cluster2 = 3 * sector;
  // Clusters 0 and 1 reserved; 2, 3 and 4 each a chain of one, packed
  // twelve bits each.
  const unsigned char fat[] = {0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
  for (size_t i = 0; i < sizeof fat; ++i) image[table + i] = static_cast<char>(fat[i]);
  put_long_name(&image, root, "Long Outer", "LONGOU~1   ");
  put_entry(&image, root + 32, "LONGOU~1   ", dos_attr_directory, 2, 0);
  put_entry(&image, cluster2, ".          ", dos_attr_directory, 2, 0);
  put_entry(&image, cluster2 + 32, "..         ", dos_attr_directory, 0, 0);
  put_entry(&image, cluster2 + 64, "INNER      ", dos_attr_directory, 3, 0);
  put_entry(&image, cluster2 + 96, "OUTER   TXT", dos_attr_archive, 4, 5);
  const size_t cluster3 = cluster2 + sector, cluster4 = cluster3 + sector;
  put_entry(&image, cluster3, ".          ", dos_attr_directory, 3, 0);
  put_entry(&image, cluster3 + 32, "..         ", dos_attr_directory, 2, 0);
  put_entry(&image, cluster3 + 64, "DEEP    TXT", dos_attr_archive, 0, 0);
  image.replace(cluster4, 5, "outer");
  return image;
}

class FatHost : public DosTree {
 protected:
  void SetUp() override {
    DosTree::SetUp();
    char why[128] = "";
    ASSERT_EQ(dos_mount_source(memory_source_make(small_image()), 0, &volume, why, sizeof why), 0)
        << why;
    ASSERT_EQ(dos_mount_volume('A', volume), 0);
  }
  void TearDown() override {
    DosTree::TearDown();
    dos_volume_close(volume);
  }
  dos_volume *volume = nullptr;
};

TEST_F(FatHost, NamesAndWalks) {
  const unsigned all = dos_testing_files | dos_attr_directory;
  const struct {
    std::string spec;
    names expected;
  } cases[] = {
      {"A:\\*.*", {"LONGOU~1"}},
      {"A:\\LONGOU~1\\*.*", {"INNER", "OUTER.TXT"}},
      {"A:\\long outer\\*.TXT", {"OUTER.TXT"}},
      // Back along the long name the walk came by.
      {"A:\\Long Outer\\INNER\\..\\OUTER.TXT", {"OUTER.TXT"}},
      {"A:\\LONG OUTER\\INNER\\*.*", {"DEEP.TXT"}},
      {"A:..\\LONGOU~1\\INNER\\..\\..\\*.*", {"LONGOU~1"}},
  };
  for (const auto &c : cases) EXPECT_EQ(dos_found(c.spec, all), c.expected) << c.spec;
}

TEST_F(FatHost, FilesAndStamps) {
  dos_stream *stream = dos_open_read("A:\\LONGOU~1\\OUTER.TXT");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(dos_read_all(stream), "outer");
  dos_file_info info{};
  ASSERT_EQ(dos_file_status(stream, &info), 0);
  EXPECT_EQ(info.size, 5);
  ASSERT_EQ(info.modified.kind, dos_stamp_wall);
  const dos_wall_time &wall = info.modified.wall;
  EXPECT_EQ((names{std::to_string(wall.year), std::to_string(wall.month), std::to_string(wall.day),
                   std::to_string(wall.hour), std::to_string(wall.minute),
                   std::to_string(wall.second)}),
            (names{"1994", "3", "5", "14", "7", "58"}));
  EXPECT_EQ(dos_close(stream), 0);
  EXPECT_EQ(dos_open_read("A:\\LONGOU~1\\INNER"), nullptr);
}

// What holds no volume is refused with the medium's message, the surest
// of the media's refusals being the FAT medium's only as the reader of
// last resort.
TEST(FatMedium, Refusals) {
  const struct {
    std::string bytes;
    const char *why;
  } cases[] = {
      {std::string(512, '\0'), "not a FAT volume"},
      {std::string(100, '\0'), "not a FAT volume (truncated boot sector)"},
      {small_image().substr(0, 512).replace(13, 1, 1, '\0'),
       "not a FAT volume (zero sectors per cluster)"},
  };
  for (const auto &c : cases) {
    dos_volume *volume = nullptr;
    char why[128] = "";
    EXPECT_NE(dos_mount_source(memory_source_make(c.bytes), 0, &volume, why, sizeof why), 0);
    EXPECT_STREQ(why, c.why);
    dos_source *source = memory_source_make(c.bytes);
    dos_bid bid;
    EXPECT_EQ(fat_medium.probe_source(source, &volume, &bid), dos_probe_refused);
    EXPECT_EQ(bid.sureness, dos_sure_fallback);
    source->calls->close(source);
  }
}

}  // namespace
