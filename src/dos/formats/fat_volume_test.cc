#include "dos/formats/fat_volume.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dos/hosts/host_source.h"
#include "dos/sources/partition_table.h"
#include "dos/testing/memory_host.h"
#include "fat_images.h"
#include "test_support.h"

// The images are made with mkfs.fat and mtools, and the expected results
// come from what was put in them, never from this reader.
namespace {

size_t runs_in(const std::vector<uint32_t> &clusters) {
  size_t runs = 0;
  for (size_t i = 0; i < clusters.size(); i++) runs += i == 0 || clusters[i] != clusters[i - 1] + 1;
  return runs;
}

struct file_spec {
  std::string path;  // on the volume, from the root, '/' between names
  size_t size;
  std::string listed;  // its long name, or short name when it has none
};

// What every test image holds, besides the volume label, the deleted
// B.BIN and the directories on the way.
const file_spec specs[] = {
    {"A.BIN", 5000, "A.BIN"},
    {"C.BIN", 3000, "C.BIN"},
    {"D.BIN", 40000, "D.BIN"},  // written after B.BIN was deleted: part in its gap
    {"empty", 0, "EMPTY"},      // short names in lower case: no long name
    {"readme.txt", 13, "README.TXT"},
    {"A long file name.txt", 700, "A long file name.txt"},
    {"naïve café ☃.txt", 1, "naïve café ☃.txt"},
    {"a rather long name for a file, really.data", 2000,
     "a rather long name for a file, really.data"},
    {"SUB/deep/F.TXT", 1200, "F.TXT"},
};
const int many_files = 100;  // in SUB/MANY, so that the directory spans clusters

std::string many_name(int i) {
  char name[16];
  snprintf(name, sizeof name, "F%03d.TXT", i);
  return name;
}

const uint32_t high_cluster = 70000;

class FatVolume : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tools_present = fat_tools_present();
    if (!tools_present) return;
    dir = temp_tree_make();
    for (const fat_image_kind &kind : fat_image_kinds) make_image(kind);
  }

  static void TearDownTestSuite() {
    if (!dir.empty()) temp_tree_remove(dir);
  }

  void SetUp() override {
    if (!tools_present) GTEST_SKIP() << "mkfs.fat or mtools missing";
  }

  static fat_image image_of(const fat_image_kind &kind) {
    return {&kind, dir + "/" + kind.name + ".img"};
  }
  static std::string image_path(const fat_image_kind &kind) { return image_of(kind).path; }
  static uint64_t base_of(const fat_image_kind &kind) { return fat_image_base(image_of(kind)); }

  static void make_image(const fat_image_kind &kind) {
    const fat_image image = image_of(kind);
    const time_t when = utc_time(2021, 3, 4, 5, 6);
    auto file = [&](const std::string &path, size_t size) {
      return fat_image_file{path.substr(path.rfind('/') + 1), pattern_bytes(path, size), when};
    };
    auto to_put = [&](const file_spec &spec) { return file(spec.path, spec.size); };
    ASSERT_EQ(fat_image_make(image, "TARNIXVOL"), 0);
    fat_image_file a = to_put(specs[0]);
    a.stamp = when + 8;
    ASSERT_EQ(fat_image_put_files(image, "", {a, file("B.BIN", 9000), to_put(specs[1])}), 0);
    ASSERT_EQ(fat_image_mtools(image, "mdel", "::B.BIN"), 0);
    // Unknown: from the start, so that D.BIN fills B.BIN's gap.
    if (kind.bits == 32) {
      ASSERT_EQ(fat_image_set_next_free(image, 0xFFFFFFFF), 0);
    }
    ASSERT_EQ(fat_image_put_files(image, "", {to_put(specs[2])}), 0);
    for (const file_spec &spec : specs) {
      if (spec.path.find('/') != std::string::npos || spec.path.find(".BIN") != std::string::npos) continue;
      ASSERT_EQ(fat_image_put_files(image, "", {to_put(spec)}), 0);
    }
    ASSERT_EQ(fat_image_mtools(image, "mattrib", "+h +s +r ::A.BIN"), 0);
    // SUB and all in it beyond cluster 65535, where the high word counts.
    if (kind.bits == 32) {
      ASSERT_EQ(fat_image_set_next_free(image, high_cluster), 0);
    }
    ASSERT_EQ(fat_image_make_directories(image, {"SUB", "SUB/deep", "SUB/MANY"}), 0);
    ASSERT_EQ(fat_image_put_files(image, "SUB/deep", {to_put(specs[8])}), 0);
    std::vector<fat_image_file> many;
    many.reserve(many_files);
    for (int i = 0; i < many_files; i++) many.push_back(file("SUB/MANY/" + many_name(i), 600 + i));
    ASSERT_EQ(fat_image_put_files(image, "SUB/MANY", many), 0);
  }

  static bool tools_present;
  static std::string dir;
};

