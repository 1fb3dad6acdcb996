/*
 * Runs the CUE sheet functions over tables of literal texts and compares their results and
 * messages with the expected ones. A sheet that parses fills a cue_data_track with a file name, a
 * sector size and a byte offset; a refused one leaves its reason in the why buffer. The other
 * tests cover the yes-or-no questions asked of a text, including one over the size limit. Each
 * loop traces its row's text, so a failure shows which sheet caused it, and the tests share no
 * state.
 */
#include "dos/formats/cue_sheet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct parsed_case {
  const char *sheet;
  std::string file;
  unsigned sector_size;
  // In bytes, not frames: INDEX 01 at 01:02:03 is 62 seconds of 75 frames plus 3, so 4653 frames,
  // and at 2352 bytes each the track starts at 10943856.
  uint64_t start;
};

TEST(CueSheet, FindsTheFirstDataTrack) {
  const parsed_case cases[] = {
      {"FILE \"DISC.BIN\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n", "DISC.BIN",
       2352, 0},
      // Audio first; the data track's INDEX 01 in frames of its own sectors.
      {"FILE \"X.BIN\" BINARY\r\nTRACK 01 AUDIO\r\nINDEX 01 00:00:00\r\n"
       "TRACK 02 MODE2/2352\r\nINDEX 00 01:00:00\r\nINDEX 01 01:02:03\r\n",
       "X.BIN", 2352, (62 * 75 + 3) * 2352ull},
      // A path of the machine it was written on: its last component.
      {"REM x\nFILE \"C:\\RIPS\\A B.BIN\" BINARY\nTRACK 1 MODE2/2336\nINDEX 1 0:0:0\n",
       "A B.BIN", 2336, 0},
      {"\xEF\xBB\xBF" "file /x/y.iso binary\ntrack 01 mode1/2048\nindex 01 00:00:10\n", "y.iso",
       2048, uint64_t{10} * 2048},
      // A later data track never replaces the first.
      {"FILE A.BIN BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n"
       "FILE B.BIN BINARY\nTRACK 02 MODE1/2352\nINDEX 01 00:00:00\n",
       "A.BIN", 2048, 0},
  };
  for (const parsed_case &c : cases) {
    SCOPED_TRACE(c.sheet);
    // Made anew for each row, so a field the parser leaves unset cannot pass on the value of the
    // row before.
    cue_data_track track{};
    char why[96] = "";
    const std::string text = c.sheet;
    // A failed ASSERT leaves the whole test, so the fields below are compared only after a
    // successful parse, and the remaining rows are not run.
    ASSERT_TRUE(cue_sheet_looks_like(text.data(), text.size()));
    ASSERT_EQ(cue_sheet_parse(text.data(), text.size(), &track, why, sizeof why), 0) << why;
    EXPECT_EQ(track.file, c.file);
    EXPECT_EQ(track.sector_size, c.sector_size);
    EXPECT_EQ(track.start, c.start);
  }
}

struct refused_case {
  // A std::string because two rows are built at run time, from the line and sheet limits.
  std::string sheet;
  const char *why;
};

