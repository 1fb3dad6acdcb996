#include "fat_images.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include "test_support.h"

const fat_image_kind fat_image_kinds[fat_image_kind_count] = {
    {"floppy", 12, false, "", 1440},
    {"fat16", 16, false, "-F 16", 32768},
    {"fat32", 32, false, "-F 32 -s 1", 40000},
    {"partitioned", 16, true, "-F 16", 16384},
};

namespace {

// mtools run with no check of the image's geometry, the stamps read and
// written in UTC, and host names taken as UTF-8 for long names.
const char mtools_environment[] = "MTOOLS_SKIP_CHECK=1 TZ=UTC0 LC_ALL=C.UTF-8 ";

int run_or_say(const std::string &command) {
  std::string output;
  const int status = run_shell(command + " </dev/null", &output);
  if (status != 0) fprintf(stderr, "failed (%d): %s\n%s", status, command.c_str(), output.c_str());
  return status;
}

// mtools' name for the volume: the image, and the offset of a partition.
std::string mtools_volume(const fat_image &image) {
  std::string name = shell_quoted(image.path);
  if (image.kind->partitioned) name += "@@" + std::to_string(fat_image_base(image));
  return name;
}

std::string on_volume(const std::string &path) { return shell_quoted("::" + path); }

// An MBR whose one partition, of type type, covers sectors sectors from
// first: the entry at 446 (status, CHS, type, CHS, first, count) and the
// signature 55 AA at 510.
std::string mbr(uint32_t first, uint32_t sectors, unsigned char type) {
  std::string sector(512, '\0');
  sector[446 + 4] = static_cast<char>(type);
  sector.replace(446 + 8, 4, little_endian(first, 4));
  sector.replace(446 + 12, 4, little_endian(sectors, 4));
  sector[510] = 0x55;
  sector[511] = static_cast<char>(0xAA);
  return sector;
}

uint32_t u16_at(const std::string &bytes, size_t at) {
  return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

}  // namespace

uint64_t fat_image_base(const fat_image &image) {
  return image.kind->partitioned ? uint64_t{fat_partition_sector} * 512 : 0;
}

bool fat_tools_present() {
  return run_shell("command -v mkfs.fat mlabel mcopy mmd mdel mattrib mshowfat") == 0;
}

int fat_image_make(const fat_image &image, const char *label) {
  const fat_image_kind &kind = *image.kind;
  unlink(image.path.c_str());
  std::string where = shell_quoted(image.path);
  where.append(" ").append(std::to_string(kind.size_kib));
  if (kind.partitioned) {
    write_whole_file(image.path, mbr(fat_partition_sector, kind.size_kib * 2, 0x06));
    if (truncate(image.path.c_str(),
                 static_cast<off_t>(fat_image_base(image) + uint64_t{kind.size_kib} * 1024)) != 0) {
      perror(image.path.c_str());
      return 1;
    }
    where.insert(0, "--offset=" + std::to_string(fat_partition_sector) + " ");
  } else {
    where.insert(0, "-C ");
  }
  if (run_or_say(std::string("mkfs.fat ") + kind.mkfs + " " + where) != 0) return 1;
  return fat_image_mtools(image, "mlabel", on_volume(label));
}

int fat_image_put_files(const fat_image &image, const std::string &directory,
                        const std::vector<fat_image_file> &files) {
  // Each file is put first on the host under its name and stamp, which
  // mcopy -m keeps.
  const std::string staging = temp_tree_make();
  std::string names;
  for (const fat_image_file &file : files) {
    const std::string host = staging + "/" + file.name;
    write_file(host, file.bytes, file.stamp);
    names.append(" ").append(shell_quoted(host));
  }
  const int status = fat_image_mtools(image, "mcopy", "-m" + names + " " + on_volume(directory));
  temp_tree_remove(staging);
  return status;
}

int fat_image_make_directories(const fat_image &image, const std::vector<std::string> &paths) {
  std::string arguments;
  for (const std::string &path : paths) arguments.append(" ").append(on_volume(path));
  return fat_image_mtools(image, "mmd", arguments);
}

int fat_image_mtools(const fat_image &image, const std::string &tool,
                     const std::string &arguments) {
  return run_or_say(mtools_environment + tool + " -i " + mtools_volume(image) + " " + arguments);
}

int fat_image_set_next_free(const fat_image &image, uint32_t cluster) {
  // The hint is at 492 in the FSInfo sector, whose number is at 48 in the
  // boot sector; the sector size is at 11.
  const int fd = open(image.path.c_str(), O_RDWR);
  std::string boot(512, '\0');
  const off_t base = static_cast<off_t>(fat_image_base(image));
  bool done = fd >= 0 && pread(fd, boot.data(), boot.size(), base) == 512;
  if (done) {
    const off_t at = base + static_cast<off_t>(u16_at(boot, 48) * u16_at(boot, 11)) + 492;
    done = pwrite(fd, little_endian(cluster, 4).data(), 4, at) == 4;
  }
  if (fd >= 0) close(fd);
  if (!done) fprintf(stderr, "cannot set the next free cluster of %s\n", image.path.c_str());
  return done ? 0 : 1;
}

std::vector<uint32_t> fat_image_clusters(const fat_image &image, const std::string &path) {
  // mshowfat prints runs of clusters: "::/D.BIN <13-30> <37-97> <100>".
  std::string out;
  std::vector<uint32_t> clusters;
  if (run_shell(mtools_environment + std::string("mshowfat -i ") + mtools_volume(image) + " " +
                    on_volume(path),
                &out) != 0)
    return clusters;
  for (size_t at = out.find('<'); at != std::string::npos; at = out.find('<', at + 1)) {
    unsigned long first, last;
    const int fields = sscanf(out.c_str() + at, "<%lu-%lu>", &first, &last);
    if (fields < 1) continue;
    if (fields == 1) last = first;
    for (unsigned long c = first; c <= last; c++) clusters.push_back(static_cast<uint32_t>(c));
  }
  return clusters;
}

fat_layout fat_layout_of(const std::string &image, uint64_t base, int bits) {
  // The boot sector's fields: bytes per sector at 11, sectors per cluster
  // at 13, reserved sectors at 14, tables at 16, root entries at 17, and
  // sectors per table at 22, or at 36 (32 bits) when that is 0.
  const std::string boot = image.substr(base, 512);
  fat_layout l{};
  l.bits = bits;
  l.fat_count = static_cast<unsigned char>(boot[16]);
  const uint32_t sector = u16_at(boot, 11);
  const uint32_t fat_sectors = u16_at(boot, 22) ? u16_at(boot, 22)
                                                : u16_at(boot, 36) | u16_at(boot, 38) << 16;
  for (int i = 0; i < 2; i++) l.fat[i] = base + uint64_t{u16_at(boot, 14) + i * fat_sectors} * sector;
  l.root = base + uint64_t{u16_at(boot, 14) + l.fat_count * fat_sectors} * sector;
  l.root_entries = u16_at(boot, 17);
  l.data = l.root + uint64_t{(l.root_entries * 32 + sector - 1) / sector} * sector;
  l.cluster_bytes = static_cast<unsigned char>(boot[13]) * sector;
  return l;
}

uint64_t fat_cluster_at(const fat_layout &layout, uint32_t cluster) {
  return layout.data + uint64_t{cluster - 2} * layout.cluster_bytes;
}

void fat_set_link(std::string *image, const fat_layout &layout, uint32_t cluster, uint32_t value,
                  int tables) {
  for (int i = 0; i < layout.fat_count && i < tables && i < 2; i++) {
    if (layout.bits == 12) {
      // Two entries share three bytes: an odd cluster's is the high 12
      // bits of the pair of bytes at cluster * 1.5, an even one's the low.
      const size_t at = layout.fat[i] + cluster + cluster / 2;
      uint32_t pair = u16_at(*image, at);
      pair = cluster & 1 ? (pair & 0x000F) | value << 4 : (pair & 0xF000) | value;
      image->replace(at, 2, little_endian(pair, 2));
    } else {
      image->replace(layout.fat[i] + uint64_t{cluster} * (layout.bits / 8), layout.bits / 8,
                     little_endian(value, layout.bits / 8));
    }
  }
}

size_t fat_find_entry(const std::string &image, uint64_t directory, size_t entries,
                      const char *raw) {
  for (size_t at = directory; at < directory + entries * 32 && at + 32 <= image.size(); at += 32)
    if (image.compare(at, 11, raw, 11) == 0) return at;
  return std::string::npos;
}

uint32_t fat_entry_cluster(const std::string &image, size_t entry) {
  return u16_at(image, entry + 26);
}

std::string little_endian(uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; i++) out.push_back(static_cast<char>(value >> (8 * i)));
  return out;
}