bool FatVolume::tools_present = false;
std::string FatVolume::dir;

// The image's volume, or a partitioned disk's first FAT volume, at start.
struct open_image {
  dos_source *source = nullptr;
  uint64_t start = 0;
  fat_volume volume;
  int status = -1;
  char why[100] = "";
  explicit open_image(const std::string &path) {
    if (host_source_open(path.c_str(), &source, why, sizeof why) != dos_probe_accepted) return;
    partition_table table;
    if (partition_table_read(source, &table) == dos_probe_accepted) {
      if (table.volumes.empty()) {
        snprintf(why, sizeof why, "%s", "no FAT partition");
        return;
      }
      start = table.volumes[0].start;
      source = partition_source_make(source, table.volumes[0], true);
    }
    status = fat_volume_open(source, &volume, why, sizeof why);
  }
  ~open_image() {
    if (source != nullptr) source->calls->close(source);
  }
};

// NAME.EXT from the stored fields: blanks trimmed, the dot only when there
// is an extension, bytes as stored.
std::string short_name_of(const fat_entry &e) {
  std::string name(reinterpret_cast<const char *>(e.raw_name), 8),
      ext(reinterpret_cast<const char *>(e.raw_name) + 8, 3);
  name.erase(name.find_last_not_of(' ') + 1);
  ext.erase(ext.find_last_not_of(' ') + 1);
  return ext.empty() ? name : name + "." + ext;
}

std::string name_of(const fat_entry &e) {
  return e.long_name.empty() ? short_name_of(e) : e.long_name;
}