TEST(CueSheet, RefusesOddSheetsSayingWhere) {
  const refused_case cases[] = {
      {"FILE A.BIN BINARY\nTRACK 01 MODE1/2352\nBOGUS\n", "CUE sheet line 3: unknown command \"BOGUS\""},
      {"FILE \"A.BIN BINARY\n", "CUE sheet line 1: a quote left open"},
      {"\"FILE\" A.BIN BINARY\n", "CUE sheet line 1: unknown command \"FILE\""},
      {"TRACK 01 MODE1/2352\n", "CUE sheet line 1: TRACK before any FILE"},
      {"FILE A.BIN BINARY\nTRACK 100 MODE1/2352\n",
       "CUE sheet line 2: TRACK takes a number from 1 to 99 and a mode"},
      {"FILE A.BIN BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:60:00\n",
       "CUE sheet line 3: INDEX takes a number and mm:ss:ff"},
      {"FILE A.BIN BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:75\n",
       "CUE sheet line 3: INDEX takes a number and mm:ss:ff"},
      {"FILE A.BIN BINARY\nTRACK 01 MODE1/2352\nTRACK 02 AUDIO\n",
       "CUE sheet line 3: the data track has no INDEX 01"},
      {"FILE A.BIN BINARY\nTRACK 01 MODE1/2352\n", "CUE sheet: the data track has no INDEX 01"},
      {"FILE A.WAV WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "CUE sheet: no data track"},
      {"FILE A.WAV WAVE\nTRACK 01 MODE1/2352\n",
       "CUE sheet line 2: a data track in a file that is not BINARY"},
      {"FILE \"..\" BINARY\n", "CUE sheet line 1: FILE names no file"},
      {"FILE \"C:\\\" BINARY\n", "CUE sheet line 1: FILE names no file"},
      {"FILE A.BIN\n", "CUE sheet line 1: FILE takes a name and a type"},
      {"FILE A.BIN BINARY\nTRACK 01 MODE3/2352\n", "CUE sheet line 2: unknown track mode"},
      {"FILE A.BIN BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nREM \x01\n",
       "CUE sheet line 4 holds a control byte"},
      {"REM " + std::string(1100, 'x') + "\n", "CUE sheet line 1 is too long"},
      {std::string(cue_sheet_max + 1, ' '), "CUE sheet of more than 65536 bytes"},
  };
  for (const refused_case &c : cases) {
    // Cut to 60 bytes because the longest row is over 65536.
    SCOPED_TRACE(c.sheet.substr(0, 60));
    cue_data_track track{};
    char why[96] = "";
    EXPECT_NE(cue_sheet_parse(c.sheet.data(), c.sheet.size(), &track, why, sizeof why), 0);
    EXPECT_STREQ(why, c.why);
  }
}

// Of a text too long to be read, its first part tells whether it is a
// sheet all the same: every line that ends there one a sheet may hold,
// the last one cut short passed over.
TEST(CueSheet, ATextTooLongIsASheetWhenItsFirstLinesAre) {
  const std::string sheet = "FILE A.BIN BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n";
  // The remark lines added to padded hold 1004 characters, below the length at which a line is
  // refused; the row with 1104 is over it. Remarks has no FILE or TRACK and is still expected to
  // count as a sheet.
  std::string padded = sheet, remarks = "\xEF\xBB\xBF";
  while (padded.size() < cue_sheet_max) padded += "REM " + std::string(1000, 'x') + "\n";
  while (remarks.size() <= cue_sheet_max) remarks += "REM a remark\r\n";
  const std::pair<std::string, bool> cases[] = {
      {padded, true},
      {padded.substr(0, cue_sheet_max), true},
      {remarks, true},
      {"REM a batch file\r\n@ECHO OFF\r\n" + padded, false},
      {"REM " + std::string(1100, 'x') + "\n" + padded, false},
      {"TITLE x" + std::string(cue_sheet_max, ' '), false},  // no whole line
      {"MZ" + padded, false},
  };
  for (const auto &[text, sheet_all_the_same] : cases) {
    SCOPED_TRACE(text.substr(0, 30));
    char why[96] = "";
    EXPECT_EQ(cue_sheet_too_long(text.data(), text.size(), why, sizeof why) != 0,
              sheet_all_the_same);
    // A zero answer must leave why untouched, still the empty string set above.
    EXPECT_STREQ(why, sheet_all_the_same ? "CUE sheet of more than 65536 bytes" : "");
  }
}

TEST(CueSheet, OnlyTextBeginningWithACommandLooksLikeOne) {
  // The row with an explicit length of 7 keeps its NUL byte, which is what makes it fail; built
  // from the bare literal it would end at "FILE a".
  const std::pair<std::string, bool> cases[] = {
      {"  \r\n\tREM x\n", true},   {"FILE", true},  {"CATALOG 1\n", true},
      {"FILEX a b\n", false},      {"", false},     {"MZ\x90\0", false},
      {std::string("FILE a\0", 7), false},          {"\x7F" "ELF", false},
  };
  for (const auto &[text, looks] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(cue_sheet_looks_like(text.data(), text.size()), looks);
  }
}

// A text that only begins as a sheet does, a batch file or a note, names
// no track, and is no damaged sheet.
TEST(CueSheet, ASheetNamesATrackOfAFile) {
  // Only a FILE followed by a well-formed TRACK is needed: the second row counts despite its audio
  // track and the unknown FOO after it, and none of the true rows has an INDEX.
  const std::pair<std::string, bool> cases[] = {
      {"FILE \"A.BIN\" BINARY\r\n  TRACK 01 MODE1/2352\r\n", true},
      {"rem x\nfile a.bin binary\n\ttrack 1 audio\nFOO\n", true},
      {"\xEF\xBB\xBF" "FILE A.BIN BINARY\nTRACK 01 MODE1/2048\n", true},
      {"REM hello\r\n@ECHO OFF\r\necho hi\r\n", false},
      {"TITLE \"Notes\"\r\nTRACK 01 is the best\r\n", false},
      {"FILE \"A.BIN\" BINARY\r\nINDEX 01 00:00:00\r\n", false},
      {"FILEX a\nTRACKS\n", false},
  };
  for (const auto &[text, names] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(cue_sheet_names_a_track(text.data(), text.size()), names);
  }
}

}  // namespace
