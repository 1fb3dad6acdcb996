#include "dos/hosts/fat_volume.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dos/hosts/host_source.h"

// The images are made with mkfs.fat and mtools, and the expected results
// come from what was put in them, never from this reader.
namespace {

std::string run_output(const std::string &command, int *status) {
  std::string out;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) {
    *status = -1;
    return out;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  *status = pclose(pipe);
  return out;
}

void run(const std::string &command) {
  int status;
  std::string out = run_output(command + " 2>&1", &status);
  ASSERT_EQ(status, 0) << command << "\n" << out;
}

std::string shell_quoted(const std::string &text) { return "'" + text + "'"; }

// Bytes no two files share, from a small generator seeded by the name.
std::string content_for(const std::string &name, size_t size) {
  uint32_t state = 2166136261u;
  for (unsigned char c : name) state = (state ^ c) * 16777619u;
  std::string bytes(size, 0);
  for (size_t i = 0; i < size; i++) {
    state = state * 1103515245u + 12345u;
    bytes[i] = (char)(state >> 23);
  }
  return bytes;
}

void write_bytes(const std::string &path, const std::string &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_TRUE(f) << path;
  ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  ASSERT_EQ(fclose(f), 0);
}

std::string read_bytes(const std::string &path) {
  std::string bytes;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return bytes;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  fclose(f);
  return bytes;
}

std::string read_range(const std::string &path, uint64_t offset, size_t size) {
  std::string bytes(size, 0);
  int fd = open(path.c_str(), O_RDONLY);
  ssize_t n = fd < 0 ? -1 : pread(fd, bytes.data(), size, (off_t)offset);
  if (fd >= 0) close(fd);
  bytes.resize(n < 0 ? 0 : (size_t)n);
  return bytes;
}

void copy_image(const std::string &from, const std::string &to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

void patch(const std::string &path, uint64_t offset, const std::string &bytes) {
  int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), (off_t)offset), (ssize_t)bytes.size());
  close(fd);
}

std::string le(uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; i++) out.push_back((char)(value >> (8 * i)));
  return out;
}

// The clusters of a file, in chain order, as mtools' mshowfat reports
// them: "::/D.BIN <13-30> <37-97>".
std::vector<uint32_t> clusters_of(const std::string &image, const std::string &path) {
  int status;
  std::string out = run_output("mshowfat -i " + shell_quoted(image) + " " + shell_quoted("::" + path), &status);
  std::vector<uint32_t> clusters;
  if (status != 0) return clusters;
  for (size_t at = out.find('<'); at != std::string::npos; at = out.find('<', at + 1)) {
    unsigned long first, last;
    int fields = sscanf(out.c_str() + at, "<%lu-%lu>", &first, &last);
    if (fields < 1) continue;
    if (fields == 1) last = first;
    for (unsigned long c = first; c <= last; c++) clusters.push_back((uint32_t)c);
  }
  return clusters;
}

size_t runs_in(const std::vector<uint32_t> &clusters) {
  size_t runs = 0;
  for (size_t i = 0; i < clusters.size(); i++) runs += i == 0 || clusters[i] != clusters[i - 1] + 1;
  return runs;
}

// Where the tables are, from the boot sector at base, for damaging them.
struct layout {
  uint64_t fat[2];
  int fat_count;
  int bits;
  uint64_t data;  // cluster 2
  uint32_t cluster_bytes;
};

layout layout_of(const std::string &image, uint64_t base, int bits) {
  std::string boot = read_range(image, base, 512);
  auto u16 = [&](int at) { return (uint32_t)(unsigned char)boot[at] | (unsigned char)boot[at + 1] << 8; };
  uint32_t fat_sectors = u16(22) ? u16(22) : u16(36) | u16(38) << 16;
  layout l;
  l.fat_count = (unsigned char)boot[16];
  l.bits = bits;
  for (int i = 0; i < 2; i++) l.fat[i] = base + (uint64_t)(u16(14) + i * fat_sectors) * u16(11);
  uint32_t root_sectors = (u16(17) * 32 + u16(11) - 1) / u16(11);
  l.data = base + (uint64_t)(u16(14) + l.fat_count * fat_sectors + root_sectors) * u16(11);
  l.cluster_bytes = (unsigned char)boot[13] * u16(11);
  return l;
}