// By long name, or by short name in any case.
const fat_entry *find_entry(const std::vector<fat_entry> &entries, const std::string &name) {
  std::string upper = name;
  for (char &c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  for (const fat_entry &e : entries)
    if (e.long_name == name || short_name_of(e) == upper) return &e;
  return nullptr;
}

// Reads a whole file in pieces of chunk bytes: 0 and the bytes, or -1.
int read_file(const fat_volume *volume, const fat_entry &entry, size_t chunk, std::string *out) {
  fat_reader reader;
  fat_reader_start(volume, &entry, &reader);
  std::vector<unsigned char> buffer(chunk);
  out->clear();
  for (int calls = 0; calls < 1000000; calls++) {
    long n = fat_reader_read(&reader, buffer.data(), chunk);
    if (n < 0) {
      // Stays failed.
      if (fat_reader_read(&reader, buffer.data(), chunk) != -1) return -2;
      return -1;
    }
    if (n == 0) return 0;
    out->append(reinterpret_cast<const char *>(buffer.data()), static_cast<size_t>(n));
  }
  return -3;
}

// The entry at path ('/' between names), by walking from the root.
int lookup(const fat_volume *volume, const std::string &path, fat_entry *found) {
  uint32_t cluster = 0;
  size_t start = 0;
  for (;;) {
    std::vector<fat_entry> entries;
    if (fat_read_directory(volume, cluster, &entries) != 0) return 1;
    size_t slash = path.find('/', start);
    const fat_entry *e = find_entry(entries, path.substr(start, slash - start));
    if (!e) return 1;
    if (slash == std::string::npos) {
      *found = *e;
      return 0;
    }
    cluster = e->first_cluster;
    start = slash + 1;
  }
}

TEST_F(FatVolume, ReadsWhatWasWritten) {
  for (const fat_image_kind &kind : fat_image_kinds) {
    SCOPED_TRACE(kind.name);
    std::string image = image_path(kind);
    open_image img(image);
    ASSERT_EQ(img.status, 0) << img.why;
    const fat_volume *v = &img.volume;
    EXPECT_EQ(v->fat_bits, kind.bits);
    EXPECT_EQ(img.start, base_of(kind));

    // D.BIN lies in more than one run, so reading it crosses gaps.
    EXPECT_GE(runs_in(fat_image_clusters(image_of(kind), "D.BIN")), 2u);
    if (kind.bits == 32) {
      std::vector<uint32_t> sub = fat_image_clusters(image_of(kind), "SUB");
      ASSERT_FALSE(sub.empty());
      EXPECT_GT(sub[0], 65535u);
    }

    std::vector<fat_entry> root;
    ASSERT_EQ(fat_read_directory(v, 0, &root), 0);
    std::multiset<std::string> names;
    for (const fat_entry &e : root) names.insert(name_of(e));
    std::multiset<std::string> expected = {"TARNIXVO.L", "SUB"};
    for (const file_spec &spec : specs)
      if (spec.path.find('/') == std::string::npos) expected.insert(spec.listed);
    EXPECT_EQ(names, expected);

    const fat_entry *label = find_entry(root, "TARNIXVO.L");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->attributes, 0x08);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(label->raw_name), 11), "TARNIXVOL  ");
    const fat_entry *a = find_entry(root, "A.BIN");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->attributes & 0x1F, 0x07);  // read-only, hidden, system
    EXPECT_EQ(a->date, (2021 - 1980) << 9 | 3 << 5 | 4);
    EXPECT_EQ(a->time, 5 << 11 | 6 << 5 | 8 / 2);
    const fat_entry *sub = find_entry(root, "SUB");
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->attributes & 0x10, 0x10);
    const fat_entry *readme = find_entry(root, "README.TXT");
    ASSERT_TRUE(readme);
    EXPECT_EQ(readme->long_name, "");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(readme->raw_name), 11), "README  TXT");
    const fat_entry *lfn = find_entry(root, "A long file name.txt");
    ASSERT_TRUE(lfn);
    EXPECT_EQ(short_name_of(*lfn), "ALONGF~1.TXT");

    for (const file_spec &spec : specs) {
      SCOPED_TRACE(spec.path);
      fat_entry e;
      ASSERT_EQ(lookup(v, spec.path, &e), 0);
      EXPECT_EQ(e.size, spec.size);
      EXPECT_EQ(e.attributes & 0x18, 0);
      // Pieces of an odd size start reads inside clusters; large ones
      // take runs of clusters at once.
      for (size_t chunk : {size_t{1}, size_t{777}, size_t{1} << 20}) {
        std::string bytes;
        ASSERT_EQ(read_file(v, e, chunk, &bytes), 0) << chunk;
        EXPECT_TRUE(bytes == pattern_bytes(spec.path, spec.size)) << chunk;
      }
    }

    // A directory of many clusters, in the order written.
    fat_entry many;
    ASSERT_EQ(lookup(v, "SUB/MANY", &many), 0);
    std::vector<fat_entry> listed;
    ASSERT_EQ(fat_read_directory(v, many.first_cluster, &listed), 0);
    ASSERT_EQ(listed.size(), static_cast<size_t>(many_files));
    for (int i = 0; i < many_files; i++) {
      EXPECT_EQ(short_name_of(listed[i]), many_name(i));
      std::string bytes;
      ASSERT_EQ(read_file(v, listed[i], 4096, &bytes), 0);
      EXPECT_TRUE(bytes == pattern_bytes("SUB/MANY/" + many_name(i), 600 + i)) << i;
    }
  }
}

