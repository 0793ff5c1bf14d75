// Inputs that drive a result length past 2,147,483,647 bytes, the most a
// host string holds, and inputs just under each limit. Past it a method must
// return null without building a string or writing anything; just under it,
// the full result. Zero-filled inputs are fresh pages that cost no memory
// until written, so the largest case needs about 2 GiB, for its result.
//
// Only the 64-bit native build can hold such strings; set
// KOVA_SKIP_LARGE_TESTS=1 to skip them on a small machine.
#include <stdlib.h>
#include <string.h>

#include "module_test.h"

namespace {

using kovahost::Argument;

struct LimitCase {
  const char* method;
  int32_t length;
  uint8_t fill;
  std::optional<Argument> second;
  int32_t expectedLength;  // -1: null
  std::string_view unit;   // the result is this, repeated, cut at its length
};

bool LargeTestsWanted(std::string* why) {
  if (sizeof(void*) < 8) {
    *why = "needs a 64-bit address space";
    return false;
  }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  *why = "too slow under sanitizers";
  return false;
#endif
  const char* skip = getenv("KOVA_SKIP_LARGE_TESTS");
  if (skip != nullptr && *skip != '\0' && strcmp(skip, "0") != 0) {
    *why = "KOVA_SKIP_LARGE_TESTS is set";
    return false;
  }
  return true;
}

// Compares in blocks of whole units, so a 2 GiB result costs a few memcmp.
bool IsUnitRepeated(std::string_view bytes, std::string_view unit) {
  std::string block;
  while (block.size() < (1u << 20)) block += unit;
  for (size_t at = 0; at < bytes.size(); at += block.size()) {
    const size_t k = std::min(block.size(), bytes.size() - at);
    if (memcmp(bytes.data() + at, block.data(), k) != 0) return false;
  }
  return true;
}

class SizeLimitTest : public ModuleTest {
 protected:
  void SetUp() override {
    std::string why;
    if (!LargeTestsWanted(&why)) GTEST_SKIP() << why;
  }
};

TEST_F(SizeLimitTest, PastTheLimitNullAndNothingBuiltJustUnderTheFullResult) {
  const std::string base64Line = Repeat("A", 76) + "\r\n";
  const std::string quotedLine = Repeat("=00", 23) + "=\r\n";
  const LimitCase cases[] = {
      // 4 characters per 3 bytes: 1,610,612,733 bytes give 2,147,483,644.
      {"EncodeBase64", 1610612734, 0, Argument::Int(0), -1, ""},
      {"EncodeBase64", 1610612733, 0, Argument::Int(0), 2147483644, "A"},
      // The CR LF of every line count too.
      {"EncodeBase64", 1569314974, 0, std::nullopt, -1, ""},
      {"EncodeBase64", 1569314973, 0, std::nullopt, 2147483646, base64Line},
      // The decoder's count × 3 must stay within the limit itself.
      {"DecodeBase64", 715827883, 'A', std::nullopt, -1, ""},
      {"DecodeBase64", 715827882, 'A', std::nullopt, 536870911, std::string_view("\0", 1)},
      // Every byte escaped, and a soft break after each 23 escapes.
      {"EncodeQuotedPrintable", 686001722, 0, std::nullopt, -1, ""},
      {"EncodeQuotedPrintable", 686001721, 0, std::nullopt, 2147483646, quotedLine},
      {"EncodeURLComponent", 715827883, 0, std::nullopt, -1, ""},
      {"EncodeURLComponent", 715827882, 0, std::nullopt, 2147483646, "%00"},
  };
  kovahost::StandInHost& h = host();
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " of " + std::to_string(c.length) + " bytes");
    HostString data = h.NewFilledString(c.length, c.fill);
    ASSERT_NE(data, nullptr) << "no memory for the input";
    const size_t liveBefore = h.LiveStrings();
    const int builtBefore = h.Calls("KOVABuildString");
    HostString result = nullptr;
    std::string error;
    ASSERT_TRUE(h.Invoke(c.method, data, c.second, &result, &error)) << error;
    EXPECT_EQ(h.References(data), 1);
    if (c.expectedLength < 0) {
      EXPECT_EQ(result, nullptr);
      EXPECT_EQ(h.Calls("KOVABuildString"), builtBefore) << "a string was built";
      EXPECT_EQ(h.LiveStrings(), liveBefore);
    } else {
      ASSERT_NE(result, nullptr);
      const std::string_view bytes = h.View(result);
      EXPECT_EQ(static_cast<int64_t>(bytes.size()), c.expectedLength);
      EXPECT_TRUE(IsUnitRepeated(bytes, c.unit));
      EXPECT_EQ(h.TerminatingByte(result), 0);
      h.Release(result);
    }
    h.Release(data);
  }
  EXPECT_TRUE(h.Errors().empty());
}

}  // namespace
