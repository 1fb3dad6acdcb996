// qcow2 images. The disk is cut into clusters (512 bytes to 2 MiB); the
// header's L1 table points at L2 tables, one cluster each, whose entries
// give each cluster of the disk: where in the file it is, compressed
// (a raw DEFLATE stream of at most a few sectors, which zlib decodes) or
// not, or nowhere (zeros, there being no backing file). Refcounts and snapshots are never needed
// for reading the disk as it is. Memory stays bounded whatever the
// header says: a few L2 tables are kept, and a compressed cluster takes
// no more than its descriptor can say.

#include "dos/sources/qcow2_source.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dos/sources/container_bytes.h"

namespace {

// Bits 9 to 55 of L1 and standard L2 entries hold an offset in the file.
constexpr uint64_t offset_mask = 0x00FFFFFFFFFFFE00;
constexpr uint64_t compressed_flag = uint64_t{1} << 62;
constexpr uint64_t reads_as_zeros = 1;  // version 3 only
// qemu's own limits: 2 MiB clusters, an L1 table of 32 MiB.
constexpr uint32_t largest_cluster_bits = 21;
constexpr uint64_t largest_l1 = 32u << 20;
// L2 tables kept: as many as fit in 4 MiB, 2 to 16.
constexpr uint64_t l2_cache_bytes = 4u << 20;
constexpr size_t most_l2_tables = 16;

// Incompatible feature bits.
constexpr uint64_t feature_dirty = 1;             // refcounts may be stale: no matter here
constexpr uint64_t feature_corrupt = 2;           // read-only use is allowed
constexpr uint64_t feature_external_data = 4;
constexpr uint64_t feature_compression_type = 8;  // the header's compression type counts
constexpr uint64_t feature_extended_l2 = 16;

struct qcow2_table {
  uint64_t offset;  // in the file; 0 for an empty slot
  uint64_t last_used;
  std::vector<unsigned char> bytes;
};

struct qcow2_source : dos_source {
  dos_source *raw;
  uint32_t version;
  uint32_t cluster_bits;
  uint64_t cluster_size;
  std::vector<uint64_t> l1;
  qcow2_table tables[most_l2_tables];
  size_t table_count;
  uint64_t uses;
  // The last compressed cluster decoded, by its L2 entry.
  bool unpacked_valid;
  uint64_t unpacked_entry;
  std::vector<unsigned char> unpacked;
  std::vector<unsigned char> packed;
};

qcow2_source *qcow2_of(dos_source *source) { return static_cast<qcow2_source *>(source); }

// The L2 table at offset, from the cache or read into its least used
// slot: null when it cannot be read.
const unsigned char *qcow2_table_at(qcow2_source *q, uint64_t offset) {
  qcow2_table *slot = &q->tables[0];
  for (size_t i = 0; i < q->table_count; ++i) {
    qcow2_table *t = &q->tables[i];
    if (t->offset == offset) {
      t->last_used = ++q->uses;
      return t->bytes.data();
    }
    if (t->last_used < slot->last_used) slot = t;
  }
  slot->offset = 0;
  slot->bytes.resize(q->cluster_size);
  if (container_read(q->raw, offset, slot->bytes.data(), slot->bytes.size(), "L2 table") != 0)
    return nullptr;
  slot->offset = offset;
  slot->last_used = ++q->uses;
  return slot->bytes.data();
}

// Decodes the raw DEFLATE stream in packed into the whole of cluster
// (zlib's inflate, a window of 2^15 bytes, negative for no zlib header):
// 0, or -1 when it is damaged or gives fewer bytes. The stream may go on
// past the cluster, its last sectors padding or cut short.
int qcow2_inflate(unsigned char *packed, size_t packed_size, unsigned char *cluster,
                  size_t cluster_size) {
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) return -1;
  stream.next_in = packed;
  stream.avail_in = static_cast<uInt>(packed_size);
  stream.next_out = cluster;
  stream.avail_out = static_cast<uInt>(cluster_size);
  // With Z_FINISH a stream that goes on past the room says Z_BUF_ERROR.
  const int said = inflate(&stream, Z_FINISH);
  const bool whole = stream.avail_out == 0 && (said == Z_STREAM_END || said == Z_BUF_ERROR);
  inflateEnd(&stream);
  return whole ? 0 : -1;
}

