#include "driver/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Only an option's exact name finds it, and each that goes with -c names
// its own flag.
TEST(Options, FoundByTheirExactNames) {
  const struct {
    const char *arg;
    bool found;
    option_kind kind;
    bool check_options::*flag;
  } cases[] = {
      {"-m", true, option_mount, nullptr},
      {"-s", true, option_trees, nullptr},
      {"-c", true, option_check, nullptr},
      {"-h", true, option_usage, nullptr},
      {"--help", true, option_help, nullptr},
      {"--version", true, option_version, nullptr},
      {"--quiet", true, option_check_flag, &check_options::quiet},
      {"--status", true, option_check_flag, &check_options::status_only},
      {"--strict", true, option_check_flag, &check_options::strict},
      {"--ignore-missing", true, option_check_flag, &check_options::ignore_missing},
      {"--new", true, option_check_flag, &check_options::new_files},
      {"--progress", true, option_progress, nullptr},
      {"--no-progress", true, option_no_progress, nullptr},
      {"--no-progres", false, {}, nullptr},
      {"-M", false, {}, nullptr},
      {"-sc", false, {}, nullptr},
      {"--quiet=yes", false, {}, nullptr},
      {"--qui", false, {}, nullptr},
      {"--", false, {}, nullptr},
      // Put in its place before the options are read: never an option.
      {"@FILE", false, {}, nullptr},
      {"@", false, {}, nullptr},
      {"-", false, {}, nullptr},
      {"", false, {}, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.arg);
    const option_row *row = option_find(c.arg);
    ASSERT_EQ(row != nullptr, c.found);
    if (row == nullptr) continue;
    EXPECT_EQ(row->kind, c.kind);
    EXPECT_EQ(row->flag, c.flag);
  }
}

// --status is looked for where read_options reads options: up to "--"
// or the first argument that is none, -m's value never taken for one.
TEST(Options, SilenceAskedAmongTheOptionsOnly) {
  const struct {
    std::vector<std::string> args;
    bool silent;
  } cases[] = {
      {{"--status", "-c", "x"}, true},
      {{"-m", "A:=a.img", "--quiet", "--status", "-c", "x"}, true},
      {{"-c", "x", "--status"}, false},
      {{"--", "--status"}, false},
      {{"-m", "--status", "-c", "x"}, false},
      {{"-h", "--status"}, false},
      {{"--quiet"}, false},
      {{"-m"}, false},
  };
  for (const auto &c : cases) {
    std::vector<char *> argv = {const_cast<char *>("tarnix")};
    for (const std::string &arg : c.args) argv.push_back(const_cast<char *>(arg.c_str()));
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    EXPECT_EQ(options_ask_silence(static_cast<int>(argv.size()), argv.data()), c.silent);
  }
}

}  // namespace
