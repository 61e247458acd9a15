// Reading a display file whole, and the date it was last changed.
#pragma once

#include <string>

namespace viewer {

struct DisplayFile {
  std::string bytes;
  std::string date;  // last modification, local time, CCYYMMDD
};

// Reads the file; on failure returns false with `error` saying why (strerror's text).
bool read_display_file(const std::string& path, DisplayFile& file, std::string& error);

}  // namespace viewer
