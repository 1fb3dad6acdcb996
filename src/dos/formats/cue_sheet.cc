// CUE sheets read line by line: a command word, then its arguments, a
// quoted argument being one word. Anything the sheet's commands do not
// allow is refused with its line, rather than guessed at.

#include "dos/formats/cue_sheet.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "ascii.h"

namespace {

// A line longer than this is no CUE sheet's.
constexpr size_t cue_line_max = 1024;
// Frames per second and seconds per minute of an INDEX's mm:ss:ff.
constexpr unsigned cue_frames_per_second = 75;

const char *const cue_commands[] = {"CATALOG", "CDTEXTFILE", "FILE",  "FLAGS",
                                    "INDEX",   "ISRC",       "PERFORMER", "POSTGAP",
                                    "PREGAP",  "REM",        "SONGWRITER", "TITLE",
                                    "TRACK"};

bool cue_is(std::string_view word, const char *command) {
  if (word.size() != strlen(command)) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (ascii_upper(word[i]) != command[i]) return false;
  return true;
}

bool cue_known(std::string_view word) {
  for (const char *command : cue_commands)
    if (cue_is(word, command)) return true;
  return false;
}

// Splits a line into words; false for a quote left open.
bool cue_words(std::string_view line, std::vector<std::string_view> *words) {
  words->clear();
  size_t at = 0;
  while (at < line.size()) {
    if (line[at] == ' ' || line[at] == '\t') {
      ++at;
      continue;
    }
    if (line[at] == '"') {
      const size_t close = line.find('"', at + 1);
      if (close == std::string_view::npos) return false;
      words->push_back(line.substr(at + 1, close - at - 1));
      at = close + 1;
      continue;
    }
    size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    words->push_back(line.substr(at, end - at));
    at = end;
  }
  return true;
}

// A number of at most digits decimal digits.
bool cue_number(std::string_view text, size_t digits, unsigned *value) {
  if (text.empty() || text.size() > digits) return false;
  *value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    *value = *value * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

// mm:ss:ff as frames.
bool cue_time(std::string_view text, uint64_t *frames) {
  unsigned minutes, seconds, frame;
  const size_t first = text.find(':'), second = text.find(':', first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos) return false;
  if (!cue_number(text.substr(0, first), 3, &minutes) ||
      !cue_number(text.substr(first + 1, second - first - 1), 2, &seconds) ||
      !cue_number(text.substr(second + 1), 2, &frame) || seconds >= 60 ||
      frame >= cue_frames_per_second)
    return false;
  *frames = (uint64_t{minutes} * 60 + seconds) * cue_frames_per_second + frame;
  return true;
}

// The sector size of a data track's mode, or 0 for audio and modes not read.
unsigned cue_mode_size(std::string_view mode) {
  if (cue_is(mode, "MODE1/2048")) return 2048;
  if (cue_is(mode, "MODE1/2352") || cue_is(mode, "MODE2/2352")) return 2352;
  if (cue_is(mode, "MODE2/2336")) return 2336;
  return 0;
}

// Modes a track may have that hold no sectors of ISO 9660 user data read
// here: passed over, as audio is.
bool cue_other_mode(std::string_view mode) {
  for (const char *other : {"AUDIO", "CDG", "MODE2/2048", "MODE2/2324", "CDI/2336", "CDI/2352"})
    if (cue_is(mode, other)) return true;
  return false;
}

std::string_view cue_skip_bom(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

}  // namespace

namespace {

// What a text's start tells: cue_text_binary when it holds a NUL, else
// cue_text_none when it holds no word, else whether its first word, in
// *word, ends before the text does (cue_text_word) or may go on past it
// (cue_text_cut).
enum cue_text_start { cue_text_binary, cue_text_none, cue_text_word, cue_text_cut };
cue_text_start cue_first_word(const char *text, size_t size, std::string_view *word) {
  std::string_view sheet = cue_skip_bom(std::string_view(text, size));
  if (sheet.find('\0') != std::string_view::npos) return cue_text_binary;
  const size_t first = sheet.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return cue_text_none;
  const size_t end = sheet.find_first_of(" \t\r\n", first);
  *word = sheet.substr(first, end == std::string_view::npos ? end : end - first);
  return end == std::string_view::npos ? cue_text_cut : cue_text_word;
}

}  // namespace

bool cue_sheet_looks_like(const char *text, size_t size) {
  std::string_view word;
  const cue_text_start start = cue_first_word(text, size, &word);
  return (start == cue_text_word || start == cue_text_cut) && cue_known(word);
}

bool cue_sheet_cannot_be(const char *start, size_t size) {
  std::string_view word;
  const cue_text_start found = cue_first_word(start, size, &word);
  // A first word cut off where the start ends may be a longer one.
  return found == cue_text_binary || (found == cue_text_word && !cue_known(word));
}

bool cue_sheet_names_a_track(const char *text, size_t size) {
  std::string_view lines = cue_skip_bom(std::string_view(text, size));
  bool file = false;
  while (!lines.empty()) {
    const size_t end = lines.find_first_of("\r\n");
    std::string_view line = lines.substr(0, end);
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    line.remove_prefix(first);
    const std::string_view word = line.substr(0, line.find_first_of(" \t"));
    if (cue_is(word, "FILE")) file = true;
    if (file && cue_is(word, "TRACK")) return true;
  }
  return false;
}

namespace {

// What reading a sheet's lines found of its first data track.
struct cue_reading {
  std::string file;      // the FILE in force, its last component
  bool binary = false;   // and whether it holds sectors, not audio
  bool in_data = false;  // the track being read is the data track
  bool found = false;    // its INDEX 01 was read
};

// Reads every line of sheet: 0, or -1 with the reason in why for the
// first line a sheet may not hold.
int cue_read_lines(std::string_view sheet, cue_data_track *track, cue_reading *reading,
                   char *why, size_t why_size) {
  std::string &file = reading->file;
  bool &binary = reading->binary, &in_data = reading->in_data, &found = reading->found;
  unsigned line_number = 0;
  std::vector<std::string_view> words;
  // Every line is read, after the data track too: a sheet is taken whole
  // or not at all.
  while (!sheet.empty()) {
    ++line_number;
    size_t end = sheet.find_first_of("\r\n");
    std::string_view line = sheet.substr(0, end);
    const bool crlf = end != std::string_view::npos && sheet.substr(end, 2) == "\r\n";
    sheet.remove_prefix(end == std::string_view::npos ? sheet.size() : end + (crlf ? 2 : 1));
    if (line.size() > cue_line_max) {
      snprintf(why, why_size, "CUE sheet line %u is too long", line_number);
      return -1;
    }
    for (char c : line) {
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
        snprintf(why, why_size, "CUE sheet line %u holds a control byte", line_number);
        return -1;
      }
    }
    if (!cue_words(line, &words)) {
      snprintf(why, why_size, "CUE sheet line %u: a quote left open", line_number);
      return -1;
    }
    if (words.empty()) continue;
    const std::string_view command = words[0];
    // A command is a bare word: "FILE" in quotes is a name, not a command.
    if (!cue_known(command) || line[line.find_first_not_of(" \t")] == '"') {
      snprintf(why, why_size, "CUE sheet line %u: unknown command \"%.*s\"", line_number,
               static_cast<int>(std::min<size_t>(command.size(), 16)), command.data());
      return -1;
    }
    auto refuse = [&](const char *what) {
      snprintf(why, why_size, "CUE sheet line %u: %s", line_number, what);
      return -1;
    };
    if (cue_is(command, "FILE")) {
      if (words.size() != 3) return refuse("FILE takes a name and a type");
      if (in_data) return refuse("the data track has no INDEX 01");
      // A sheet written elsewhere may name its file with that machine's
      // path: only the last component counts, a file in the sheet's own
      // directory.
      std::string_view name = words[1];
      const size_t slash = name.find_last_of("/\\");
      if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
      if (name.empty() || name == "." || name == "..") return refuse("FILE names no file");
      file.assign(name);
      binary = cue_is(words[2], "BINARY");
    } else if (cue_is(command, "TRACK")) {
      unsigned number;
      if (words.size() != 3 || !cue_number(words[1], 2, &number) || number == 0)
        return refuse("TRACK takes a number from 1 to 99 and a mode");
      if (file.empty()) return refuse("TRACK before any FILE");
      if (in_data) return refuse("the data track has no INDEX 01");
      const unsigned sector_size = cue_mode_size(words[2]);
      if (sector_size == 0 && !cue_other_mode(words[2])) return refuse("unknown track mode");
      if (sector_size != 0 && !found) {
        if (!binary) return refuse("a data track in a file that is not BINARY");
        in_data = true;
        track->file = file;
        track->sector_size = sector_size;
      }
    } else if (cue_is(command, "INDEX")) {
      unsigned number;
      uint64_t frames;
      if (words.size() != 3 || !cue_number(words[1], 2, &number) || !cue_time(words[2], &frames))
        return refuse("INDEX takes a number and mm:ss:ff");
      if (in_data && number == 1) {
        track->start = frames * track->sector_size;
        found = true;
        in_data = false;
      }
    }
  }
  return 0;
}

void cue_too_long(char *why, size_t why_size) {
  snprintf(why, why_size, "CUE sheet of more than %zu bytes", cue_sheet_max);
}

}  // namespace

int cue_sheet_parse(const char *text, size_t size, cue_data_track *track, char *why,
                    size_t why_size) {
  if (size > cue_sheet_max) {
    cue_too_long(why, why_size);
    return -1;
  }
  cue_reading reading;
  if (cue_read_lines(cue_skip_bom(std::string_view(text, size)), track, &reading, why,
                     why_size) != 0)
    return -1;
  const bool found = reading.found, in_data = reading.in_data;
  if (!found) {
    snprintf(why, why_size, "%s", in_data ? "CUE sheet: the data track has no INDEX 01"
                                          : "CUE sheet: no data track");
    return -1;
  }
  return 0;
}

int cue_sheet_too_long(const char *start, size_t size, char *why, size_t why_size) {
  if (!cue_sheet_looks_like(start, size)) return 0;
  // Its last line may be cut where start ends, unless already too long.
  std::string_view lines = cue_skip_bom(std::string_view(start, std::min(size, cue_sheet_max)));
  const size_t last_end = lines.find_last_of("\r\n");
  const size_t whole = last_end == std::string_view::npos ? 0 : last_end + 1;
  if (lines.size() - whole > cue_line_max) return 0;
  lines = lines.substr(0, whole);
  cue_data_track track;
  cue_reading reading;
  char line_why[96];
  if (cue_read_lines(lines, &track, &reading, line_why, sizeof line_why) != 0) return 0;
  cue_too_long(why, why_size);
  return -1;
}
