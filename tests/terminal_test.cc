// The progress line end to end, with standard error a pseudo-terminal:
// tarnix_faults with TARNIX_TEST_PROGRESS_MS=0 draws it at every update,
// so that a run of milliseconds over a real tree shows it. What the
// terminal holds at the end must be exactly the messages, the line gone,
// and standard output must be what a run without the line writes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

// Where a run's standard error goes.
enum error_to { error_to_terminal, error_to_file };

// Runs tarnix_faults in cwd with args, the line's timing set to 0 ms,
// standard error to a terminal or a file; standard output to stdout_path,
// or where standard error goes when that is empty; standard input from
// stdin_path. out holds what stdout_path got, err all standard error got.
run_result run_faults(const std::string &cwd, const std::vector<std::string> &args,
                      error_to where, const std::string &stdout_path,
                      const std::string &stdin_path = "/dev/null") {
  run_result result;
  int master = -1, error = -1;
  char capture[] = "/tmp/tarnix-terminal-XXXXXX";
  if (where == error_to_terminal) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return result;
    }
    error = open(ptsname(master), O_RDWR | O_NOCTTY);
    // Raw, so that the bytes come through as written (no LF to CR LF).
    termios mode;
    tcgetattr(error, &mode);
    cfmakeraw(&mode);
    tcsetattr(error, TCSANOW, &mode);
  } else {
    if (mkdtemp(capture) == nullptr) {
      ADD_FAILURE() << "mkdtemp";
      return result;
    }
    error = open((std::string(capture) + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, stdin_path.c_str(), O_RDONLY, 0);
  if (stdout_path.empty())
    posix_spawn_file_actions_adddup2(&actions, error, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, error, 2);
  if (master >= 0) posix_spawn_file_actions_addclose(&actions, master);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char *> argv = {const_cast<char *>(TARNIX_FAULTS_BINARY)};
  for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  char tz[] = "TZ=UTC0", timing[] = "TARNIX_TEST_PROGRESS_MS=0";
  char *envp[] = {tz, timing, nullptr};
  pid_t pid;
  const int spawned =
      posix_spawn(&pid, TARNIX_FAULTS_BINARY, &actions, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  close(error);
  if (spawned != 0) {
    ADD_FAILURE() << "posix_spawn";
    if (master >= 0) close(master);
    return result;
  }
  if (master >= 0) {
    // Read until the terminal's last writer is gone (EIO), 20 s at most.
    pollfd ready = {master, POLLIN, 0};
    char buffer[4096];
    for (;;) {
      if (poll(&ready, 1, 20000) <= 0) {
        ADD_FAILURE() << "tarnix did not finish";
        kill(pid, SIGKILL);
        break;
      }
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) break;
      result.err.append(buffer, got);
    }
    close(master);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (!stdout_path.empty()) result.out = read_whole_file(stdout_path);
  if (master < 0) {
    result.err = read_whole_file(std::string(capture) + "/err");
    temp_tree_remove(capture);
  }
  return result;
}

// What an 80-column terminal shows after bytes, row by row, each ending
// in '\n' (a terminal moves to the next row's start at '\n'), blanks at a
// row's end not shown; the row the cursor is on last, without its '\n'.
std::string screen(const std::string &bytes) {
  std::vector<std::string> rows(1);
  size_t column = 0;
  for (char c : bytes) {
    std::string &row = rows.back();
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      rows.emplace_back();
      column = 0;
    } else {
      if (column == row.size()) row += c;
      else row[column] = c;
      ++column;
    }
  }
  std::string shown;
  for (size_t i = 0; i < rows.size(); ++i) {
    const size_t end = rows[i].find_last_not_of(' ');
    shown += rows[i].substr(0, end == std::string::npos ? 0 : end + 1);
    if (i + 1 < rows.size()) shown += '\n';
  }
  return shown;
}

// Each drawing of the line in what the terminal got: the text after each
// '\r' that is neither a blanking nor a message.
std::vector<std::string> drawings(const std::string &bytes) {
  std::vector<std::string> found;
  for (size_t at = bytes.find('\r'); at != std::string::npos; at = bytes.find('\r', at + 1)) {
    const size_t end = bytes.find_first_of("\r\n", at + 1);
    const std::string text = bytes.substr(at + 1, end == std::string::npos ? end : end - at - 1);
    if (end != std::string::npos && bytes[end] == '\n') continue;
    if (text.find_first_not_of(' ') != std::string::npos)
      found.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
  }
  return found;
}

// The same with standard error a file.
run_result run_file(const std::string &cwd, const std::vector<std::string> &args,
                    const std::string &stdout_path, const std::string &stdin_path = "/dev/null") {
  return run_faults(cwd, args, error_to_file, stdout_path, stdin_path);
}

class Terminal : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    SKIP_UNDER_WINE("tarnix_faults and the pseudo-terminal are the host's");
    for (int i = 0; i < 5; ++i)
      write_file(root + "/GAMES/F" + std::to_string(i) + ".DAT", pattern_bytes("f", 1000 * i), when);
    write_file(root + "/GAMES/KEEN/K.EXE", pattern_bytes("k", 300000), when);
  }

  const time_t when = utc_time(1994, 3, 5, 14, 7);
};

