#include <gtest/gtest.h>

#include <cerrno>

#include "files/error_codes.h"
#include "files/error_texts.h"
#include "files/file_writes.h"
#include "tests/unit/support/child_runs.h"

namespace host {
namespace {

TEST(ErrorCodes, MapByMeaning) {
  struct Case {
    int err;
    int code;
  } cases[] = {
      {ENOENT, 53},       {ENOTDIR, 76}, {EACCES, 75}, {EPERM, 75}, {EEXIST, 75},  {EISDIR, 75},
      {ENOSPC, 61},       {EDQUOT, 61},  {EFBIG, 61},  {EROFS, 70}, {ETXTBSY, 70}, {EBUSY, 70},
      {EMFILE, 67},       {ENFILE, 67},  {ENOMEM, 7},  {ENXIO, 68}, {ENODEV, 68},  {EIO, 57},
      {ENAMETOOLONG, 64}, {EINVAL, 75},  {ELOOP, 75},  {0, 75},
  };
  for (const Case& c : cases) EXPECT_EQ(dos_error_from_errno(c.err), c.code) << c.err;
}

TEST(ErrorCodes, MissingPartDecidesEnoent) {
  EXPECT_EQ(dos_error_from_errno(ENOENT, MissingPart::last), 53);
  EXPECT_EQ(dos_error_from_errno(ENOENT, MissingPart::middle), 76);
  EXPECT_EQ(dos_error_from_errno(ENOTDIR, MissingPart::last), 76);
}

// The two wordings differ only where the PC's BASIC and its DOS commands did.
TEST(ErrorTexts, EachWordingHasItsOwnTextsAndDefault) {
  struct Case {
    DosError code;
    const char* run_time;
    const char* command;
  } cases[] = {
      {dos_error::kDiskFull, "Disk full", "Insufficient disk space"},
      {dos_error::kPathFileAccess, "Path/File access error", "Access denied"},
      {dos_error::kPathNotFound, "Path not found", "Path not found"},
      {dos_error::kDeviceUnavailable, "Device unavailable", "Invalid drive"},
      {dos_error::kIllegalCall, "Internal error", "Invalid parameters"},
      {dos_error::kInternalError, "Internal error", "Access denied"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_text(c.code, Wording::run_time), c.run_time) << c.code;
    EXPECT_EQ(error_text(c.code, Wording::command), c.command) << c.code;
  }
}

// A write that takes less than all is a full disk on a file and a device fault on a device;
// write_all goes on after a partial write, into the limit's own error (EFBIG, a full disk).
TEST(FileWrites, AShortWriteIsAFullDiskOrADeviceFault) {
  char path[] = "/tmp/gazetik_writes_XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::unlink(path);
  struct Case {
    bool all;
    bool device;
    int code;
  } cases[] = {{false, false, 61}, {false, true, 57}, {true, false, 61}, {true, true, 61}};
  for (const Case& c : cases) {
    ASSERT_EQ(::ftruncate(fd, 0), 0);
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    const std::string bytes(8192, 'x');
    const int code = testing_support::under_file_size_limit(4096, [&] {
      const WriteTarget target{.device = c.device};
      return static_cast<int>(c.all ? write_all(fd, bytes, target) : write_once(fd, bytes, target));
    });
    EXPECT_EQ(code, c.code) << c.all << c.device;
  }
  const std::string text = "every byte";
  EXPECT_EQ(write_all(fd, text, {.offset = 0}), 0);
  char back[16] = {};
  ASSERT_EQ(::pread(fd, back, sizeof back, 0), static_cast<ssize_t>(sizeof back));
  EXPECT_EQ(std::string(back, text.size()), text);
  EXPECT_EQ(::lseek(fd, 0, SEEK_END), 4096);  // the limit's bytes, written over at the start
  ::close(fd);
}

}  // namespace
}  // namespace host
