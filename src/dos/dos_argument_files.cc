#include "dos/dos_argument_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "dos/dos.h"

namespace {

bool only_blanks(const char *text, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (text[i] != ' ' && text[i] != '\t') return false;
  return true;
}

// Reads the whole of the host file at path into *text, and one byte more
// for the last line's terminator, while it holds no more than budget
// bytes: 0, or non-zero with the reason in why.
int read_argument_file(const char *path, size_t budget, std::vector<char> *text, char *why,
                       size_t why_size) {
  FILE *file = dos_open_listing(path);
  if (file == nullptr) {
    snprintf(why, why_size, "%s", strerror(errno));
    return -1;
  }
  // Read in pieces rather than by the size the host tells, which a pipe
  // has none of and a file may outgrow while it is read; then kept in a
  // vector of its own size, so that many small files take little.
  constexpr size_t piece = size_t{64} << 10;
  std::vector<char> read;
  size_t length = 0;
  errno = 0;
  for (size_t got = piece; got == piece && length <= budget; length += got) {
    read.resize(length + piece);
    got = fread(read.data() + length, 1, piece, file);
  }
  const int error = ferror(file) ? (errno != 0 ? errno : EIO) : 0;
  fclose(file);
  if (error != 0) {
    snprintf(why, why_size, "%s", strerror(error));
    return -1;
  }
  if (length > budget) {
    snprintf(why, why_size, "too large: the @ files together may hold %zu MiB",
             dos_argument_text_max >> 20);
    return -1;
  }
  // The last read fell short of its piece: there is room after the text.
  read[length] = '\0';
  text->assign(read.data(), read.data() + length + 1);
  return 0;
}

// The arguments of the host file at path, appended to *arguments from its
// text, which is read into *text: 0, or non-zero with the reason in why.
int take_argument_file(const char *path, size_t budget, std::vector<char> *text,
                       std::vector<char *> *arguments, char *why, size_t why_size) {
  if (path[0] == '\0') {
    snprintf(why, why_size, "no file named");
    return -1;
  }
  if (read_argument_file(path, budget, text, why, why_size) != 0) return -1;
  return dos_argument_lines(text->data(), text->size() - 1, arguments, why, why_size);
}

}  // namespace

int dos_argument_lines(char *text, size_t size, std::vector<char *> *arguments, char *why,
                       size_t why_size) {
  // Either byte order's mark of UTF-16, whose ASCII characters each hold
  // a NUL byte: named for what it is.
  if (size >= 2 && (memcmp(text, "\xFF\xFE", 2) == 0 || memcmp(text, "\xFE\xFF", 2) == 0)) {
    snprintf(why, why_size, "UTF-16 text: arguments are read as UTF-8");
    return -1;
  }
  // An editor's mark of UTF-8 text, which would otherwise begin the first
  // argument.
  size_t at = size >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
  for (size_t line = 1; at < size; ++line) {
    char *start = text + at;
    const void *end = memchr(start, '\n', size - at);
    size_t length = end != nullptr ? static_cast<const char *>(end) - start : size - at;
    at += length + 1;
    if (memchr(start, '\0', length) != nullptr) {
      snprintf(why, why_size, "not a text file (a NUL byte in line %zu)", line);
      return -1;
    }
    if (length > 0 && start[length - 1] == '\r') --length;
    start[length] = '\0';
    if (start[0] == '#' || only_blanks(start, length)) continue;
    if (arguments->size() >= dos_argument_count_max) {
      snprintf(why, why_size, "too many arguments: at most %zu in all", dos_argument_count_max);
      return -1;
    }
    arguments->push_back(start);
  }
  return 0;
}

int dos_argument_files(int *argc, char ***argv, int *failed, char *why, size_t why_size) {
  int first = 1;
  while (first < *argc && (*argv)[first][0] != '@') ++first;
  if (first >= *argc) return 0;

  // Each file's text stays where it was read for the rest of the run: the
  // arguments point into it. A vector moved keeps its bytes in place.
  static std::vector<std::vector<char>> kept_texts;
  static std::vector<char *> kept_arguments;
  std::vector<std::vector<char>> texts;
  std::vector<char *> arguments((*argv), (*argv) + first);
  size_t budget = dos_argument_text_max;
  for (int i = first; i < *argc; ++i) {
    char *argument = (*argv)[i];
    if (argument[0] != '@') {
      arguments.push_back(argument);
      continue;
    }
    std::vector<char> text;
    if (take_argument_file(argument + 1, budget, &text, &arguments, why, why_size) != 0) {
      *failed = i;
      return -1;
    }
    budget -= text.size() - 1;
    texts.push_back(std::move(text));
  }
  arguments.push_back(nullptr);
  kept_texts = std::move(texts);
  kept_arguments = std::move(arguments);
  *argc = static_cast<int>(kept_arguments.size() - 1);
  *argv = kept_arguments.data();
  return 0;
}