// Boot sectors no volume can be read from, each made from the FAT16 image.
TEST_F(FatVolume, RefusesBadBootSectors) {
  const struct {
    const char *what;
    uint64_t offset;  // bytes put at offset, or the image cut to offset
    std::string bytes;
    const char *why;
  } cases[] = {
      {"zeros", 0, std::string(512, 0), "not a FAT volume"},
      {"cut", 300, "", "truncated boot sector"},
      {"empty", 0, "", "truncated boot sector"},
      {"zero sectors per cluster", 13, std::string(1, 0), "zero sectors per cluster"},
      {"1000 bytes per sector", 11, little_endian(1000, 2), "bad bytes per sector"},
      {"8192 bytes per sector", 11, little_endian(8192, 2), "bad bytes per sector"},
      {"huge tables", 22, little_endian(0xFFFF, 2), "file allocation tables past the end"},
      // 512 root entries (32 sectors) after 4 reserved and 2 x 64 table sectors.
      {"root past the end", 19, little_endian(4 + 2 * 64 + 16, 2), "root directory past the end"},
      {"no tables", 16, std::string(1, 0), "no file allocation tables"},
      {"tables too small", 22, little_endian(8, 2), "file allocation table too small"},
      {"no data", 19, little_endian(4 + 2 * 64 + 32, 2), "no data clusters"},
  };
  const std::string good = read_whole_file(image_path(fat_image_kinds[1]));
  std::string path = dir + "/bad.img";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    if (c.bytes.empty())
      bytes.resize(c.offset);
    else
      bytes.replace(c.offset, c.bytes.size(), c.bytes);
    write_whole_file(path, bytes);
    open_image img(path);
    EXPECT_NE(img.status, 0);
    EXPECT_STREQ(img.why, c.why);
  }

  // A partition table without a FAT partition (type 0x83).
  std::string bytes = read_whole_file(image_path(fat_image_kinds[3]));
  bytes[446 + 4] = '\x83';
  write_whole_file(path, bytes);
  open_image img(path);
  EXPECT_NE(img.status, 0);
  EXPECT_STREQ(img.why, "no FAT partition");
}

// Broken chains end reading with -1; nothing hangs.
TEST_F(FatVolume, FailsOnBrokenFileChains) {
  for (const fat_image_kind &kind : {fat_image_kinds[0], fat_image_kinds[2]}) {
    SCOPED_TRACE(kind.name);
    std::vector<uint32_t> clusters = fat_image_clusters(image_of(kind), "D.BIN");
    const std::string good = read_whole_file(image_path(kind));
    const fat_layout l = fat_layout_of(good, 0, kind.bits);
    ASSERT_GE(clusters.size(), 4u);
    uint32_t end_mark = kind.bits == 12 ? 0xFFF : 0x0FFFFFFF;
    uint32_t bad_mark = kind.bits == 12 ? 0xFF7 : 0x0FFFFFF7;
    const struct {
      const char *what;
      uint32_t from, to;
    } cases[] = {
        {"loop back to the start", clusters[clusters.size() - 2], clusters[0]},
        {"loop to itself", clusters[1], clusters[1]},
        {"loop across runs", clusters[clusters.size() - 3], clusters[2]},
        {"free cluster", clusters[1], 0},
        {"reserved cluster", clusters[1], 1},
        {"bad cluster", clusters[1], bad_mark},
        {"outside the volume", clusters[1], kind.bits == 12 ? 0xF00u : 0x0FFFFF00u},
        {"ends early", clusters[2], end_mark},
    };
    for (const auto &c : cases) {
      SCOPED_TRACE(c.what);
      std::string path = dir + "/broken.img";
      std::string broken = good;
      fat_set_link(&broken, l, c.from, c.to);
      write_whole_file(path, broken);
      open_image img(path);
      ASSERT_EQ(img.status, 0) << img.why;
      fat_entry d;
      ASSERT_EQ(lookup(&img.volume, "D.BIN", &d), 0);
      std::string bytes;
      EXPECT_EQ(read_file(&img.volume, d, 777, &bytes), -1);
      EXPECT_EQ(read_file(&img.volume, d, 1 << 20, &bytes), -1);
      // Files on other chains still read.
      fat_entry other;
      ASSERT_EQ(lookup(&img.volume, "C.BIN", &other), 0);
      ASSERT_EQ(read_file(&img.volume, other, 777, &bytes), 0);
      EXPECT_TRUE(bytes == pattern_bytes("C.BIN", 3000));
    }
  }
}

