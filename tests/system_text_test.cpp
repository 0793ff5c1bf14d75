// Text across the system boundary: UTF-8 to UTF-16 and back, and a module
// loaded from a folder whose name is not ASCII (on Windows, through the
// wide interfaces).
#include <chrono>
#include <filesystem>
#include <random>
#include <system_error>
#include <vector>

#include "module_test.h"
#include "system_text.h"

namespace {

namespace fs = std::filesystem;

TEST(SystemText, Utf8AndUtf16BothWays) {
  struct Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"ASCII", "kovacodecs.dll", u"kovacodecs.dll"},
      {"Latin", "J\xC3\xB6rg", u"J\u00F6rg"},
      {"Greek", "\xCE\xA9mega", u"\u03A9mega"},
      {"Japanese", "\xE6\x97\xA5\xE6\x9C\xAC", u"\u65E5\u672C"},
      {"beyond the BMP: a surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"the empty name", "", u""},
      {"a zero byte", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kovahost::Utf16FromUtf8(c.utf8), c.utf16) << c.name;
    EXPECT_EQ(kovahost::Utf8FromUtf16(c.utf16), c.utf8) << c.name;
  }
}

// A Windows name may hold a lone surrogate: it survives the way there and
// back, so that the file it names is found again.
TEST(SystemText, LoneSurrogatesRoundTrip) {
  const std::u16string names[] = {std::u16string(1, char16_t{0xD800}) + u"x",
                                  u"x" + std::u16string(1, char16_t{0xDFFF}),
                                  std::u16string{char16_t{0xDC00}, char16_t{0xD800}}};
  for (const std::u16string& name : names) {
    EXPECT_EQ(kovahost::Utf16FromUtf8(kovahost::Utf8FromUtf16(name)), name);
  }
}

// Bytes that are not UTF-8 become U+FFFD each, never a character they
// might be mistaken for.
TEST(SystemText, MalformedUtf8BecomesReplacements) {
  struct Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"a lone continuation byte", "a\x80z", u"a\uFFFDz"},
      {"0xFF", "\xFF", u"\uFFFD"},
      {"an overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"an overlong three-byte form", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"cut short at the end", "\xE6\x97", u"\uFFFD\uFFFD"},
      {"cut short by ASCII", "\xE6\x97x", u"\uFFFD\uFFFDx"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(kovahost::Utf16FromUtf8(c.utf8), c.utf16) << c.name;
}

// The stand-in host loads a module from folders named in three scripts,
// as it is and as a fresh copy.
TEST(SystemText, ModuleLoadsFromAFolderNamedInAnyLanguage) {
  std::error_code code;
  const fs::path base = fs::temp_directory_path(code);
  ASSERT_FALSE(code) << code.message();
  const fs::path module = kovahost::PathFromText(ModulePath());
  const std::string run = std::to_string(std::random_device()());  // suites may run at once
#ifdef _WIN32
  // A loaded DLL cannot be removed, so earlier runs' folders go now: those
  // older than an hour, which no running suite is filling or holds, file by
  // file. Suites run at once in one prefix: a remove_all of a folder that
  // another was filling at that moment never returned, under wine.
  const auto limit = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (fs::directory_iterator it(base, code), end; !code && it != end; it.increment(code)) {
    std::error_code ignored;
    if (it->path().filename().wstring().rfind(L"kova-test-", 0) != 0) continue;
    const fs::file_time_type stamp = fs::last_write_time(it->path(), ignored);
    if (ignored || stamp >= limit) continue;
    std::vector<fs::path> files;
    for (fs::directory_iterator file(it->path(), ignored), none; !ignored && file != none;
         file.increment(ignored)) {
      files.push_back(file->path());
    }
    for (const fs::path& file : files) fs::remove(file, ignored);
    fs::remove(it->path(), ignored);
  }
#endif
  for (const char* name : {"J\xC3\xB6rg", "\xCE\xA9mega", "\xE6\x97\xA5\xE6\x9C\xAC"}) {
    const fs::path folder = base / kovahost::PathFromText("kova-test-" + run + "-" + name);
    fs::create_directories(folder, code);
    ASSERT_FALSE(code) << code.message();
    const fs::path copy = folder / module.filename();
    fs::copy_file(module, copy, fs::copy_options::overwrite_existing, code);
    ASSERT_FALSE(code) << code.message();
    for (const bool fresh : {false, true}) {
      kovahost::StandInHost host;
      std::string error;
      EXPECT_TRUE(host.LoadModule(kovahost::TextFromPath(copy), fresh, &error))
          << name << (fresh ? " (fresh)" : "") << ": " << error;
      EXPECT_EQ(host.Methods().size(), 6u) << name;
    }
#ifndef _WIN32
    // On Windows the loaded DLL, and with it the folder, stays (see above).
    fs::remove_all(folder, code);
#endif
  }
}

}  // namespace
