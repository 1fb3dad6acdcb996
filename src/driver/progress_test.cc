// The progress line over a clock the test sets and a terminal of one row:
// what the line says, when it is drawn, and that it is gone whenever
// something else is written.
#include "driver/progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

int64_t fake_now;
int clock_reads;
std::string written;

int64_t fake_clock() {
  ++clock_reads;
  return fake_now;
}

void fake_write(const char *text, size_t length) { written.append(text, length); }

constexpr progress_host fake_host = {.now_ms = fake_clock, .write = fake_write};
constexpr progress_timing timing = {.delay_ms = 1000, .interval_ms = 250};

// What a terminal shows after the bytes written: one row, '\r' back to its
// start, blanks at its end not shown.
std::string screen(const std::string &bytes) {
  std::string row;
  size_t cursor = 0;
  for (char c : bytes) {
    if (c == '\r') {
      cursor = 0;
      continue;
    }
    if (cursor == row.size()) row += c;
    else row[cursor] = c;
    ++cursor;
  }
  return row.substr(0, row.find_last_not_of(' ') + 1);
}

class Progress : public testing::Test {
 protected:
  void SetUp() override {
    fake_now = 50000;
    clock_reads = 0;
    written.clear();
  }
  progress_meter meter{};
};

std::string format(const progress_meter &meter, int64_t now) {
  char out[progress_columns + 1];
  size_t length = 0;
  progress_format(meter, now, out, &length);
  EXPECT_EQ(length, std::string(out).size());
  EXPECT_LE(length, static_cast<size_t>(progress_columns));
  return out;
}