// Sets cluster's entry in every table to value.
void set_link(const std::string &image, const layout &l, uint32_t cluster, uint32_t value) {
  for (int i = 0; i < l.fat_count && i < 2; i++) {
    if (l.bits == 12) {
      uint64_t at = l.fat[i] + cluster + cluster / 2;
      std::string bytes = read_range(image, at, 2);
      uint32_t pair = (unsigned char)bytes[0] | (unsigned char)bytes[1] << 8;
      pair = cluster & 1 ? (pair & 0x000F) | value << 4 : (pair & 0xF000) | value;
      patch(image, at, le(pair, 2));
    } else {
      patch(image, l.fat[i] + (uint64_t)cluster * (l.bits / 8), le(value, l.bits / 8));
    }
  }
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

struct image_kind {
  const char *name;
  int bits;
  bool partitioned;
  const char *mkfs;  // options and size in KiB
};

const image_kind kinds[] = {
    {"floppy", 12, false, "-C @ 1440"},
    {"fat16", 16, false, "-F 16 -C @ 32768"},
    {"fat32", 32, false, "-F 32 -C @ 65536"},
    {"partitioned", 16, true, "-F 16 --offset=2048 @ 16384"},
};

const uint64_t partition_sector = 2048;
const uint32_t high_cluster = 70000;

class FatVolume : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    int status;
    run_output("command -v mkfs.fat mcopy mmd mattrib mlabel mdel mshowfat >/dev/null", &status);
    tools_present = status == 0;
    if (!tools_present) return;
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    setenv("LC_ALL", "C.UTF-8", 1);  // long names from UTF-8 host names
    setenv("TZ", "UTC", 1);
    char dir_template[] = "/tmp/fat_volume_test.XXXXXX";
    ASSERT_TRUE(mkdtemp(dir_template));
    dir = dir_template;
    for (const image_kind &kind : kinds) make_image(kind);
  }

  static void TearDownTestSuite() {
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }

  void SetUp() override {
    if (!tools_present) GTEST_SKIP() << "mkfs.fat or mtools missing";
  }

  static std::string image_path(const image_kind &kind) { return dir + "/" + kind.name + ".img"; }
  static uint64_t base_of(const image_kind &kind) {
    return kind.partitioned ? partition_sector * 512 : 0;
  }
  // mtools' name for the volume in image.
  static std::string mtools_image(const image_kind &kind, const std::string &image) {
    return shell_quoted(image) + (kind.partitioned ? "@@" + std::to_string(base_of(kind)) : "");
  }

  static void make_image(const image_kind &kind) {
    std::string image = image_path(kind);
    std::string mkfs = kind.mkfs;
    mkfs.replace(mkfs.find('@'), 1, shell_quoted(image));
    if (kind.partitioned) {
      // An MBR with one FAT16 partition (type 0x06) from sector 2048.
      std::string mbr(512, 0);
      std::string entry = std::string("\x00\x00\x00\x00\x06\x00\x00\x00", 8) +
                          le((uint32_t)partition_sector, 4) + le(16384 * 2, 4);
      mbr.replace(446, 16, entry);
      mbr[510] = 0x55;
      mbr[511] = (char)0xAA;
      write_bytes(image, mbr);
      ASSERT_EQ(truncate(image.c_str(), (off_t)(base_of(kind) + 16384ull * 1024)), 0);
    }
    run("mkfs.fat " + mkfs);
    std::string m = mtools_image(kind, image);
    std::string host = dir + "/" + kind.name;
    std::filesystem::create_directories(host + "/SUB/deep");
    std::filesystem::create_directories(host + "/SUB/MANY");
    for (const file_spec &spec : specs) write_bytes(host + "/" + spec.path, content_for(spec.path, spec.size));
    write_bytes(host + "/B.BIN", content_for("B.BIN", 9000));
    std::string many;
    for (int i = 0; i < many_files; i++) {
      std::string path = "SUB/MANY/";
      path += many_name(i);
      std::string host_path = host;
      host_path += '/';
      host_path += path;
      write_bytes(host_path, content_for(path, 600 + i));
      many += ' ';
      many += shell_quoted(host_path);
    }
    run("touch -d '2021-03-04 05:06:08' " + shell_quoted(host + "/A.BIN"));

    run("mlabel -i " + m + " ::TARNIXVOL");
    run("mcopy -m -i " + m + " " + shell_quoted(host + "/A.BIN") + " " + shell_quoted(host + "/B.BIN") + " " +
        shell_quoted(host + "/C.BIN") + " ::");
    run("mdel -i " + m + " ::B.BIN");
    // Unknown: from the start, so that D.BIN fills B.BIN's gap.
    if (kind.bits == 32) set_next_free(image, 0xFFFFFFFF);
    run("mcopy -i " + m + " " + shell_quoted(host + "/D.BIN") + " ::");
    for (const file_spec &spec : specs) {
      if (spec.path.find('/') != std::string::npos || spec.path.find(".BIN") != std::string::npos) continue;
      run("mcopy -i " + m + " " + shell_quoted(host + "/" + spec.path) + " ::");
    }
    run("mattrib -i " + m + " +h +s +r ::A.BIN");
    // SUB and all in it beyond cluster 65535, where the high word counts.
    if (kind.bits == 32) set_next_free(image, high_cluster);
    run("mmd -i " + m + " ::SUB ::SUB/deep ::SUB/MANY");
    run("mcopy -i " + m + " " + shell_quoted(host + "/SUB/deep/F.TXT") + " ::SUB/deep");
    run("mcopy -i " + m + many + " ::SUB/MANY");
  }

  // mtools takes the first free cluster to try from FSInfo's hint, at 492
  // in the sector BPB_FSInfo (at 48) names.
  static void set_next_free(const std::string &image, uint32_t cluster) {
    std::string boot = read_range(image, 0, 512);
    uint32_t fsinfo = (unsigned char)boot[48] | (unsigned char)boot[49] << 8;
    uint32_t bytes_per_sector = (unsigned char)boot[11] | (unsigned char)boot[12] << 8;
    patch(image, (uint64_t)fsinfo * bytes_per_sector + 492, le(cluster, 4));
  }

  static bool tools_present;
  static std::string dir;
};