// Decodes the compressed cluster of entry into q->unpacked: 0, or -1.
int qcow2_unpack(qcow2_source *q, uint64_t entry) {
  if (q->unpacked_valid && q->unpacked_entry == entry) return 0;
  q->unpacked_valid = false;
  // Offset in the low 62 - (cluster_bits - 8) bits, then the count of
  // further 512-byte sectors the stream may run into.
  const uint32_t offset_bits = 62 - (q->cluster_bits - 8);
  const uint64_t at = entry & ((uint64_t{1} << offset_bits) - 1);
  const uint64_t sectors = ((entry >> offset_bits) & ((uint64_t{1} << (q->cluster_bits - 8)) - 1)) + 1;
  uint64_t size = sectors * 512 - (at & 511);
  // The last sectors may lie past the end of the file.
  if (at >= q->raw->size) return container_fail("compressed cluster past the end of the image");
  if (size > q->raw->size - at) size = q->raw->size - at;
  q->packed.resize(static_cast<size_t>(size));
  if (container_read(q->raw, at, q->packed.data(), q->packed.size(), "compressed cluster") != 0)
    return -1;
  if (qcow2_inflate(q->packed.data(), q->packed.size(), q->unpacked.data(),
                    q->unpacked.size()) != 0)
    return container_fail("damaged compressed cluster");
  q->unpacked_entry = entry;
  q->unpacked_valid = true;
  return 0;
}

// Reads size bytes at within of the disk's cluster numbered cluster: 0,
// or -1.
int qcow2_read_in_cluster(qcow2_source *q, uint64_t cluster, uint64_t within, unsigned char *out,
                          size_t size) {
  const uint64_t l2_entries = q->cluster_size / 8;
  const uint64_t l1_index = cluster / l2_entries;
  const uint64_t l2_offset = q->l1[l1_index] & offset_mask;
  if (l2_offset == 0) {
    memset(out, 0, size);
    return 0;
  }
  if ((l2_offset & (q->cluster_size - 1)) != 0) return container_fail("L2 table off a cluster's start");
  const unsigned char *table = qcow2_table_at(q, l2_offset);
  if (table == nullptr) return -1;
  const uint64_t entry = dos_be64(table + 8 * (cluster % l2_entries));
  if (entry & compressed_flag) {
    if (qcow2_unpack(q, entry & (compressed_flag - 1)) != 0) return -1;
    memcpy(out, q->unpacked.data() + within, size);
    return 0;
  }
  const uint64_t host = entry & offset_mask;
  if (host == 0 || (q->version >= 3 && (entry & reads_as_zeros))) {
    memset(out, 0, size);
    return 0;
  }
  if ((host & (q->cluster_size - 1)) != 0) return container_fail("data cluster off a cluster's start");
  return container_read(q->raw, host + within, out, size, "cluster");
}

size_t qcow2_read_at(dos_source *source, uint64_t offset, void *buffer, size_t size) {
  qcow2_source *q = qcow2_of(source);
  return container_read_units(source, offset, buffer, size, q->cluster_size,
                              [q](uint64_t cluster, uint64_t within, unsigned char *out, size_t n) {
                                return qcow2_read_in_cluster(q, cluster, within, out, n);
                              });
}

void qcow2_close(dos_source *source) {
  dos_source *raw = qcow2_of(source)->raw;
  delete qcow2_of(source);
  raw->calls->close(raw);
}

int qcow2_stamp(dos_source *source, uint64_t version[2]) {
  return dos_source_stamp(qcow2_of(source)->raw, version);
}

const dos_source_calls qcow2_calls = {
    .read_at = qcow2_read_at,
    .stamp = qcow2_stamp,
    .close = qcow2_close,
    .open_sibling = nullptr,
    .view = nullptr,
};