// Every drawing of the line in err is one drawing matches, and the last
// one last does.
void expect_drawings(const std::string &err, const std::regex &drawing, const std::regex &last) {
  const std::vector<std::string> drawn = drawings(err);
  ASSERT_FALSE(drawn.empty()) << err;
  for (const std::string &text : drawn) {
    EXPECT_TRUE(std::regex_match(text, drawing)) << text;
    EXPECT_LE(text.size(), 79u);
  }
  EXPECT_TRUE(std::regex_match(drawn.back(), last)) << drawn.back();
}

const std::vector<std::vector<std::string>> drawing_options = {
    {}, {"--progress"}, {"--no-progress", "--progress"}};
const std::vector<std::vector<std::string>> quiet_options = {
    {"--no-progress"}, {"--progress", "--no-progress"}};

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string> &then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// A listing: the line is drawn, naming the directory being read, and is
// gone before each message and at the end; the listing and the messages
// are those of a run without it, which is what a run whose standard error
// is no terminal is, and what --no-progress gives on one. Forced, the
// line goes where standard error goes, terminal or not.
TEST_F(Terminal, ListingDrawsTheLineAndLeavesTheMessages) {
  // The listing written into the tree, so that a message names it.
  const std::string listing = root + "/GAMES/LISTING.TXT";
  const std::vector<std::string> args = {"-s", "GAMES\\*.*"};
  const run_result plain = run_file(root, args, listing);
  ASSERT_EQ(plain.status, 0);
  ASSERT_EQ(plain.err,
            banner + "tarnix: GAMES\\LISTING.TXT is the listing being written: not listed\n");
  const std::regex drawing(R"(\d files?, 0\.\d MB, \d+\.\d MB/s, GAMES(\\KEEN)?)");
  const std::regex last(R"(6 files, 0\.3 MB, \d+\.\d MB/s, GAMES\\KEEN)");
  for (const auto &options : drawing_options) {
    SCOPED_TRACE(testing::PrintToString(options));
    const run_result r = run_faults(root, joined(options, args), error_to_terminal, listing);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(screen(r.err), plain.err);
    expect_drawings(r.err, drawing, last);
  }
  for (const auto &options : quiet_options) {
    SCOPED_TRACE(testing::PrintToString(options));
    const run_result r = run_faults(root, joined(options, args), error_to_terminal, listing);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(r.err, plain.err);
  }
  const run_result forced = run_file(root, joined({"--progress"}, args), listing);
  EXPECT_EQ(forced.out, plain.out);
  EXPECT_EQ(screen(forced.err), plain.err);
  expect_drawings(forced.err, drawing, last);

  // With the listing on the terminal too, the line is gone before each of
  // its lines.
  unlink(listing.c_str());
  const run_result both = run_faults(root, args, error_to_terminal, "");
  EXPECT_EQ(both.status, 0);
  EXPECT_EQ(screen(both.err), run_file(root, args, "").err);
  expect_drawings(both.err, drawing, last);
}