TEST_F(FatVolume, EndsBrokenDirectories) {
  const fat_image_kind &kind = fat_image_kinds[0];  // 512-byte clusters: SUB/MANY spans several
  std::string good = read_whole_file(image_path(kind));
  fat_layout l = fat_layout_of(good, 0, kind.bits);
  std::vector<uint32_t> many = fat_image_clusters(image_of(kind), "SUB/MANY");
  ASSERT_GE(many.size(), 4u);
  std::string path = dir + "/broken.img";

  // The chain of SUB/MANY comes back from its third cluster to its second:
  // the first three clusters are listed, once each.
  std::string bytes = good;
  fat_set_link(&bytes, l, many[2], many[1]);
  write_whole_file(path, bytes);
  {
    open_image img(path);
    ASSERT_EQ(img.status, 0) << img.why;
    fat_entry dir_entry;
    ASSERT_EQ(lookup(&img.volume, "SUB/MANY", &dir_entry), 0);
    std::vector<fat_entry> listed;
    const char *damaged = nullptr;
    ASSERT_EQ(fat_read_directory(&img.volume, dir_entry.first_cluster, &listed, &damaged), 0);
    size_t per_cluster = img.volume.cluster_bytes / 32;
    ASSERT_EQ(listed.size(), 3 * per_cluster - 2);  // less "." and ".."
    for (size_t i = 0; i < listed.size(); i++)
      EXPECT_EQ(short_name_of(listed[i]), many_name(static_cast<int>(i)));
    EXPECT_STREQ(damaged, "directory's cluster chain comes back on itself");
  }

  // Its first cluster's link is free: its first cluster is listed, and
  // said to be all. The same link after SUB's one cluster, which holds its
  // end entry, breaks nothing that is read.
  const std::vector<uint32_t> sub = fat_image_clusters(image_of(kind), "SUB");
  ASSERT_EQ(sub.size(), 1u);
  bytes = good;
  fat_set_link(&bytes, l, many[0], 0);
  fat_set_link(&bytes, l, sub[0], 0);
  write_whole_file(path, bytes);
  {
    open_image img(path);
    fat_entry dir_entry;
    ASSERT_EQ(lookup(&img.volume, "SUB/MANY", &dir_entry), 0);
    std::vector<fat_entry> listed;
    const char *damaged = nullptr;
    ASSERT_EQ(fat_read_directory(&img.volume, dir_entry.first_cluster, &listed, &damaged), 0);
    EXPECT_EQ(listed.size(), img.volume.cluster_bytes / 32 - 2);  // its first cluster only
    EXPECT_STREQ(damaged, "directory's cluster chain runs into a free cluster");
    ASSERT_EQ(lookup(&img.volume, "SUB", &dir_entry), 0);
    ASSERT_EQ(fat_read_directory(&img.volume, dir_entry.first_cluster, &listed, &damaged), 0);
    EXPECT_EQ(damaged, nullptr);
    EXPECT_NE(fat_read_directory(&img.volume, img.volume.cluster_count + 2, &listed), 0);
    EXPECT_NE(fat_read_directory(&img.volume, 1, &listed), 0);
  }

  // A directory that holds itself: SUB/deep's entry points at SUB. It lists
  // as SUB does, so a walk that remembers the clusters it has been through
  // can stop.
  std::string deep_entry = std::string("DEEP       \x10", 12);
  size_t at = good.find(deep_entry);
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(good.find(deep_entry, at + 1), std::string::npos);
  bytes = good;
  bytes.replace(at + 26, 2, little_endian(sub[0], 2));
  write_whole_file(path, bytes);
  {
    open_image img(path);
    fat_entry deep;
    ASSERT_EQ(lookup(&img.volume, "SUB/deep", &deep), 0);
    EXPECT_EQ(deep.first_cluster, sub[0]);
    std::vector<fat_entry> listed;
    ASSERT_EQ(fat_read_directory(&img.volume, deep.first_cluster, &listed), 0);
    ASSERT_TRUE(find_entry(listed, "deep"));
    EXPECT_EQ(find_entry(listed, "deep")->first_cluster, sub[0]);
  }
}