std::string fat_crafted_floppy() {
  std::string image(720 * 512, '\0');
  // jump, OEM name, then the BPB: bytes per sector, sectors per cluster,
  // reserved sectors, tables, root entries, sectors, media, table sectors.
  image.replace(0, 11, "\xEB\x3C\x90TARNIXFL");
  image.replace(11, 2, little_endian(512, 2));
  image[13] = 2;
  image.replace(14, 2, little_endian(1, 2));
  image[16] = 2;
  image.replace(17, 2, little_endian(112, 2));
  image.replace(19, 2, little_endian(720, 2));
  image[21] = static_cast<char>(0xFD);
  image.replace(22, 2, little_endian(2, 2));
  image[510] = 0x55;
  image[511] = static_cast<char>(0xAA);
  // Each table starts with the media byte and two reserved entries.
  for (size_t table : {512u, 3 * 512u}) image.replace(table, 3, "\xFD\xFF\xFF");
  return image;
}

std::string fat_crafted_long_root(uint32_t chain) {
  const uint32_t sector = 512, clusters = 65525, fat_sectors = 512;
  std::string image(fat_crafted_long_root_at + uint64_t{chain} * sector, '\0');
  image.replace(0, 11, "\xEB\x58\x90TARNIXBM");
  image.replace(11, 2, little_endian(sector, 2));
  image[13] = 1;
  image.replace(14, 2, little_endian(1, 2));
  image[16] = 1;
  image[21] = static_cast<char>(0xF8);
  image.replace(32, 4, little_endian(1 + fat_sectors + clusters, 4));
  image.replace(36, 4, little_endian(fat_sectors, 4));
  image.replace(44, 4, little_endian(2, 4));  // the root's first cluster
  image[510] = 0x55;
  image[511] = static_cast<char>(0xAA);
  image.replace(sector, 8, little_endian(0x0FFFFFF8, 4) + little_endian(0x0FFFFFFF, 4));
  for (uint32_t c = 2; c <= chain + 1; c++)
    image.replace(sector + uint64_t{c} * 4, 4, little_endian(c <= chain ? c + 1 : 0x0FFFFFFF, 4));
  return image;
}

void fat_crafted_entry(std::string *image, uint64_t directory, size_t slot, const char *raw,
                       unsigned char attributes, uint32_t cluster, uint32_t size, uint16_t date,
                       uint16_t time) {
  std::string entry(32, '\0');
  entry.replace(0, 11, raw, 11);
  entry[11] = static_cast<char>(attributes);
  entry.replace(20, 2, little_endian(cluster >> 16, 2));
  entry.replace(22, 2, little_endian(time, 2));
  entry.replace(24, 2, little_endian(date, 2));
  entry.replace(26, 2, little_endian(cluster & 0xFFFF, 2));
  entry.replace(28, 4, little_endian(size, 4));
  image->replace(directory + slot * 32, 32, entry);
}
