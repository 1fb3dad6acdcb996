// The fixed texts of a listing and of tarnix's messages: written by the
// listing driver and the checker, and recognised by the listing reader
// when a saved listing is read back. One place, so that what is written
// always reads back.
#ifndef TARNIX_LISTING_LISTING_TEXT_H_
#define TARNIX_LISTING_LISTING_TEXT_H_

#include <cstddef>

// The banner: its start, the version, its end.
constexpr char text_banner_start[] = "Tarnix version ";
constexpr char text_banner_end[] = " (c) the tarnix developers";

// The usage text's two lines.
constexpr char text_usage[] = "Usage: TARNIX  [drive:][path][filename]";
constexpr char text_usage_note[] = "Note:  Wildcards are allowed.";

// A file specification's header: this, then the directory.
constexpr char text_header[] = "Directory of ";

// The closing count: a tab, the number of files, then this.
constexpr char text_count_tail[] = " file(s) were tarnixed";

// The size column of a file whose status could not be had.
constexpr char text_unknown_size[] = "?";

// The date and time columns, "MM-DD-YY  HH:MMa" with the hour's leading
// zero blanked, of a file whose status or time could not be had: as wide
// as a real one. The time begins after the date and two blanks.
constexpr char text_unknown_stamp[] = "?\?-?\?-?\?  ?\?:?\?\?";  // no trigraphs
constexpr size_t text_stamp_date_length = 8;
constexpr size_t text_stamp_time_at = text_stamp_date_length + 2;

// Every message begins with the program's name; warnings say so next.
constexpr char text_lead[] = "tarnix: ";
constexpr char text_warning_lead[] = "tarnix: WARNING: ";

// The messages of the listing driver that end in a file's path.
constexpr char text_error_opening[] = "tarnix: error opening file ";
constexpr char text_error_reading[] = "tarnix: error reading file ";

// The messages of a walk down a tree (-s) that end in a directory as its
// header shows it.
constexpr char text_directory_loop[] = "tarnix: directory loop at ";
constexpr char text_error_reading_directory[] = "tarnix: error reading directory ";
constexpr char text_path_too_long[] = "tarnix: path too long ";
// With archives and images as directories (-a): text_lead, the file as a
// header would show it, this, then why.
constexpr char text_not_read_as_directory[] = ": not read as a directory: ";
constexpr char text_inside_itself[] = "the same as an archive or image it is inside";

// A directory of an image or disc read only in part: this, the directory
// as its header shows it, ": " and why.
constexpr char text_damaged_directory[] = "tarnix: damaged directory ";
// Hints: text_lead, the argument as typed, this, then the hint.
constexpr char text_taken_as_specification[] = " is taken as a file specification: ";
constexpr char text_names_directory[] = " names a directory: ";

// The message for a found file that is the listing being written:
// text_lead, its path, then this.
constexpr char text_is_listing_tail[] = " is the listing being written: not listed";

// The last message of a run whose standard output failed.
constexpr char text_output_failed[] = "tarnix: error writing standard output";

#endif  // TARNIX_LISTING_LISTING_TEXT_H_