// A check: the line counts the listing's lines, of the total when the
// listing is a file it can read twice, and is gone before each message
// and at the end. With standard output on the same terminal it is gone
// before each result line too, and the terminal shows what the two
// streams together would hold.
TEST_F(Terminal, CheckCountsTheListingsLines) {
  const std::string listing = root + "/LIST.TXT";
  ASSERT_EQ(run_file(root, {"-s", "GAMES\\*.*"}, listing).status, 0);
  const std::string saved = read_whole_file(listing);
  const int lines = static_cast<int>(std::count(saved.begin(), saved.end(), '\n'));
  const std::string results = root + "/RESULTS";
  const std::vector<std::string> args = {"-c", "LIST.TXT"};
  const std::regex counted("line \\d+ of " + std::to_string(lines) +
                           R"(, \d files?, 0\.\d MB, \d+\.\d MB/s)");
  // Every file as listed: no message, and the line gone at the end.
  const run_result clean = run_faults(root, args, error_to_terminal, results);
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(screen(clean.err), banner);
  expect_drawings(clean.err, counted, std::regex("line " + std::to_string(lines) + " of .*"));

  // A listing read through a FIFO cannot be read twice: no total, and
  // every line checked all the same.
  const std::string fifo = root + "/FIFO";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] { write_whole_file(fifo, saved); });
  const run_result piped_fifo = run_faults(root, {"-c", "FIFO"}, error_to_terminal, results);
  // Should tarnix not have opened it, the writer is let go all the same.
  const int unblock = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  writer.join();
  close(unblock);
  EXPECT_EQ(piped_fifo.status, 0);
  EXPECT_EQ(piped_fifo.out, run_file(root, args, results).out);
  expect_drawings(piped_fifo.err, std::regex(R"(line \d+, \d files?, 0\.\d MB, \d+\.\d MB/s)"),
                  std::regex("line " + std::to_string(lines) + R"(, 6 files, 0\.3 MB, .*)"));

  // One file gone: a message, and a FAILED line among the OK ones.
  ASSERT_EQ(unlink((root + "/GAMES/F2.DAT").c_str()), 0);
  const run_result plain = run_file(root, args, results);
  ASSERT_EQ(plain.status, 1);
  ASSERT_NE(plain.err.find("F2.DAT: no such file or directory\n"), std::string::npos);

  const std::regex counted_last("line " + std::to_string(lines) + " of " + std::to_string(lines) +
                                R"(, 6 files, 0\.3 MB, \d+\.\d MB/s)");
  const run_result r = run_faults(root, args, error_to_terminal, results);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, plain.out);
  EXPECT_EQ(screen(r.err), plain.err);
  expect_drawings(r.err, counted, counted_last);

  // Read from standard input, the listing is read once: no total.
  const run_result piped = run_faults(root, {"-c", "-"}, error_to_terminal, results, listing);
  const run_result piped_plain = run_file(root, {"-c", "-"}, results, listing);
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.out, piped_plain.out);
  EXPECT_EQ(screen(piped.err), piped_plain.err);
  expect_drawings(piped.err, std::regex(R"(line \d+, \d files?, 0\.\d MB, \d+\.\d MB/s)"),
                  std::regex("line " + std::to_string(lines) + R"(, 6 files, 0\.3 MB, .*)"));

  const run_result both = run_faults(root, args, error_to_terminal, "");
  EXPECT_EQ(both.status, 1);
  EXPECT_EQ(screen(both.err), run_file(root, args, "").err);
  expect_drawings(both.err, counted, counted_last);
}

}  // namespace
