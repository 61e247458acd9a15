// The SAUCE record that ANSI editors and boards read at the end of an .ANS file: after an
// end-of-file byte (1Ah), 128 bytes that name the file's title, date and size, and say it is
// ANSI text of a given width and height.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace viewer {

struct SauceFields {
  std::string_view title;  // code page 437; cut to 35 bytes
  std::string_view date;   // CCYYMMDD
  std::size_t file_size;   // the bytes before the end-of-file byte
  int columns;
  int lines;
};

// The end-of-file byte and the record.
std::string sauce_record(const SauceFields& fields);

}  // namespace viewer
