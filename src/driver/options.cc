/*
 * Finds arguments in option_table by exact name, scans ahead for --status, and prints the same
 * rows as help.
 */
#include "driver/options.h"

#include <cstring>

const option_row *option_find(const char *arg) {
  // Nameless rows are help text only; strcmp must not get their null.
  for (const option_row &row : option_table)
    if (row.name != nullptr && strcmp(arg, row.name) == 0) return &row;
  return nullptr;
}

bool options_ask_silence(int argc, char **argv) {
  for (int i = 1; i < argc && strcmp(argv[i], "--") != 0; ++i) {
    const option_row *option = option_find(argv[i]);
    if (option == nullptr || option->kind == option_usage) return false;
    if (option->flag == &check_options::status_only) return true;
    // In "-m --status -c x" this skips --status; a final -m simply ends the loop.
    if (option->kind == option_mount) ++i;  // its value, whatever it reads
  }
  return false;
}

int options_write_help(FILE *stream, const char *drives_note) {
  // One failed write makes the result non-zero, though later rows are still tried.
  int failed =
      fprintf(stream, "\nOptions, before the first file specification (-- ends them):\n") < 0;
  for (const option_row &row : option_table) {
    if (row.drives_note)
      failed |= fprintf(stream, "  %-18s%s (%s),\n", row.shown, row.help, drives_note) < 0;
    else
      failed |= fprintf(stream, "  %-18s%s\n", row.shown, row.help) < 0;
  }
  return failed;
}
