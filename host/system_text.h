// Text that crosses to the operating system: file names, the command line,
// the environment, messages. Inside, every program here keeps it as UTF-8
// in a std::string; Windows takes and gives UTF-16, so each crossing there
// goes through one conversion, here. Elsewhere the bytes pass as they are.
#ifndef KOVA_HOST_SYSTEM_TEXT_H
#define KOVA_HOST_SYSTEM_TEXT_H

#include <filesystem>
#include <string>
#include <string_view>

namespace kovahost {

// UTF-8 to UTF-16 and back. A lone surrogate, which a Windows file name may
// hold, takes the three bytes UTF-8 would give its code point, so that
// every name the system hands out names the same file when it goes back.
// Bytes that are not UTF-8 become U+FFFD each.
std::u16string Utf16FromUtf8(std::string_view text);
std::string Utf8FromUtf16(std::u16string_view text);

// A path from this program's text, and its text back.
std::filesystem::path PathFromText(const std::string& text);
std::string TextFromPath(const std::filesystem::path& path);

#ifdef _WIN32
// The same conversions over the system's own wide type.
std::wstring WideFromText(std::string_view text);
std::string TextFromWide(const wchar_t* text);
#endif

}  // namespace kovahost

#endif
