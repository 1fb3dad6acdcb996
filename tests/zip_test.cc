// ZIP archives as drives, end to end: archives built by the test encoders
// (zip_fixtures.h) and by Info-ZIP's zip, each first read back by unzip so
// that what tarnix must show is known from an independent reader; then
// listed through -m Z:=ARCHIVE, damaged, and nested in other drives.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_host.h"
#include "dos/testing/dos_test_hooks.h"
#include "test_support.h"
#include "zip_fixtures.h"

namespace {

const std::string stamp = "03-05-94   2:07p";

std::string text_bytes(size_t size) {
  std::string text;
  for (size_t i = 0; text.size() < size; ++i)
    text += "line " + std::to_string(i % 977) + " of the text, " + std::to_string(i * 7 % 13) + "\n";
  text.resize(size);
  return text;
}

// The entries one archive holds, every method and window and tree count
// with bytes that exercise it: long repeats, bytes that do not repeat, a
// text long enough to fill the Shrink table several times over.
std::vector<zip_fixture_entry> every_method() {
  const std::string text = text_bytes(300000), noise = pattern_bytes("noise", 20000);
  const std::string runs = std::string(5000, 'a') + std::string(3, 'b') + std::string(700, 'a');
  return {
      {"STORED.TXT", text.substr(0, 4000), 0},
      {"DEFLATED.TXT", text, 8},
      {"SHRUNK.TXT", text, 1},
      {"SHRUNK.BIN", noise, 1},
      {"SHRUNK1.BIN", "x", 1},
      {"EMPTY.SHR", "", 1},
      {"IMP4K2.TXT", text.substr(0, 60000), 6, 0},
      {"IMP8K2.TXT", text.substr(0, 60000), 6, 2},
      {"IMP4K3.TXT", text.substr(0, 60000), 6, 4},
      {"IMP8K3.TXT", text.substr(0, 60000) + noise, 6, 6},
      {"IMPRUNS.BIN", runs, 6, 6},
      {"IMPRUNS2.BIN", runs, 6, 0},
      {"IMPNOISE.BIN", noise, 6, 4},
      {"IMP1.BIN", "q", 6, 6},
  };
}

std::string line_of(const zip_fixture_entry &e) {
  const size_t dot = e.name.find('.');
  return file_line(e.name.substr(0, dot), dot == std::string::npos ? "" : e.name.substr(dot + 1),
                   e.bytes.size(), stamp, printed_crc(e.bytes));
}

class Zip : public TreeTest {
 protected:
  std::string put(const std::string &name, const std::string &archive) {
    write_whole_file(root + "/" + name, archive);
    return root + "/" + name;
  }
  // unzip -t passes, and unzip -p gives every entry's bytes.
  void confirm_by_unzip(const std::string &path, const std::vector<zip_fixture_entry> &entries) {
    std::string said;
    ASSERT_EQ(run_shell("unzip -t " + shell_quoted(path), &said), 0) << said;
    for (const zip_fixture_entry &e : entries) {
      SCOPED_TRACE(e.name);
      std::string bytes;
      ASSERT_EQ(run_shell("unzip -p " + shell_quoted(path) + " " + shell_quoted(e.name) +
                              " > " + shell_quoted(root + "/unzipped"),
                          &said),
                0)
          << said;
      EXPECT_TRUE(read_whole_file(root + "/unzipped") == e.bytes);
    }
  }
};

TEST_F(Zip, EveryMethodReadsAsUnzipReadsIt) {
  const std::vector<zip_fixture_entry> entries = every_method();
  const std::string path = put("ALL.ZIP", zip_build(entries));
  confirm_by_unzip(path, entries);
  run_result r = run_tarnix(root, {"-m", "Z:=ALL.ZIP", "Z:\\*.*"});
  std::string expected;
  // Listed in the order of their DOS names.
  std::vector<zip_fixture_entry> sorted = entries;
  std::sort(sorted.begin(), sorted.end(),
            [](const zip_fixture_entry &a, const zip_fixture_entry &b) { return a.name < b.name; });
  for (const zip_fixture_entry &e : sorted) expected += line_of(e);
  EXPECT_EQ(r.out, header("Z:\\") + expected + count_line(static_cast<int>(entries.size())));
  EXPECT_EQ(r.err, banner);
  EXPECT_EQ(r.status, 0);
}

// A host file's stamp is shown in the run's time zone, an entry's as stored
// whatever the zone: the archive's own line moves with TZ, its entry's
// stays, and TZ=UTC shows the host file in UTC.
TEST_F(Zip, OnlyHostStampsFollowTheTimeZone) {
  const std::vector<zip_fixture_entry> entries = {{"A.TXT", "abc"}};
  const std::string archive = zip_build(entries);
  write_file(root + "/tree/A.ZIP", archive, utc_time(2001, 7, 4, 15, 30));
  const struct {
    const char *tz, *host_stamp;
  } zones[] = {{"UTC", "07-04-01   3:30p"},
               {"EST5EDT,M3.2.0,M11.1.0", "07-04-01  11:30a"},
               {"JST-9", "07-05-01  12:30a"}};
  for (const auto &zone : zones) {
    SCOPED_TRACE(zone.tz);
    const run_result r =
        run_tarnix(root, {"-m", "C:=" + root + "/tree", "-a", "-s", "C:\\*.*"}, zone.tz);
    EXPECT_EQ(r.out, header("C:\\") +
                         file_line("A", "ZIP", archive.size(), zone.host_stamp, printed_crc(archive)) +
                         header("C:\\A.ZIP", false) + line_of(entries[0]) + count_line(2));
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(Zip, ArchivesFromInfoZipWithTreesNamesAndAttributes) {
  SKIP_UNDER_WINE("tarnix.exe reads no bzip2: mingw-w64 has no libbz2");
  write_whole_file(root + "/in/Read Me.txt", "read me\n");
  write_whole_file(root + "/in/GAMES/KEEN/KEEN1.EXE", pattern_bytes("keen", 70000));
  write_whole_file(root + "/in/lower.txt", "lower\n");
  make_directory(root + "/in/EMPTY");
  for (const char *method : {"-0", "-9", "-Z bzip2"}) {
    SCOPED_TRACE(method);
    ASSERT_EQ(run_shell("cd " + shell_quoted(root + "/in") + " && rm -f ../a.zip && TZ=UTC0 zip -q -r " +
                        method + " ../a.zip . && touch -d '1994-03-05 14:07' . "),
              0);
    run_result r = run_tarnix(root, {"-m", "Z:=a.zip", "Z:\\*.*", "Z:\\GAMES\\KEEN\\*.*",
                                     "Z:\\EMPTY\\*.*", "Z:\\READ ME.TXT"});
    EXPECT_EQ(r.err, banner);
    EXPECT_NE(r.out.find("LOWER    TXT         6"), std::string::npos) << r.out;
    // "Read Me.txt" gets a made short name, NAME~1.TXT shown as its columns.
    const std::string made = made_name("Read Me.txt");
    const std::string shown = made.substr(0, made.find('.'));
    EXPECT_NE(r.out.find(shown + std::string(9 - shown.size(), ' ') + "TXT         8"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(printed_crc(pattern_bytes("keen", 70000))), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(count_line(4)), std::string::npos) << r.out;
  }
}

TEST_F(Zip, DosAttributesOnlyFromDosFamilyHosts) {
  const std::vector<zip_fixture_entry> entries = {
      {"HIDDEN.TXT", "h", 0, 0, 0x0014, 0x22},
      {"UNIXMODE.TXT", "u", 0, 0, 0x0314, 0x81A40002},  // Unix: the low byte means nothing
      {"SYSTEM.TXT", "s", 0, 0, 0x0B14, 0x24},          // NTFS
  };
  const std::string path = put("ATTR.ZIP", zip_build(entries));
  struct attribute_case {
    unsigned attributes;
    std::vector<std::string> found;
  };
  const std::vector<attribute_case> cases = {
      {0, {"UNIXMODE.TXT"}},
      {dos_attr_hidden, {"HIDDEN.TXT", "UNIXMODE.TXT"}},
      {dos_attr_hidden | dos_attr_system, {"HIDDEN.TXT", "SYSTEM.TXT", "UNIXMODE.TXT"}},
  };
  for (const attribute_case &c : cases) {
    dos_reset();
    char why[128];
    ASSERT_EQ(dos_mount('Z', path.c_str(), why, sizeof why), 0) << why;
    std::vector<std::string> found;
    dos_find_record record;
    for (int more = dos_find_first("Z:\\*.*", c.attributes, &record); more == 0;
         more = dos_find_next(&record))
      found.emplace_back(record.name);
    EXPECT_EQ(found, c.found);
  }
  dos_reset();
}

TEST_F(Zip, DamagedEntries) {
  const std::string text = text_bytes(50000);
  struct damage_case {
    const char *name;
    zip_fixture_entry entry;
    std::string err;  // after the banner
  };
  zip_fixture_entry bad_crc{"BAD.TXT", text, 8};
  bad_crc.bad_crc = true;
  zip_fixture_entry bad_shrink = bad_crc;
  bad_shrink.method = 1;
  zip_fixture_entry bad_implode = bad_crc;
  bad_implode.method = 6;
  char reason[80];
  const uint32_t crc = ~crc32_bitwise(text);
  snprintf(reason, sizeof reason, "tarnix: Z:\\BAD.TXT: stored CRC-32 is %08X, the data gives %08X\n",
           crc + 1, crc);
  const std::string err = "tarnix: error reading file Z:\\BAD.TXT\n" + std::string(reason);
  const std::vector<damage_case> cases = {
      {"deflated", bad_crc, err},
      {"shrunk", bad_shrink, err},
      {"imploded", bad_implode, err},
  };
  for (const damage_case &c : cases) {
    SCOPED_TRACE(c.name);
    put("BAD.ZIP", zip_build({c.entry}));
    run_result r = run_tarnix(root, {"-m", "Z:=BAD.ZIP", "Z:\\*.*"});
    // The line shows the value of the bytes as unpacked.
    EXPECT_EQ(r.out, header("Z:\\") + line_of(c.entry) + count_line(1));
    EXPECT_EQ(r.err, banner + c.err);
    EXPECT_EQ(r.status, 1) << "a damaged file is listed, as one that fails to read";
  }
}

// Deflate64 entries as 7-Zip writes them: matches from up to 64 KiB back,
// which Deflate cannot reach, text, and a long run; then damaged, at the
// first block's header and inside the stream.
TEST_F(Zip, Deflate64From7ZipReadsAsUnzipReadsIt) {
  const std::string far = pattern_bytes("far", 40000);
  std::vector<zip_fixture_entry> entries = {
      {"FAR.BIN", far + pattern_bytes("near", 20000) + far.substr(0, 9000) + far},
      {"TEXT.TXT", text_bytes(200000)},
      {"RUN.DAT", std::string(70000, 'r')},
  };
  std::string archive;
  if (!zip_by_7zip(entries, "Deflate64", &archive))
    GTEST_SKIP() << "7-Zip (7zz or 7z) is not installed: apt-get install 7zip";
  for (size_t at = archive.find("PK\1\2"); at != std::string::npos; at = archive.find("PK\1\2", at + 4))
    EXPECT_EQ(archive[at + 10], 9) << "each entry Deflate64";
  confirm_by_unzip(put("D64.ZIP", archive), entries);
  run_result r = run_tarnix(root, {"-m", "Z:=D64.ZIP", "Z:\\*.*"});
  std::sort(entries.begin(), entries.end(),
            [](const zip_fixture_entry &a, const zip_fixture_entry &b) { return a.name < b.name; });
  std::string expected;
  for (const zip_fixture_entry &e : entries) expected += line_of(e);
  EXPECT_EQ(r.out, header("Z:\\") + expected + count_line(3));
  EXPECT_EQ(r.err, banner);

  const zip_fixture_entry bad{"BAD.BIN", entries[0].bytes};
  ASSERT_TRUE(zip_by_7zip({bad}, "Deflate64", &archive));
  const size_t data_at = 30 + bad.name.size() + static_cast<unsigned char>(archive[28]);
  for (const size_t at : {data_at, data_at + 3000}) {
    SCOPED_TRACE(at - data_at);
    std::string damaged = archive;
    damaged[at] = at == data_at ? 0x07 : static_cast<char>(damaged[at] ^ 0x5A);  // 0x07: block type 3
    put("BAD.ZIP", damaged);
    r = run_tarnix(root, {"-m", "Z:=BAD.ZIP", "Z:\\*.*"});
    EXPECT_EQ(r.err.substr(0, r.err.find("BAD.BIN: ")),
              banner + "tarnix: error reading file Z:\\BAD.BIN\ntarnix: Z:\\");
    // A block type no stream has is damaged data; a byte changed inside a
    // block may still decode, to other bytes.
    if (at == data_at) {
      EXPECT_EQ(r.err.substr(r.err.find("BAD.BIN: ")), "BAD.BIN: damaged Deflate64 data\n");
    }
    EXPECT_NE(r.out.find("BAD      BIN    109000"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(printed_crc(bad.bytes)), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 1);
  }
}

TEST_F(Zip, TruncatedDataGivesTheBytesDelivered) {
  const std::string text = text_bytes(50000);
  // Shrink and Implode data run out of codes at the stated size; a Deflate
  // stream cut inside a block is damaged.
  const std::map<int, std::string> cut_reasons = {
      {0, "stored data ends before the file's stated size"},
      {1, "Shrink data ends before the file's stated size"},
      {6, "Implode data ends before the file's stated size"},
      {8, "damaged Deflate data"},
  };
  for (int method : {0, 1, 6, 8}) {
    SCOPED_TRACE(method);
    zip_fixture_entry entry{"CUT.TXT", text, method, 6};
    std::string archive = zip_build({entry});
    // Both headers say the data is half as long as it is.
    const size_t directory_at = archive.find(std::string("PK\1\2", 4));
    const auto half = static_cast<uint32_t>((directory_at - 30 - entry.name.size()) / 2);
    for (const size_t field : {size_t{18}, directory_at + 20})
      for (int i = 0; i < 4; ++i) archive[field + i] = static_cast<char>(half >> (8 * i));
    put("CUT.ZIP", archive);
    run_result r = run_tarnix(root, {"-m", "Z:=CUT.ZIP", "Z:\\*.*"});
    EXPECT_EQ(r.err, banner + "tarnix: error reading file Z:\\CUT.TXT\n" + "tarnix: Z:\\CUT.TXT: " +
                         cut_reasons.at(method) + "\n");
    EXPECT_NE(r.out.find("CUT      TXT     50000"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(printed_crc(text)), std::string::npos) << r.out;
  }
}

TEST_F(Zip, MethodsNotReadAndEncryptedEntries) {
  zip_fixture_entry reduced{"REDUCED.TXT", "abc", 0};
  zip_fixture_entry encrypted{"SECRET.TXT", "abc", 0, 1};
  zip_fixture_entry plain{"PLAIN.TXT", "abc", 0};
  std::string archive = zip_build({reduced, encrypted, plain});
  // The method field of the first entry's two headers: Reduce, factor 2.
  for (size_t at = archive.find("PK\3\4"); at != std::string::npos; at = std::string::npos)
    archive[at + 8] = 3;
  archive[archive.find(std::string("PK\1\2", 4)) + 10] = 3;
  put("ODD.ZIP", archive);
  run_result r = run_tarnix(root, {"-m", "Z:=ODD.ZIP", "Z:\\*.*"});
  EXPECT_EQ(r.out, header("Z:\\") + line_of(plain) + count_line(1));
  EXPECT_EQ(r.err, banner + "tarnix: error opening file Z:\\REDUCED.TXT\n"
                            "tarnix: Z:\\REDUCED.TXT: compression method 3 not supported\n"
                            "tarnix: error opening file Z:\\SECRET.TXT\n"
                            "tarnix: Z:\\SECRET.TXT: encrypted\n");
}

TEST_F(Zip, ArchivesAfterAProgramAndRefusedOnes) {
  const std::vector<zip_fixture_entry> entries = {{"A.TXT", "abc", 0}, {"B.TXT", text_bytes(9000), 6, 4}};
  const std::string plain = zip_build(entries);
  put("SFX.EXE", "MZ" + std::string(3000, '\x90') + plain);
  run_result r = run_tarnix(root, {"-m", "Z:=SFX.EXE", "Z:\\*.*"});
  EXPECT_EQ(r.out, header("Z:\\") + line_of(entries[0]) + line_of(entries[1]) + count_line(2));

  // Refusals as the user sees them; the reader's every refusal is in
  // src/dos/formats/zip_archive_test.cc. An archive begun by a local
  // header is one, though cut short before its end record.
  std::string spanned = plain;
  spanned[spanned.size() - 22 + 4] = 1;  // this disk's number
  put("SPAN.ZIP", spanned);
  put("CUT.ZIP", plain.substr(0, plain.size() / 2));
  put("CUT.EXE", "MZ" + std::string(3000, '\x90') + plain.substr(0, plain.size() / 2));
  const struct {
    const char *name, *reason;
  } cases[] = {
      {"SPAN.ZIP", "spanned or split archive"},
      {"CUT.ZIP", "damaged archive (no end of central directory record)"},
      {"CUT.EXE", "not a FAT volume"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string mount = std::string("Z:=") + c.name;
    r = run_tarnix(root, {"-m", mount, "Z:\\*.*"});
    const run_result expected = unmounted_run(mount, c.reason, {"Z:\\*.*"});
    EXPECT_EQ(r.out, expected.out);
    EXPECT_EQ(r.err, banner + expected.err);
    EXPECT_EQ(r.status, expected.status);
  }
}

// ZIP64 records as unzip reads them: the end record's fields all in the
// ZIP64 end record, which may carry an extensible data sector of any size
// before its locator.
TEST_F(Zip, Zip64EndRecordsReadAsUnzipReadsThem) {
  const std::vector<zip_fixture_entry> entries = {{"A.TXT", "abc", 0},
                                                  {"B.TXT", text_bytes(9000), 8}};
  zip_fixture_end plain, sector;
  plain.zip64 = sector.zip64 = true;
  // A block of ID 0x0099 with 300 bytes of its own.
  sector.zip64_sector = std::string("\x99\x00\x2C\x01", 4) + pattern_bytes("sector", 300);
  for (const zip_fixture_end &end : {plain, sector}) {
    SCOPED_TRACE(end.zip64_sector.size());
    const std::string path = put("Z64.ZIP", zip_build(entries, "", end));
    confirm_by_unzip(path, entries);
    run_result r = run_tarnix(root, {"-m", "Z:=Z64.ZIP", "Z:\\*.*"});
    EXPECT_EQ(r.out, header("Z:\\") + line_of(entries[0]) + line_of(entries[1]) + count_line(2));
    EXPECT_EQ(r.err, banner);
    EXPECT_EQ(r.status, 0);
  }
}

// A short stream of a long repeat: all its data is taken in while the
// read that fills a buffer still leaves a match's bytes to come, so the
// last bytes are given with no more data to take.
TEST_F(Zip, DeflatedBytesOwedAfterTheLastDataAreGiven) {
  std::vector<zip_fixture_entry> entries;
  for (size_t size = 49100; size < 49400; size += 7) {
    std::string bytes(size, 'a');
    for (size_t i = 0; i < size; ++i) bytes[i] = "abc"[i % 3];
    std::string name = "E";
    name += std::to_string(size) + ".DAT";
    entries.push_back({name, bytes, 8});
  }
  const std::string path = put("RUNS.ZIP", zip_build(entries));
  std::string expected;
  for (const zip_fixture_entry &e : entries) expected += line_of(e);
  run_result r = run_tarnix(root, {"-m", "Z:=RUNS.ZIP", "Z:\\*.*"});
  EXPECT_EQ(r.err, banner);
  EXPECT_EQ(r.out, header("Z:\\") + expected + count_line(static_cast<int>(entries.size())));
  EXPECT_EQ(r.status, 0);
}

// The short name made for a host name (for names made_name cannot work
// out): the first two characters given, the high half of the host name's
// check value in hex, ~1 and the extension given.
std::string made_for(const std::string &first_two, const std::string &host,
                     const std::string &ext = "") {
  char digits[8];
  snprintf(digits, sizeof digits, "%04X", crc32_bitwise(host) >> 16);
  return first_two + digits + "~1" + (ext.empty() ? "" : "." + ext);
}

std::vector<zip_fixture_entry> by_name(std::vector<zip_fixture_entry> entries) {
  std::sort(entries.begin(), entries.end(),
            [](const zip_fixture_entry &a, const zip_fixture_entry &b) { return a.name < b.name; });
  return entries;
}

// A NUL in a stored name stands for U+FFFD in its host name: the name is
// never cut short at it to take another's 8.3 name, and gets a made one.
TEST_F(Zip, NamesWithANulGetMadeNamesOfTheirOwn) {
  const std::string nul(1, '\0'), replaced = "\xEF\xBF\xBD";
  const std::vector<zip_fixture_entry> entries = {
      {"readme" + nul + ".exe", "evil"}, {"readme", "good"}, {"x.txt" + nul, "x0"},
      {"x.txt", "x1"},                   {"a" + nul + "b.txt", "ab"},
      {"d" + nul + "/in.txt", "in"},
  };
  put("NULS.ZIP", zip_build(entries));  // NUL is a device on Windows, whatever follows it
  const std::string directory = made_for("D_", "d" + replaced);
  const std::vector<zip_fixture_entry> top = by_name({
      {made_for("RE", "readme" + replaced + ".exe", "EXE"), "evil"},
      {"README", "good"},
      {made_for("X", "x.txt" + replaced, "TXT"), "x0"},
      {"X.TXT", "x1"},
      {made_for("A_", "a" + replaced + "b.txt", "TXT"), "ab"},
  });
  std::string expected = header("Z:\\");
  for (const zip_fixture_entry &e : top) expected += line_of(e);
  expected += header("Z:\\" + directory, false) + line_of({"IN.TXT", "in"});
  run_result r = run_tarnix(root, {"-m", "Z:=NULS.ZIP", "-s", "Z:\\*.*"});
  EXPECT_EQ(r.out, expected + count_line(6));
  EXPECT_EQ(r.err, banner);
}

// Entries whose names end in no name of their own are listed under a name
// made of the whole stored name, in the directory their path leads to; an
// entry that holds bytes is a file, whatever its name or attributes say.
TEST_F(Zip, EveryFileIsListedWhateverItsName) {
  zip_fixture_entry dos_directory{"DIRDATA", "data with the directory attribute"};
  dos_directory.external = 0x10;
  zip_fixture_entry empty_directory{"EMPTY", ""};
  empty_directory.external = 0x10;
  const std::vector<zip_fixture_entry> entries = {
      {"", "no name"},   {".", "dot"},        {"..", "dot dot"},     {"////", "slashes"},
      {"SUB/", "bytes"}, {"SUB/./", ""},      {"SUB/..", "up"},      dos_directory,
      empty_directory,   {"EMPTY2/", ""},
  };
  put("ODD.ZIP", zip_build(entries));
  const std::string f = "\xEF\xBF\xBD";  // U+FFFD
  const std::vector<zip_fixture_entry> top = by_name({
      {made_for("_", f), "no name"},
      {made_for("_", f + "."), "dot"},
      {made_for("_", f + ".."), "dot dot"},
      {made_for("__", f + f + f + f + f), "slashes"},
      {"DIRDATA", "data with the directory attribute"},
  });
  const std::vector<zip_fixture_entry> sub = by_name({
      {made_for("_S", f + "SUB" + f), "bytes"},
      {made_for("_S", f + "SUB" + f + ".."), "up"},
  });
  std::string expected = header("Z:\\");
  for (const zip_fixture_entry &e : top) expected += line_of(e);
  // Subdirectories by their DOS names.
  expected += header("Z:\\EMPTY", false) + header("Z:\\EMPTY2", false) + header("Z:\\SUB", false);
  for (const zip_fixture_entry &e : sub) expected += line_of(e);
  run_result r = run_tarnix(root, {"-m", "Z:=ODD.ZIP", "-s", "Z:\\*.*"});
  EXPECT_EQ(r.out, expected + count_line(7));
  EXPECT_EQ(r.err, banner);
}

// Of 40 entries stored under one name, with one that sorts before them
// after them (so that the names are sorted, and equals may move), the
// first in the archive keeps the name and the next take the tails in the
// archive's order.
TEST_F(Zip, EntriesOfOneNameKeepTheArchivesOrder) {
  std::vector<zip_fixture_entry> entries;
  for (int i = 0; i < 40; ++i) {
    entries.push_back({"dup.txt", "copy " + std::to_string(i)});
    entries.back().made_by = 0x031E;  // Unix: the name is the host's, not a DOS name given
  }
  entries.push_back({"a.txt", "a"});
  put("DUP.ZIP", zip_build(entries));
  std::string made = made_for("DU", "dup.txt", "TXT");
  std::string expected = header("Z:\\") + line_of({"DUP.TXT", "copy 0"});
  std::vector<std::string> args = {"-m", "Z:=DUP.ZIP", "Z:\\DUP.TXT"};
  for (int i = 1; i <= 3; ++i) {
    made[made.find('~') + 1] = static_cast<char>('0' + i);
    expected += header("Z:\\", false) + line_of({made, "copy " + std::to_string(i)});
    args.push_back("Z:\\" + made);
  }
  run_result r = run_tarnix(root, args);
  EXPECT_EQ(r.out, expected + count_line(4));
  EXPECT_EQ(r.err, banner);
}

// The central headers of an archive zip_build made, each whole.
std::vector<std::string> centrals_of(const std::string &archive) {
  std::vector<std::string> centrals;
  const auto u16 = [&](size_t at) {
    return static_cast<size_t>(static_cast<unsigned char>(archive[at])) |
           static_cast<size_t>(static_cast<unsigned char>(archive[at + 1])) << 8;
  };
  for (size_t at = archive.find(std::string("PK\1\2", 4)); at + 46 <= archive.size() &&
                                                           archive.compare(at, 4, "PK\1\2") == 0;) {
    const size_t whole = 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
    centrals.push_back(archive.substr(at, whole));
    at += whole;
  }
  return centrals;
}

void set32(std::string *bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<char>(value >> (8 * i));
}

// The local entries of archive, up to its central directory, with centrals
// as the directory and an end record after them.
std::string with_directory(const std::string &archive, const std::vector<std::string> &centrals) {
  const size_t directory_at = archive.find(std::string("PK\1\2", 4));
  std::string out = archive.substr(0, directory_at), directory;
  for (const std::string &central : centrals) directory += central;
  out += directory;
  std::string end = zip_build({});
  for (const size_t at : {size_t{8}, size_t{10}}) {
    end[at] = static_cast<char>(centrals.size());
    end[at + 1] = static_cast<char>(centrals.size() >> 8);
  }
  set32(&end, 12, static_cast<uint32_t>(directory.size()));
  set32(&end, 16, static_cast<uint32_t>(directory_at));
  return out + end;
}

// Entries whose bytes another entry's hold, as zip bombs make them, are
// refused as unzip refuses them, whatever their names: the first of them
// in the archive is read, once. Listed and checked alike.
TEST_F(Zip, EntriesThatOverlapAreRefused) {
  const std::string zeros(1000000, '\0');
  // One deflated stream named by 100 central headers, the first of them
  // F099.BIN.
  const std::string one = zip_build({{"F099.BIN", zeros, 8}});
  std::vector<std::string> named = centrals_of(one);
  for (int i = 0; i < 99; ++i) {
    std::string central = named[0];
    char name[9];
    snprintf(name, sizeof name, "F%03d.BIN", i);
    central.replace(46, 8, name);
    named.push_back(central);
  }
  // A stored entry whose data is a whole entry, B.TXT, that the directory
  // names too.
  const std::string inner = zip_build({{"B.TXT", "bee", 0}});
  const std::string outer =
      zip_build({{"A.TXT", inner.substr(0, inner.find(std::string("PK\1\2", 4))), 0}});
  std::string inside = centrals_of(inner)[0];
  set32(&inside, 42, 30 + 5);
  // A local header with 10 bytes of extra field more than the next entry
  // leaves room for.
  std::string long_header = zip_build({{"A.TXT", "abc", 0}, {"B.TXT", "bcd", 0}});
  long_header[28] = 10;
  // The last entry's compressed size running into the central directory:
  // B.TXT's central header, after A.TXT's, says 40.
  std::string into = zip_build({{"A.TXT", "abc", 0}, {"B.TXT", "bcd", 0}});
  set32(&into, into.find(std::string("PK\1\2", 4)) + 46 + 5 + 20, 40);
  struct overlap_case {
    const char *what;
    std::string archive;
    std::vector<zip_fixture_entry> listed;
    std::vector<std::string> refused;
    bool unzip_refuses = true;  // unzip -t calls it so too
  };
  std::vector<std::string> copies;
  for (int i = 0; i < 99; ++i) {
    char name[9];
    snprintf(name, sizeof name, "F%03d.BIN", i);
    copies.emplace_back(name);
  }
  const std::vector<overlap_case> cases = {
      {"one stream named 100 times", with_directory(one, named), {{"F099.BIN", zeros}}, copies},
      {"an entry inside another",
       with_directory(outer, {centrals_of(outer)[0], inside}),
       {{"A.TXT", inner.substr(0, inner.find(std::string("PK\1\2", 4)))}},
       {"B.TXT"}},
      {"a local header longer than its room", long_header, {{"B.TXT", "bcd"}}, {"A.TXT"}},
      // unzip reads a stored entry's data by its size, here the stated 3.
      {"data into the central directory", into, {{"A.TXT", "abc"}}, {"B.TXT"}, false},
  };
  const std::string reason = "overlapped components, possible zip bomb";
  for (const overlap_case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = put("BOMB.ZIP", c.archive);
    std::string said;
    run_shell("unzip -t " + shell_quoted(path), &said);
    EXPECT_EQ(said.find("overlapped components (possible zip bomb)") != std::string::npos,
              c.unzip_refuses)
        << said;
    std::string listed, refusals, failed;
    for (const zip_fixture_entry &e : c.listed) listed += line_of(e);
    for (const std::string &name : c.refused) {
      refusals += "tarnix: error opening file Z:\\" + name + "\n";
      refusals += "tarnix: Z:\\" + name + ": " + reason + "\n";
    }
    run_result r = run_tarnix(root, {"-m", "Z:=BOMB.ZIP", "Z:\\*.*"});
    EXPECT_EQ(r.out, header("Z:\\") + listed + count_line(static_cast<int>(c.listed.size())));
    EXPECT_EQ(r.err, banner + refusals);
    EXPECT_EQ(r.status, 1);
  }

  // Checked: the entry inside another fails, saying why.
  put("BOMB.ZIP", cases[1].archive);
  write_whole_file(root + "/BOMB.LST", header("Z:\\") + line_of(cases[1].listed[0]) +
                                           line_of({"B.TXT", "bee"}) + count_line(2));
  run_result r = run_tarnix(root, {"-m", "Z:=BOMB.ZIP", "-c", "BOMB.LST"});
  EXPECT_EQ(r.out, "Z:\\A.TXT: OK\nZ:\\B.TXT: FAILED open or read\n");
  EXPECT_EQ(r.err, banner + "tarnix: Z:\\B.TXT: " + reason +
                       "\ntarnix: WARNING: 1 listed file(s) could not be read\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(Zip, DrivesReadFromFilesOnOtherDrives) {
  const zip_fixture_entry inner{"HELLO.TXT", "hello\n", 6, 6};
  const std::string inner_zip = zip_build({inner});
  // The inner archive, deflated, inside a directory of the outer one.
  put("OUTER.ZIP", zip_build({{"GAMES/KEEN1.ZIP", inner_zip, 8}}));
  run_result r = run_tarnix(root, {"-m", "D:=OUTER.ZIP", "-m", "Z:=D:\\GAMES\\KEEN1.ZIP", "Z:\\*.*"});
  EXPECT_EQ(r.out, header("Z:\\") + line_of(inner) + count_line(1));
  EXPECT_EQ(r.err, banner);

  // Z: from a file that cannot be read, D: given before or after it.
  struct refusal_case {
    const char *zip;  // Z:'s value
    std::vector<std::string> before, after;
    std::string reason;
  };
  std::vector<refusal_case> cases = {
      // On Windows a drive letter -m did not give is the system's, and
      // its paths the system's own.
      {"Z:\\A.ZIP", {}, {},
       testing_windows() ? "No such file or directory" : "drive Z: cannot be read from itself"},
      {"D:\\A.ZIP", {}, {"-m", "D:=OUTER.ZIP"},
       testing_windows() ? "No such file or directory" : "drive D: not given before"},
      {"D:\\NONE.ZIP", {"-m", "D:=OUTER.ZIP"}, {}, "file not found"},
      {"D:\\GAMES", {"-m", "D:=OUTER.ZIP"}, {}, "not a regular file"},
  };
  if (!testing_windows()) {  // wine shows no FIFO
    ASSERT_EQ(run_shell("mkfifo " + shell_quoted(root + "/fifo")), 0);
    cases.push_back({"H:\\FIFO", {"-m", "H:=" + root}, {}, "not a regular file"});
  }
  for (const refusal_case &c : cases) {
    SCOPED_TRACE(c.zip);
    const std::string mount = std::string("Z:=") + c.zip;
    std::vector<std::string> args = c.before;
    args.insert(args.end(), {"-m", mount});
    args.insert(args.end(), c.after.begin(), c.after.end());
    args.push_back("Z:\\*.*");
    r = run_tarnix(root, args);
    const run_result expected = unmounted_run(mount, c.reason, {"Z:\\*.*"});
    EXPECT_EQ(r.out, expected.out);
    EXPECT_EQ(r.err, banner + expected.err);
    EXPECT_EQ(r.status, expected.status);
  }

  // Eight archives deep is the most: each holds the one before, stored.
  std::string nested = zip_build({inner});
  for (int i = 0; i < 9; ++i) nested = zip_build({{"N.ZIP", nested, 0}});
  put("DEEP.ZIP", nested);
  std::vector<std::string> args = {"-m", "A:=DEEP.ZIP"};
  for (char letter = 'B'; letter <= 'J'; ++letter)
    args.insert(args.end(), {"-m", std::string(1, letter) + ":=" + std::string(1, letter - 1) + ":\\N.ZIP"});
  args.push_back("I:\\*.*");
  r = run_tarnix(root, args);
  EXPECT_EQ(r.err, banner + "tarnix: -m J:=I:\\N.ZIP: drive I: read through too many files\n");
  const std::string deepest = r.out;  // I: is listed still
  EXPECT_EQ(r.status, 1);
  args.erase(args.end() - 3, args.end() - 1);
  r = run_tarnix(root, args);
  EXPECT_EQ(r.err, banner);
  EXPECT_NE(r.out.find("N        ZIP"), std::string::npos) << r.out;
  EXPECT_EQ(deepest, r.out);
  EXPECT_EQ(r.status, 0);
}

// Archives of 130 MiB packed into one small archive, each given to drives
// of their own, under an address-space limit of 200 MiB: a file that
// several drives read is held once for them all, and of two files only
// one fits the memory all sources may hold together, the other is read
// in order. Held each whole, they took 130 MiB a drive and died for want
// of memory.
TEST_F(Zip, DrivesReadFromLargeFilesHoldWithinOneBudget) {
  SKIP_UNDER_WINE("the limits of the process");
#ifdef TARNIX_ADDRESS_SANITIZER
  GTEST_SKIP() << "an address-space limit cannot hold a sanitizer's shadow memory";
#else
  const zip_fixture_entry zeros{"ZEROS.BIN", std::string(size_t{130} << 20, '\0')};
  zip_fixture_entry big{"BIG1.ZIP", zip_build({zeros}), 8};
  big.packed = zip_deflate(big.bytes);
  zip_fixture_entry other = big;
  other.name = "BIG2.ZIP";
  put("HELD.ZIP", zip_build({big, other}));
  const std::string line = line_of(zeros);
  for (const char *second : {"BIG1.ZIP", "BIG2.ZIP"}) {
    SCOPED_TRACE(second);
    const std::vector<std::string> args = {
        "-c", "ulimit -v 204800 && exec \"$0\" \"$@\"", tarnix_binary(),
        "-m", "A:=HELD.ZIP", "-m", "B:=A:\\BIG1.ZIP", "-m", std::string("C:=A:\\") + second,
        "-m", "D:=A:\\BIG1.ZIP", "B:\\*.*", "C:\\*.*", "D:\\*.*"};
    const run_result r = run_program("/bin/sh", root, args, {"TZ=UTC0"});
    EXPECT_EQ(r.err, banner);
    EXPECT_EQ(r.out, header("B:\\") + line + header("C:\\", false) + line +
                         header("D:\\", false) + line + count_line(3));
    EXPECT_EQ(r.status, 0);
  }
#endif
}

}  // namespace
