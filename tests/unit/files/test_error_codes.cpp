#include <gtest/gtest.h>

#include <cerrno>

#include "files/error_codes.h"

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
  EXPECT_EQ(dos_error_from_errno(ENOENT, MissingPart::kFinal), 53);
  EXPECT_EQ(dos_error_from_errno(ENOENT, MissingPart::kMiddle), 76);
  EXPECT_EQ(dos_error_from_errno(ENOTDIR, MissingPart::kFinal), 76);
}

}  // namespace
}  // namespace host
