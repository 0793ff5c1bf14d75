// Result lengths at the edge of the host's signed 32-bit counts, worked out
// without memory: the Base64 encoder's length is arithmetic on the input's.
#include <gtest/gtest.h>

#include "../codecs/base64.h"

namespace {

TEST(ResultLength, Base64EncodeLengthStopsAtTheLimit) {
  struct Row {
    int32_t length;
    int32_t lineWrap;
    int32_t expected;
  };
  const Row rows[] = {
      {0, 76, 0},
      {57, 76, 78},
      {1610612733, 0, 2147483644},  // the longest unbroken result
      {1610612734, 0, kova::kResultTooLong},
      {1569314973, 76, 2147483646},  // the longest at the default width
      {1569314974, 76, kova::kResultTooLong},
      {INT32_MAX, 76, kova::kResultTooLong},
      {INT32_MAX, INT32_MIN, kova::kResultTooLong},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(kova::Base64EncodeCount(row.length, row.lineWrap), row.expected)
        << row.length << " bytes, width " << row.lineWrap;
  }
}

}  // namespace
