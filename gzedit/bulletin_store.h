// gzedit's bulletin on disk: read whole (it is small) and checked against the layout, and
// written back by the writer gzwrite uses, with gzwrite's error numbers and their words.
#pragma once

#include <optional>
#include <string>

#include "board/bulletin_reading.h"
#include "console/pc_clock.h"
#include "files/error_codes.h"

namespace gzedit {

struct StoredBulletin {
  host::DosError error = host::dos_error::kNone;  // the file could not be read
  bool missing = false;                           // no file under the name (error 53)
  board::BulletinReading reading;                 // what the file held, when it was read
};

StoredBulletin read_stored_bulletin(const std::string& host_path);

// The bytes replace the file as gzwrite replaces it: put in place only when complete, with
// the replaced file's bits; a file of several hard links written in place. 0 or the code.
host::DosError write_bulletin(const std::string& host_path, const std::string& bytes);

// What a run-time error code means, in the words the PC's BASIC used.
const char* error_meaning(host::DosError code);

// The date a bulletin written now carries: SOURCE_DATE_EPOCH's in UTC, else today's local
// date; nullopt when SOURCE_DATE_EPOCH is set to what is no such time.
std::optional<console::CalendarDate> bulletin_date();

// The whole file for these lines, dated as bulletin_date says (today's date when that fails).
std::string bulletin_bytes(const std::string& board_name, const board::NewsletterText& text);

}  // namespace gzedit
