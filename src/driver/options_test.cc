#include "driver/options.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