// Entries edited in place in the floppy's root.
TEST_F(FatVolume, EditedEntries) {
  const struct {
    const char *what;
    std::string find, put;  // the first bytes of an entry, and what replaces them
    const char *listed;     // the name then listed, short when the long one is lost
    std::string raw;
  } cases[] = {
      // The long name's checksum no longer matches the short name.
      {"stale long name", "ALONGF~1TXT", "ALONGF~2TXT", "ALONGF~2.TXT", "ALONGF~2TXT"},
      // Its last part, stored first, is deleted: the sequence is incomplete.
      {"incomplete long name", std::string("\x42" "a\0m\0e\0.\0t\0\x0f", 12),
       std::string("\xe5" "a\0m\0e\0.\0t\0\x0f", 12), "ALONGF~1.TXT", "ALONGF~1TXT"},
      // 0x05 stands for a first byte of 0xE5, which would mean deleted.
      {"first byte 0xE5", "C       BIN", "\x05       BIN", "\xe5.BIN", "\xe5       BIN"},
  };
  std::string good = read_whole_file(image_path(fat_image_kinds[0]));
  std::string path = dir + "/edited.img";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    size_t at = bytes.find(c.find);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, c.put.size(), c.put);
    write_whole_file(path, bytes);
    open_image img(path);
    ASSERT_EQ(img.status, 0) << img.why;
    std::vector<fat_entry> root;
    ASSERT_EQ(fat_read_directory(&img.volume, 0, &root), 0);
    std::multiset<std::string> names;
    for (const fat_entry &e : root) names.insert(name_of(e));
    EXPECT_EQ(names.count(c.listed), 1u);
    EXPECT_EQ(names.size(), 10u);  // all still there, none more
    const fat_entry *e = find_entry(root, c.listed);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->long_name, "");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(e->raw_name), 11), c.raw);
  }
}

// An image shorter than its volume: what lies past its end is a read error.
TEST_F(FatVolume, TruncatedImage) {
  const fat_image_kind &kind = fat_image_kinds[2];
  std::string good = read_whole_file(image_path(kind));
  std::string path = dir + "/cut.img";
  fat_layout l = fat_layout_of(good, 0, 32);
  std::vector<uint32_t> d = fat_image_clusters(image_of(kind), "D.BIN");
  ASSERT_GE(runs_in(d), 2u);
  // Cut inside D.BIN's last cluster but one, in its second run.
  write_whole_file(path, good);
  const uint64_t cut_at = l.data + uint64_t{d[d.size() - 2] - 2} * l.cluster_bytes + 100;
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(cut_at)), 0);
  open_image img(path);
  ASSERT_EQ(img.status, 0) << img.why;
  fat_entry e;
  ASSERT_EQ(lookup(&img.volume, "D.BIN", &e), 0);
  std::string bytes;
  EXPECT_EQ(read_file(&img.volume, e, 777, &bytes), -1);
  EXPECT_EQ(read_file(&img.volume, e, 1 << 20, &bytes), -1);
  ASSERT_EQ(lookup(&img.volume, "A.BIN", &e), 0);
  ASSERT_EQ(read_file(&img.volume, e, 777, &bytes), 0);
  EXPECT_TRUE(bytes == pattern_bytes("A.BIN", 5000));
  // The root's second cluster, which holds SUB, was taken after D.BIN's,
  // so it is past the cut: the root lists as far as its first.
  std::vector<uint32_t> root = fat_image_clusters(image_of(kind), "");
  ASSERT_GE(root.size(), 2u);
  ASSERT_GT(root[1], d.back());
  std::vector<fat_entry> listed;
  const char *damaged = nullptr;
  ASSERT_EQ(fat_read_directory(&img.volume, 0, &listed, &damaged), 0);
  EXPECT_TRUE(find_entry(listed, "A.BIN"));
  EXPECT_FALSE(find_entry(listed, "SUB"));
  EXPECT_STREQ(damaged, "image ends inside the directory");

  // Cut inside the tables: refused at mount, rather than an empty root.
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(l.fat[0] + 8)), 0);
  open_image cut(path);
  EXPECT_NE(cut.status, 0);
  EXPECT_STREQ(cut.why, "file allocation tables past the end of the image");
}