bool FatVolume::tools_present = false;
std::string FatVolume::dir;

struct open_image {
  dos_source *source = nullptr;
  fat_volume volume;
  int status = -1;
  char why[100] = "";
  explicit open_image(const std::string &path) {
    if (host_source_open(path.c_str(), &source, why, sizeof why) == dos_probe_accepted)
      status = fat_volume_open(source, &volume, why, sizeof why);
  }
  ~open_image() {
    if (source != nullptr) source->calls->close(source);
  }
};

// NAME.EXT from the stored fields: blanks trimmed, the dot only when there
// is an extension, bytes as stored.
std::string short_name_of(const fat_entry &e) {
  std::string name((const char *)e.raw_name, 8), ext((const char *)e.raw_name + 8, 3);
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
  for (char &c : upper) c = (char)toupper((unsigned char)c);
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
    out->append((const char *)buffer.data(), (size_t)n);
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
  for (const image_kind &kind : kinds) {
    SCOPED_TRACE(kind.name);
    std::string image = image_path(kind);
    open_image img(image);
    ASSERT_EQ(img.status, 0) << img.why;
    const fat_volume *v = &img.volume;
    EXPECT_EQ(v->fat_bits, kind.bits);
    EXPECT_EQ(v->base, base_of(kind));

    // D.BIN lies in more than one run, so reading it crosses gaps.
    EXPECT_GE(runs_in(clusters_of(mtools_image(kind, image), "D.BIN")), 2u);
    if (kind.bits == 32) {
      std::vector<uint32_t> sub = clusters_of(mtools_image(kind, image), "SUB");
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
    EXPECT_EQ(std::string((const char *)label->raw_name, 11), "TARNIXVOL  ");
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
    EXPECT_EQ(std::string((const char *)readme->raw_name, 11), "README  TXT");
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
      for (size_t chunk : {(size_t)1, (size_t)777, (size_t)1 << 20}) {
        std::string bytes;
        ASSERT_EQ(read_file(v, e, chunk, &bytes), 0) << chunk;
        EXPECT_TRUE(bytes == content_for(spec.path, spec.size)) << chunk;
      }
    }

    // A directory of many clusters, in the order written.
    fat_entry many;
    ASSERT_EQ(lookup(v, "SUB/MANY", &many), 0);
    std::vector<fat_entry> listed;
    ASSERT_EQ(fat_read_directory(v, many.first_cluster, &listed), 0);
    ASSERT_EQ(listed.size(), (size_t)many_files);
    for (int i = 0; i < many_files; i++) {
      EXPECT_EQ(short_name_of(listed[i]), many_name(i));
      std::string bytes;
      ASSERT_EQ(read_file(v, listed[i], 4096, &bytes), 0);
      EXPECT_TRUE(bytes == content_for("SUB/MANY/" + many_name(i), 600 + i)) << i;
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
      {"no signature", 510, std::string(2, 0), "not a FAT volume"},
      {"cut", 300, "", "truncated boot sector"},
      {"empty", 0, "", "truncated boot sector"},
      {"zero sectors per cluster", 13, std::string(1, 0), "zero sectors per cluster"},
      {"1000 bytes per sector", 11, le(1000, 2), "bad bytes per sector"},
      {"8192 bytes per sector", 11, le(8192, 2), "bad bytes per sector"},
      {"huge tables", 22, le(0xFFFF, 2), "file allocation tables past the end"},
      // 512 root entries (32 sectors) after 4 reserved and 2 x 64 table sectors.
      {"root past the end", 19, le(4 + 2 * 64 + 16, 2), "root directory past the end"},
      {"no tables", 16, std::string(1, 0), "no file allocation tables"},
      {"tables too small", 22, le(8, 2), "file allocation table too small"},
      {"no data", 19, le(4 + 2 * 64 + 32, 2), "no data clusters"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir + "/bad.img";
    copy_image(image_path(kinds[1]), path);
    if (c.bytes.empty())
      ASSERT_EQ(truncate(path.c_str(), (off_t)c.offset), 0);
    else
      patch(path, c.offset, c.bytes);
    open_image img(path);
    EXPECT_NE(img.status, 0);
    EXPECT_STREQ(img.why, c.why);
  }

  // A partition table without a FAT partition (type 0x83).
  std::string path = dir + "/bad.img";
  copy_image(image_path(kinds[3]), path);
  patch(path, 446 + 4, "\x83");
  open_image img(path);
  EXPECT_NE(img.status, 0);
  EXPECT_STREQ(img.why, "no FAT partition");
}

// Broken chains end reading with -1; nothing hangs.
TEST_F(FatVolume, FailsOnBrokenFileChains) {
  for (const image_kind &kind : {kinds[0], kinds[2]}) {
    SCOPED_TRACE(kind.name);
    std::vector<uint32_t> clusters = clusters_of(shell_quoted(image_path(kind)), "D.BIN");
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
      copy_image(image_path(kind), path);
      set_link(path, layout_of(path, 0, kind.bits), c.from, c.to);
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
      EXPECT_TRUE(bytes == content_for("C.BIN", 3000));
    }
  }
}

TEST_F(FatVolume, EndsBrokenDirectories) {
  const image_kind &kind = kinds[0];  // 512-byte clusters: SUB/MANY spans several
  std::string good_path = image_path(kind);
  std::string good = read_bytes(good_path);
  layout l = layout_of(good_path, 0, kind.bits);
  std::vector<uint32_t> many = clusters_of(shell_quoted(good_path), "SUB/MANY");
  ASSERT_GE(many.size(), 4u);
  std::string path = dir + "/broken.img";

  // The chain of SUB/MANY comes back from its third cluster to its second:
  // the first three clusters are listed, once each.
  write_bytes(path, good);
  set_link(path, l, many[2], many[1]);
  {
    open_image img(path);
    ASSERT_EQ(img.status, 0) << img.why;
    fat_entry dir_entry;
    ASSERT_EQ(lookup(&img.volume, "SUB/MANY", &dir_entry), 0);
    std::vector<fat_entry> listed;
    ASSERT_EQ(fat_read_directory(&img.volume, dir_entry.first_cluster, &listed), 0);
    size_t per_cluster = img.volume.cluster_bytes / 32;
    ASSERT_EQ(listed.size(), 3 * per_cluster - 2);  // less "." and ".."
    for (size_t i = 0; i < listed.size(); i++)
      EXPECT_EQ(short_name_of(listed[i]), many_name((int)i));
  }

  // Its first cluster is free: nothing to list.
  write_bytes(path, good);
  set_link(path, l, many[0], 0);
  {
    open_image img(path);
    fat_entry dir_entry;
    ASSERT_EQ(lookup(&img.volume, "SUB/MANY", &dir_entry), 0);
    std::vector<fat_entry> listed;
    ASSERT_EQ(fat_read_directory(&img.volume, dir_entry.first_cluster, &listed), 0);
    EXPECT_EQ(listed.size(), img.volume.cluster_bytes / 32 - 2);  // its first cluster only
    EXPECT_NE(fat_read_directory(&img.volume, img.volume.cluster_count + 2, &listed), 0);
    EXPECT_NE(fat_read_directory(&img.volume, 1, &listed), 0);
  }

  // A directory that holds itself: SUB/deep's entry points at SUB. It lists
  // as SUB does, so a walk that remembers the clusters it has been through
  // can stop.
  write_bytes(path, good);
  std::vector<uint32_t> sub = clusters_of(shell_quoted(good_path), "SUB");
  ASSERT_EQ(sub.size(), 1u);
  std::string deep_entry = std::string("DEEP       \x10", 12);
  size_t at = good.find(deep_entry);
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(good.find(deep_entry, at + 1), std::string::npos);
  patch(path, at + 26, le(sub[0], 2));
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
  std::string good = read_bytes(image_path(kinds[0]));
  std::string path = dir + "/edited.img";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    size_t at = bytes.find(c.find);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, c.put.size(), c.put);
    write_bytes(path, bytes);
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
    EXPECT_EQ(std::string((const char *)e->raw_name, 11), c.raw);
  }
}