TEST_F(Progress, LineSaysTheCountsTheRateAndWhere) {
  const std::string long_path = "C:\\" + std::string(60, 'A') + "\\" + std::string(40, 'B');
  // A two-byte character (U+00E9) where the cut falls: kept whole when
  // the cut is at its first byte, left out when at its second.
  const std::string accented = "C:\\" + std::string(40, 'A') + "\\\xC3\xA9";
  const struct {
    const char *what;
    bool checking;
    int64_t line, total, files, bytes, elapsed;
    std::string directory, expected;
  } cases[] = {
      {"a listing", false, 0, 0, 1, 2500000, 1000, "C:\\GAMES",
       "1 file, 2.5 MB, 2.5 MB/s, C:\\GAMES"},
      {"before any header", false, 0, 0, 0, 0, 1000, "", "0 files, 0.0 MB, 0.0 MB/s"},
      {"no time yet", false, 0, 0, 2, 5000000, 0, "A:\\", "2 files, 5.0 MB, 0.0 MB/s, A:\\"},
      {"large", false, 0, 0, 123456, 1234567890123, 60000, "D:\\",
       "123456 files, 1234567.8 MB, 20576.1 MB/s, D:\\"},
      {"a control character", false, 0, 0, 1, 0, 1000, "C:\\A\tB", "1 file, 0.0 MB, 0.0 MB/s, C:\\A?B"},
      {"a long directory", false, 0, 0, 7, 700000, 1000, long_path,
       "7 files, 0.7 MB, 0.7 MB/s, ..." + long_path.substr(long_path.size() - 49)},
      {"a character after the cut", false, 0, 0, 7, 700000, 1000, accented + std::string(47, 'C'),
       "7 files, 0.7 MB, 0.7 MB/s, ...\xC3\xA9" + std::string(47, 'C')},
      {"a character across the cut", false, 0, 0, 7, 700000, 1000, accented + std::string(48, 'C'),
       "7 files, 0.7 MB, 0.7 MB/s, ..." + std::string(48, 'C')},
      {"a code page's bytes at the cut", false, 0, 0, 7, 700000, 1000,
       "C:\\" + std::string(100, '\x90'), "7 files, 0.7 MB, 0.7 MB/s, ..." + std::string(46, '\x90')},
      {"a check of a counted listing", true, 12, 40, 3, 300000, 2000, "C:\\GAMES",
       "line 12 of 40, 3 files, 0.3 MB, 0.1 MB/s"},
      {"a check of standard input", true, 12, 0, 3, 300000, 2000, "",
       "line 12, 3 files, 0.3 MB, 0.1 MB/s"},
      {"a listing longer than counted", true, 41, 40, 3, 300000, 2000, "",
       "line 41, 3 files, 0.3 MB, 0.1 MB/s"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    progress_start(&meter, fake_host, timing, true, false);
    if (c.checking) progress_listing(&meter, c.total);
    progress_line(&meter, c.line);
    progress_directory(&meter, c.directory.c_str());
    for (int64_t i = 0; i < c.files; ++i) progress_file(&meter, i == 0 ? c.bytes : 0);
    EXPECT_EQ(format(meter, fake_now + c.elapsed), c.expected);
  }
  // A directory longer than the meter keeps, cut to the last column.
  progress_start(&meter, fake_host, timing, true, false);
  const std::string deep = "C:\\" + std::string(4000, 'D') + "\\END";
  progress_directory(&meter, deep.c_str());
  const std::string line = format(meter, fake_now);
  EXPECT_EQ(line.size(), static_cast<size_t>(progress_columns));
  EXPECT_EQ(line.substr(0, 30), "0 files, 0.0 MB, 0.0 MB/s, ...");
  EXPECT_EQ(line.substr(line.size() - 4), "\\END");
}

// Nothing for the first second, then at most once every interval, and only
// when the line says something new; a shorter line blanks the longer
// one's end.
TEST_F(Progress, DrawnAfterTheDelayAtMostOnceAnInterval) {
  progress_start(&meter, fake_host, timing, true, false);
  progress_directory(&meter, "C:\\LONG\\DIRECTORY");
  fake_now += 999;
  progress_update(&meter);
  EXPECT_EQ(written, "");
  fake_now += 1;
  progress_update(&meter);
  EXPECT_EQ(written, "\r0 files, 0.0 MB, 0.0 MB/s, C:\\LONG\\DIRECTORY");
  written.clear();
  // Due, but saying the same.
  fake_now += 250;
  progress_update(&meter);
  EXPECT_EQ(written, "");
  progress_file(&meter, 1000000);
  fake_now += 249;
  progress_update(&meter);
  EXPECT_EQ(written, "");
  fake_now += 1;
  progress_directory(&meter, "C:\\");
  progress_update(&meter);
  EXPECT_EQ(written, "\r1 file, 1.0 MB, 0.6 MB/s, C:\\" + std::string(15, ' '));
  EXPECT_EQ(screen(written), "1 file, 1.0 MB, 0.6 MB/s, C:\\");
  written.clear();
  progress_end(&meter);
  EXPECT_EQ(written, "\r" + std::string(29, ' ') + "\r");
  written.clear();
  fake_now += 10000;
  progress_file(&meter, 1);
  progress_update(&meter);
  progress_clear(&meter);
  EXPECT_EQ(written, "");
}

// A message finds the row empty and the cursor at its start; the line is
// back at the next update, due or not. A line of standard output clears
// it only when standard output is the terminal.
TEST_F(Progress, ClearedForMessagesAndOutput) {
  for (const bool output_is_terminal : {false, true}) {
    SCOPED_TRACE(output_is_terminal);
    written.clear();
    progress_start(&meter, fake_host, timing, true, output_is_terminal);
    progress_clear(&meter);  // nothing there yet
    progress_before_output(&meter);
    EXPECT_EQ(written, "");
    fake_now += 1000;
    progress_update(&meter);
    const std::string line = "0 files, 0.0 MB, 0.0 MB/s";
    EXPECT_EQ(screen(written), line);
    progress_clear(&meter);
    EXPECT_EQ(screen(written), "");
    EXPECT_EQ(written.back(), '\r');
    progress_clear(&meter);  // once is enough
    const size_t cleared = written.size();
    fake_now += 1;
    progress_update(&meter);
    EXPECT_EQ(screen(written), line);
    progress_before_output(&meter);
    EXPECT_EQ(screen(written), output_is_terminal ? "" : line);
    fake_now += 1;
    progress_update(&meter);
    EXPECT_EQ(screen(written), line);
    // Drawn again; then, for a line of standard output on the terminal,
    // blanked and drawn once more.
    std::string expected = "\r" + line;
    if (output_is_terminal) expected.append("\r").append(line.size(), ' ').append("\r\r") += line;
    EXPECT_EQ(written.substr(cleared), expected);
    progress_end(&meter);
    EXPECT_EQ(screen(written), "");
  }
}

// Off, the meter never reads the clock nor writes, whatever it is told;
// on, an update reads the clock once.
TEST_F(Progress, OffCostsNothing) {
  progress_start(&meter, fake_host, timing, false, true);
  for (int i = 0; i < 100; ++i) {
    fake_now += 1000;
    progress_directory(&meter, "C:\\");
    progress_file(&meter, 4096);
    progress_update(&meter);
    progress_clear(&meter);
    progress_before_output(&meter);
  }
  progress_end(&meter);
  EXPECT_EQ(clock_reads, 0);
  EXPECT_EQ(written, "");

  progress_start(&meter, fake_host, timing, true, false);
  EXPECT_EQ(clock_reads, 1);
  for (int i = 0; i < 100; ++i) progress_update(&meter);
  EXPECT_EQ(clock_reads, 101);
}

}  // namespace