// What the header says that this reader cannot read: null when nothing.
const char *qcow2_unreadable(const unsigned char *h, uint32_t version) {
  if (dos_be64(h + 8) != 0) return "qcow2 image with a backing file: not supported";
  if (dos_be32(h + 32) != 0) return "encrypted qcow2 image: not supported";
  if (version < 3) return nullptr;
  const uint64_t features = dos_be64(h + 72);
  const uint32_t header_length = dos_be32(h + 100);
  if (features & feature_external_data)
    return "qcow2 image with an external data file: not supported";
  if (features & feature_extended_l2)
    return "qcow2 image with subclusters (extended L2 entries): not supported";
  if ((features & feature_compression_type) && header_length > 104 && h[104] != 0)
    return h[104] == 1 ? "qcow2 image compressed with zstd: not supported"
                       : "qcow2 image with an unknown compression type: not supported";
  if (features & ~(feature_dirty | feature_corrupt | feature_compression_type))
    return "qcow2 image with unknown incompatible features: not supported";
  return nullptr;
}

}  // namespace

int qcow2_source_open(dos_source *raw, dos_source **disk) {
  unsigned char h[105] = {};
  if (dos_read_exact(raw, 0, h, 4) != 0 || memcmp(h, "QFI\xfb", 4) != 0) return dos_probe_declined;
  if (dos_read_exact(raw, 0, h, 72) != 0)
    return container_refuse("damaged qcow2 image (its header is cut short)");
  const uint32_t version = dos_be32(h + 4);
  if (version < 2 || version > 3) {
    char reason[64];
    snprintf(reason, sizeof reason, "qcow image version %u: not supported", version);
    return container_refuse(reason);
  }
  if (version == 3 && dos_read_exact(raw, 0, h, 104) != 0)
    return container_refuse("damaged qcow2 image (its header is cut short)");
  if (version == 3 && dos_be32(h + 100) > 104) dos_read_exact(raw, 104, h + 104, 1);
  if (const char *reason = qcow2_unreadable(h, version)) return container_refuse(reason);

  const uint32_t cluster_bits = dos_be32(h + 20);
  if (cluster_bits < 9 || cluster_bits > largest_cluster_bits)
    return container_refuse("damaged qcow2 image (cluster size)");
  const uint64_t cluster_size = uint64_t{1} << cluster_bits;
  const uint64_t disk_size = dos_be64(h + 24);
  const uint32_t l1_size = dos_be32(h + 36);
  const uint64_t l1_at = dos_be64(h + 40);
  // Each L1 entry covers an L2 table's worth of clusters.
  const uint64_t covered = cluster_size / 8 * cluster_size;
  const uint64_t l1_needed = disk_size / covered + (disk_size % covered != 0);
  if (l1_needed > l1_size)
    return container_refuse("damaged qcow2 image (its L1 table is smaller than the disk)");
  if (l1_needed * 8 > largest_l1 || (l1_at & (cluster_size - 1)) != 0 || l1_at > raw->size ||
      l1_needed * 8 > raw->size - l1_at)
    return container_refuse("damaged qcow2 image (its L1 table lies past the end of the file)");
  std::vector<unsigned char> l1(static_cast<size_t>(l1_needed * 8));
  if (dos_read_exact(raw, l1_at, l1.data(), l1.size()) != 0)
    return container_refuse("damaged qcow2 image (its L1 table cannot be read)");

  auto *q = new qcow2_source{};
  q->calls = &qcow2_calls;
  q->size = disk_size;
  q->raw = raw;
  q->version = version;
  q->cluster_bits = cluster_bits;
  q->cluster_size = cluster_size;
  q->l1.resize(static_cast<size_t>(l1_needed));
  for (size_t i = 0; i < q->l1.size(); ++i) q->l1[i] = dos_be64(l1.data() + 8 * i);
  const auto tables = static_cast<size_t>(l2_cache_bytes / cluster_size);
  q->table_count = std::clamp<size_t>(tables, 2, most_l2_tables);
  q->unpacked.resize(static_cast<size_t>(cluster_size));
  *disk = q;
  return dos_probe_accepted;
}
