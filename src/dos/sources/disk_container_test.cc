#include "dos/sources/disk_container.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dos/dos_failure.h"
#include "dos/testing/memory_host.h"
#include "test_support.h"

// Containers built here byte by byte, small enough to show each case:
// the end-to-end tests in tests/container_test.cc read what qemu-img makes.
namespace {

constexpr uint64_t block = 4096;  // the VHDs' blocks here
constexpr uint64_t cluster = 512;  // the qcow2 images' clusters here

void put_be32(std::string *b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

void put_be64(std::string *b, size_t at, uint64_t v) {
  put_be32(b, at, static_cast<uint32_t>(v >> 32));
  put_be32(b, at + 4, static_cast<uint32_t>(v));
}

void put_vhd_checksum(std::string *b, size_t start, size_t size, size_t field) {
  uint32_t sum = 0;
  for (size_t i = 0; i < size; ++i)
    if (i < field || i >= field + 4) sum += static_cast<unsigned char>((*b)[start + i]);
  put_be32(b, start + field, ~sum);
}

// A dynamic VHD of disk_size bytes in blocks of 4 KiB, its BAT at 1536
// and its blocks from 2048 on; blocks[i] is the BAT entry of block i.
std::string vhd_make(uint64_t disk_size, const std::vector<uint32_t> &bat, uint32_t type = 3,
                     uint32_t block_size = 4096) {
  std::string b(2048, '\0');
  memcpy(&b[0], "conectix", 8);
  put_be64(&b, 16, 512);
  put_be64(&b, 48, disk_size);
  put_be32(&b, 60, type);
  memcpy(&b[512], "cxsparse", 8);
  put_be64(&b, 512 + 8, ~uint64_t{0});
  put_be64(&b, 512 + 16, 1536);
  put_be32(&b, 512 + 28, static_cast<uint32_t>(bat.size()));
  put_be32(&b, 512 + 32, block_size);
  for (size_t i = 0; i < bat.size(); ++i) put_be32(&b, 1536 + 4 * i, bat[i]);
  put_vhd_checksum(&b, 512, 1024, 36);
  put_vhd_checksum(&b, 0, 512, 64);
  return b;
}

// Appends the footer (the copy at the start) once the blocks are in.
std::string vhd_finish(const std::string &b) { return b + b.substr(0, 512); }

int open_bytes(const std::string &bytes, dos_source **disk, std::string *why) {
  dos_source *raw = memory_source_make(bytes);
  dos_fail_medium("");
  const int opened = disk_container_open(raw, disk);
  if (opened != dos_probe_accepted) raw->calls->close(raw);
  dos_failure_record refusal;
  dos_failure_keep(&refusal);
  *why = opened == dos_probe_refused ? refusal.text : "";
  return opened;
}

std::string read_disk(dos_source *disk, uint64_t offset, size_t size) {
  std::string out(size, '\0');
  out.resize(disk->calls->read_at(disk, offset, out.data(), size));
  return out;
}

TEST(DiskContainer, DynamicVhdReadsBlocksBitmapsAndHoles) {
  // Block 0 at sector 4: its bitmap sector, then data whose sector 1 is
  // marked absent though the file holds bytes there. Block 1 is not
  // allocated; block 2 at sector 13 holds every sector.
  std::string b = vhd_make(3 * block, {4, 0xFFFFFFFF, 13});
  std::string block0(512 + 4096, '\0');
  block0[0] = static_cast<char>(0xBF);  // sectors 0 and 2 to 7, not 1
  const std::string data0 = pattern_bytes("block0", 4096);
  block0.replace(512, 4096, data0);
  std::string block2(512, '\xFF');
  const std::string data2 = pattern_bytes("block2", 4096);
  block2 += data2;
  b += block0 + block2;
  b = vhd_finish(b);
  dos_source *disk = nullptr;
  std::string why;
  ASSERT_EQ(open_bytes(b, &disk, &why), dos_probe_accepted) << why;
  EXPECT_EQ(disk->size, 3u * 4096);
  std::string expected = data0;
  expected.replace(512, 512, std::string(512, '\0'));
  expected += std::string(4096, '\0') + data2;
  EXPECT_TRUE(read_disk(disk, 0, 3 * block) == expected);
  // Across the absent sector and the hole, and short at the end.
  EXPECT_TRUE(read_disk(disk, 1000, 7000) == expected.substr(1000, 7000));
  EXPECT_TRUE(read_disk(disk, 3 * block - 10, 100) == expected.substr(3 * block - 10));
  EXPECT_EQ(read_disk(disk, 3 * block, 10), "");
  disk->calls->close(disk);
}

TEST(DiskContainer, VhdBlockPastTheEndOfTheFileFailsItsReadOnly) {
  std::string b = vhd_make(2 * block, {0xFFFFFFFF, 100000});
  b = vhd_finish(b);
  dos_source *disk = nullptr;
  std::string why;
  ASSERT_EQ(open_bytes(b, &disk, &why), dos_probe_accepted) << why;
  EXPECT_EQ(read_disk(disk, 0, 8192), std::string(4096, '\0'));  // short: the error
  disk->calls->close(disk);
}

// A qcow2 image of version with 512-byte clusters: the header, the L1
// table at 512 (one entry, the L2 table at 1024), data from 1536 on.
std::string qcow2_make(uint32_t version, uint64_t disk_size, const std::vector<uint64_t> &l2) {
  std::string b(1536, '\0');
  memcpy(&b[0], "QFI\xfb", 4);
  put_be32(&b, 4, version);
  put_be32(&b, 20, 9);
  put_be64(&b, 24, disk_size);
  put_be32(&b, 36, 1);
  put_be64(&b, 40, 512);
  put_be32(&b, 100, 104);
  put_be64(&b, 512, 1024 | uint64_t{1} << 63);
  for (size_t i = 0; i < l2.size(); ++i) put_be64(&b, 1024 + 8 * i, l2[i]);
  return b;
}

TEST(DiskContainer, Qcow2ReadsPlainCompressedZeroAndAbsentClusters) {
  const std::string plain = pattern_bytes("plain", 512);
  const std::string packed_data = pattern_bytes("packed", 512);
  // A stored DEFLATE block holding the cluster, at 2100 (inside a sector)
  // and running into the next: one further sector.
  std::string stream = std::string("\x01\x00\x02\xff\xfd", 5) + packed_data;
  const uint64_t compressed = uint64_t{1} << 62 | uint64_t{1} << 61 | 2100;
  std::string b = qcow2_make(3, 5 * cluster,
                             {1536, 0, compressed, 1536 | 1,  // zero flag, though it has data
                              compressed + 1});                // one byte into the stream
  b += plain;
  b.resize(2100, '\0');
  b += stream;
  dos_source *disk = nullptr;
  std::string why;
  ASSERT_EQ(open_bytes(b, &disk, &why), dos_probe_accepted) << why;
  EXPECT_EQ(disk->size, 5u * 512);
  const std::string expected = plain + std::string(512, '\0') + packed_data + std::string(512, '\0');
  EXPECT_TRUE(read_disk(disk, 0, 4 * cluster) == expected);
  EXPECT_TRUE(read_disk(disk, 300, 1500) == expected.substr(300, 1500));
  // The last cluster's stream starts a byte late: damaged, a short read.
  EXPECT_EQ(read_disk(disk, 4 * cluster - 10, 100).size(), 10u);
  disk->calls->close(disk);
  // In version 2 the low bit is no zero flag: the cluster's data shows.
  b = qcow2_make(2, 4 * cluster, {0, 0, 0, 1536 | 1});
  b += plain;
  ASSERT_EQ(open_bytes(b, &disk, &why), dos_probe_accepted) << why;
  EXPECT_TRUE(read_disk(disk, 3 * cluster, 512) == plain);
  disk->calls->close(disk);
}

struct refusal_case {
  const char *name;
  std::string bytes;
  int expected;
  const char *why;
};

std::string with_be32(std::string b, size_t at, uint32_t v) {
  put_be32(&b, at, v);
  return b;
}

std::string with_be64(std::string b, size_t at, uint64_t v) {
  put_be64(&b, at, v);
  return b;
}

TEST(DiskContainer, RefusesSayingWhatWasFoundAndDeclinesOtherBytes) {
  const std::string q = qcow2_make(3, 4 * cluster, {});
  std::string zstd = with_be64(q, 72, 8);
  zstd = with_be32(zstd, 100, 112);
  zstd[104] = 1;
  const std::string v = vhd_finish(vhd_make(2 * block, {0xFFFFFFFF, 0xFFFFFFFF}));
  std::string bad_footer = v;
  bad_footer[bad_footer.size() - 512 + 40] ^= 1;
  bad_footer[40] ^= 1;
  std::string bad_header = v;
  bad_header[512 + 100] ^= 1;
  std::string fixed(4096, '\0');
  fixed = vhd_finish(vhd_make(4096, {}, 2)).substr(0, 512);
  fixed = std::string(8192, 'x') + fixed;
  const std::vector<refusal_case> cases = {
      {"qcow version 1", with_be32(q, 4, 1), dos_probe_refused, "qcow image version 1: not supported"},
      {"version 4", with_be32(q, 4, 4), dos_probe_refused, "qcow image version 4: not supported"},
      {"backing file", with_be64(q, 8, 4096), dos_probe_refused,
       "qcow2 image with a backing file: not supported"},
      {"encrypted", with_be32(q, 32, 2), dos_probe_refused, "encrypted qcow2 image: not supported"},
      {"external data file", with_be64(q, 72, 4), dos_probe_refused,
       "qcow2 image with an external data file: not supported"},
      {"extended L2 entries", with_be64(q, 72, 16), dos_probe_refused,
       "qcow2 image with subclusters (extended L2 entries): not supported"},
      {"zstd", zstd, dos_probe_refused, "qcow2 image compressed with zstd: not supported"},
      {"unknown incompatible feature", with_be64(q, 72, 32), dos_probe_refused,
       "qcow2 image with unknown incompatible features: not supported"},
      {"dirty and corrupt bits read", with_be64(q, 72, 3), dos_probe_accepted, ""},
      {"clusters of 256 bytes", with_be32(q, 20, 8), dos_probe_refused,
       "damaged qcow2 image (cluster size)"},
      {"clusters of 4 MiB", with_be32(q, 20, 22), dos_probe_refused,
       "damaged qcow2 image (cluster size)"},
      {"L1 too small", with_be64(q, 24, 64 * cluster + 1), dos_probe_refused,
       "damaged qcow2 image (its L1 table is smaller than the disk)"},
      {"L1 past the end", with_be64(q, 40, 1 << 20), dos_probe_refused,
       "damaged qcow2 image (its L1 table lies past the end of the file)"},
      {"huge disk, L1 not in the file",
       with_be32(with_be64(q, 24, uint64_t{1} << 40), 36, 0xFFFFFFFF), dos_probe_refused,
       "damaged qcow2 image (its L1 table lies past the end of the file)"},
      {"header cut short", q.substr(0, 50), dos_probe_refused,
       "damaged qcow2 image (its header is cut short)"},
      {"differencing VHD", vhd_finish(vhd_make(4096, {0xFFFFFFFF}, 4)), dos_probe_refused,
       "differencing VHD image (it needs its parent): not supported"},
      {"VHD footers both damaged", bad_footer, dos_probe_refused,
       "damaged VHD image (its footer's checksum is wrong)"},
      {"VHD footer at the end damaged, the copy sound",
       v.substr(0, v.size() - 512) + bad_footer.substr(bad_footer.size() - 512), dos_probe_accepted,
       ""},
      {"VHD dynamic header damaged", bad_header, dos_probe_refused,
       "damaged VHD image (no sound dynamic header)"},
      {"VHD block size not a power of two", vhd_finish(vhd_make(8192, {0xFFFFFFFF}, 3, 3000)),
       dos_probe_refused, "damaged VHD image (block size)"},
      {"VHD block table smaller than the disk", vhd_finish(vhd_make(3 * block, {0xFFFFFFFF})),
       dos_probe_refused, "damaged VHD image (its block table is smaller than the disk)"},
      {"fixed VHD: a raw disk already", fixed, dos_probe_declined, ""},
      {"no container", pattern_bytes("fat", 4096), dos_probe_declined, ""},
      {"empty", "", dos_probe_declined, ""},
  };
  for (const refusal_case &c : cases) {
    SCOPED_TRACE(c.name);
    dos_source *disk = nullptr;
    std::string why;
    EXPECT_EQ(open_bytes(c.bytes, &disk, &why), c.expected);
    if (c.expected == dos_probe_refused) {
      EXPECT_EQ(why, c.why);
    }
    if (c.expected == dos_probe_accepted) disk->calls->close(disk);
  }
}

}  // namespace
