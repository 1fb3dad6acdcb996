#include "driver/options.h"

#include <cstring>

const option_row *option_find(const char *arg) {
  for (const option_row &row : option_table)
    if (row.name != nullptr && strcmp(arg, row.name) == 0) return &row;
  return nullptr;
}

int options_write_help(FILE *stream, const char *drives_note) {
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