// A volume laid out by hand, opened from memory.
struct crafted_volume {
  dos_source *source;
  fat_volume volume;
  int status;
  char why[100] = "";
  explicit crafted_volume(const std::string &bytes) : source(memory_source_make(bytes)) {
    status = fat_volume_open(source, &volume, why, sizeof why);
  }
  ~crafted_volume() { source->calls->close(source); }
};

std::string cluster_bytes_of(uint32_t cluster) {
  return pattern_bytes("cluster " + std::to_string(cluster), 1024);
}

// The crafted floppy with one file of size bytes along chain, each
// cluster filled with its own bytes.
std::string floppy_with_chain(const std::vector<uint32_t> &chain, uint32_t size,
                              uint32_t last_link = 0xFFF) {
  std::string image = fat_crafted_floppy();
  const fat_layout l = fat_layout_of(image, 0, 12);
  fat_crafted_entry(&image, l.root, 0, "CHAIN   BIN", 0x20, chain[0], size);
  for (size_t i = 0; i < chain.size(); i++) {
    fat_set_link(&image, l, chain[i], i + 1 < chain.size() ? chain[i + 1] : last_link);
    image.replace(fat_cluster_at(l, chain[i]), 1024, cluster_bytes_of(chain[i]));
  }
  return image;
}

// A chain that comes back to a cluster it passed ends there, with every
// cluster before it read, also the one from which it loops.
TEST(FatCrafted, ChainsThatLoopKeepWhatWasRead) {
  const struct {
    const char *what;
    std::vector<uint32_t> chain;
    uint32_t back_to;  // where the last cluster's link leads
    uint32_t size;
  } cases[] = {
      {"back to the first, from just below it", {11, 30, 10}, 11, 4096},
      {"back to itself", {5}, 5, 4096},
      {"back into a run", {20, 21, 22, 23}, 21, 8192},
      {"back to the first of a run, from far", {7, 8, 40, 41}, 7, 8192},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    crafted_volume v(floppy_with_chain(c.chain, c.size, c.back_to));
    ASSERT_EQ(v.status, 0) << v.why;
    fat_entry e;
    ASSERT_EQ(lookup(&v.volume, "CHAIN.BIN", &e), 0);
    std::string want;
    for (uint32_t cluster : c.chain) want += cluster_bytes_of(cluster);
    for (size_t chunk : {size_t{777}, size_t{1024}, size_t{1} << 20}) {
      std::string got;
      EXPECT_EQ(read_file(&v.volume, e, chunk, &got), -1) << chunk;
      EXPECT_TRUE(got == want) << chunk << ": " << got.size() << " of " << want.size();
    }
  }
}

// An image cut off inside a file gives what it holds of it, then fails.
TEST(FatCrafted, FileCutOffReadsWhatIsThere) {
  std::vector<uint32_t> chain;
  for (uint32_t c = 2; c < 22; c++) chain.push_back(c);
  std::string image = floppy_with_chain(chain, 20000);
  const fat_layout l = fat_layout_of(image, 0, 12);
  const size_t kept = 16896;
  image.resize(fat_cluster_at(l, 2) + kept);
  crafted_volume v(image);
  ASSERT_EQ(v.status, 0) << v.why;
  fat_entry e;
  ASSERT_EQ(lookup(&v.volume, "CHAIN.BIN", &e), 0);
  std::string want;
  for (uint32_t cluster : chain) want += cluster_bytes_of(cluster);
  want.resize(kept);
  for (size_t chunk : {size_t{777}, size_t{4096}, size_t{1} << 20}) {
    std::string got;
    EXPECT_EQ(read_file(&v.volume, e, chunk, &got), -1) << chunk;
    EXPECT_TRUE(got == want) << chunk << ": " << got.size() << " of " << want.size();
  }
}