// An image shorter than its volume: what lies past its end is a read error.
TEST_F(FatVolume, TruncatedImage) {
  const image_kind &kind = kinds[2];
  std::string good_path = image_path(kind);
  std::string path = dir + "/cut.img";
  layout l = layout_of(good_path, 0, 32);
  std::vector<uint32_t> d = clusters_of(shell_quoted(good_path), "D.BIN");
  ASSERT_GE(runs_in(d), 2u);
  // Cut inside D.BIN's last cluster but one, in its second run.
  copy_image(good_path, path);
  ASSERT_EQ(truncate(path.c_str(), (off_t)(l.data + (uint64_t)(d[d.size() - 2] - 2) * l.cluster_bytes + 100)), 0);
  open_image img(path);
  ASSERT_EQ(img.status, 0) << img.why;
  fat_entry e;
  ASSERT_EQ(lookup(&img.volume, "D.BIN", &e), 0);
  std::string bytes;
  EXPECT_EQ(read_file(&img.volume, e, 777, &bytes), -1);
  EXPECT_EQ(read_file(&img.volume, e, 1 << 20, &bytes), -1);
  ASSERT_EQ(lookup(&img.volume, "A.BIN", &e), 0);
  ASSERT_EQ(read_file(&img.volume, e, 777, &bytes), 0);
  EXPECT_TRUE(bytes == content_for("A.BIN", 5000));
  // The root's second cluster, which holds SUB, was taken after D.BIN's,
  // so it is past the cut: the root lists as far as its first.
  std::vector<uint32_t> root = clusters_of(shell_quoted(good_path), "");
  ASSERT_GE(root.size(), 2u);
  ASSERT_GT(root[1], d.back());
  std::vector<fat_entry> listed;
  ASSERT_EQ(fat_read_directory(&img.volume, 0, &listed), 0);
  EXPECT_TRUE(find_entry(listed, "A.BIN"));
  EXPECT_FALSE(find_entry(listed, "SUB"));

  // Cut inside the tables: the boot sector reads, the root directory not.
  ASSERT_EQ(truncate(path.c_str(), (off_t)(l.fat[0] + 8)), 0);
  open_image cut(path);
  ASSERT_EQ(cut.status, 0) << cut.why;
  EXPECT_NE(fat_read_directory(&cut.volume, 0, &listed), 0);
}

}  // namespace
