/*
 * Reads a bulletin file whole into memory and hands the bytes to the layout reader; in the other
 * direction it passes finished bytes to the console's text writer. What the system reports while
 * reading is turned into DOS error codes, so both directions speak the same kind of number. New
 * bytes are put together from the board's name, the text and a date from the environment or the
 * clock.
 */
#include "gzedit/bulletin_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "console/output_files.h"
#include "files/error_texts.h"
#include "files/file_replace.h"
#include "settings/settings.h"

namespace gzedit {

namespace {

// Reads up to one byte past the longest bulletin: a longer file is none, whatever it holds.
host::DosError read_limited(int fd, std::string& bytes) {
  bytes.resize(board::kMaxBulletinBytes + 1);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return host::dos_error_from_errno(errno);
    // End of file: the resize below cuts the buffer to what arrived, so an empty file gives an
    // empty string and no error.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return host::dos_error::kNone;
}

}  // namespace

StoredBulletin read_stored_bulletin(const std::string& host_path) {
  StoredBulletin stored;
  const int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // A file that is there but may not be opened gets the error alone, not this flag.
    stored.missing = errno == ENOENT;
    stored.error = host::dos_error_from_errno(errno);
    return stored;
  }
  std::string bytes;
  stored.error = read_limited(fd, bytes);
  ::close(fd);
  // After a failed read the reading keeps its initial state.
  if (stored.error == 0) stored.reading = board::read_bulletin(bytes);
  return stored;
}

host::DosError write_bulletin(const std::string& host_path, const std::string& bytes) {
  return console::write_text_file(host_path, bytes);
}

const char* error_meaning(host::DosError code) {
  return host::error_text(code, host::Wording::run_time).data();  // the table's literals
}

// SOURCE_DATE_EPOCH's date where it is set, today's otherwise; nullopt for a value that
// is no such time.
std::optional<console::CalendarDate> bulletin_date() {
  const host::SourceDateEpoch epoch = host::source_date_epoch_setting(host::process_environment());
  if (!epoch.given) return console::local_date();
  if (!epoch.seconds) return std::nullopt;
  return console::utc_date(*epoch.seconds);
}

std::string bulletin_bytes(const std::string& board_name, const board::NewsletterText& text) {
  const console::CalendarDate date = bulletin_date().value_or(console::local_date());
  return board::bulletin_file(board::bulletin_lines(board_name, text, console::date_text(date)));
}

}  // namespace gzedit