// A FAT32 image of 272 KiB whose root claims 40,000 clusters of 512 KiB
// (20 GB), nearly all past the image's end. Listing it must take no more
// than what the image holds: a child with 1 GiB of address space lists
// it and finds the two entries in the part that is there.
TEST(FatCrafted, DirectoryChainPastTheImageTakesNoMemory) {
  const uint32_t sector = 4096, per_cluster = 128, clusters = 65525, fat_sectors = 64;
  std::string image(size_t{1 + fat_sectors + 2} * sector, '\0');
  image.replace(0, 11, "\xEB\x58\x90TARNIXBM");
  image.replace(11, 2, little_endian(sector, 2));
  image[13] = static_cast<char>(per_cluster);
  image.replace(14, 2, little_endian(1, 2));
  image[16] = 1;
  image[21] = static_cast<char>(0xF8);
  image.replace(32, 4, little_endian(1 + fat_sectors + clusters * per_cluster, 4));
  image.replace(36, 4, little_endian(fat_sectors, 4));
  image.replace(44, 4, little_endian(2, 4));  // the root's first cluster
  image[510] = 0x55;
  image[511] = static_cast<char>(0xAA);
  const uint64_t fat = sector;
  image.replace(fat, 8, little_endian(0x0FFFFFF8, 4) + little_endian(0x0FFFFFFF, 4));
  for (uint32_t c = 2; c < 40001; c++)
    image.replace(fat + uint64_t{c} * 4, 4, little_endian(c + 1, 4));
  image.replace(fat + uint64_t{40001} * 4, 4, little_endian(0x0FFFFFFF, 4));
  const uint64_t root = (1 + fat_sectors) * uint64_t{sector};
  fat_crafted_entry(&image, root, 0, "ONE     TXT", 0x20, 0, 0);
  fat_crafted_entry(&image, root, 1, "TWO     TXT", 0x20, 0, 0);
  memset(&image[root + 64], 0xE5, 1);  // deleted: the listing goes on past it
  for (uint64_t at = root + 96; at < image.size(); at += 32) image[at] = static_cast<char>(0xE5);

  crafted_volume v(image);
  ASSERT_EQ(v.status, 0) << v.why;
  ASSERT_EQ(v.volume.fat_bits, 32);
#ifdef TARNIX_ADDRESS_SANITIZER
  GTEST_SKIP() << "an address-space limit cannot hold a sanitizer's shadow memory";
#else
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit = {rlim_t{1} << 30, rlim_t{1} << 30};
    std::vector<fat_entry> entries;
    const bool listed = setrlimit(RLIMIT_AS, &limit) == 0 &&
                        fat_read_directory(&v.volume, 0, &entries) == 0 && entries.size() == 2;
    _exit(listed ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
#endif
}

// A FAT32 root whose chain of 512-byte clusters holds 4,200 of them, every
// entry a file: a directory stops at FAT's limit of 65,536 entries (4,096
// clusters), the rest of the chain taken for damage, neither listed nor
// gathered.
TEST(FatCrafted, DirectoryStopsAtItsLimit) {
  const uint32_t chain = 4200;
  std::string image = fat_crafted_long_root(chain);
  const uint64_t root = fat_crafted_long_root_at;
  for (size_t slot = 0; slot < size_t{chain} * 16; ++slot) {
    char raw[12];
    snprintf(raw, sizeof raw, "F%07zuTXT", slot);
    fat_crafted_entry(&image, root, slot, raw, 0x20, 0, 0);
  }
  crafted_volume v(image);
  ASSERT_EQ(v.status, 0) << v.why;
  ASSERT_EQ(v.volume.fat_bits, 32);
  std::vector<fat_entry> entries;
  ASSERT_EQ(fat_read_directory(&v.volume, 0, &entries), 0);
  ASSERT_EQ(entries.size(), 65536u);
  EXPECT_EQ(short_name_of(entries.back()), "F0065535.TXT");
}

}  // namespace
