// The tool's own rules, below its command line: what --strict holds a
// decoder's input to, and what makes a module file loadable.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "module_file.h"
#include "well_formed.h"

namespace {

using kovatool::InputFault;

// One input and the fault a rule must report for it, if any. The input is a std::string because
// some cases hold zero bytes. The offset counts from 0 and can equal the input's length: "TQ" is
// at fault at 2, where its padding is missing.
struct FaultCase {
  std::string input;
  long offset;       // -1: well-formed
  const char* what;  // a part of the message
};

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// Runs one rule over a table of cases. The trace adds the input to a failure, which otherwise
// would not tell which row it came from.
void ExpectFaults(std::optional<InputFault> (*rule)(std::string_view),
                  const std::vector<FaultCase>& cases) {
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "input \"" << c.input << "\"");
    const std::optional<InputFault> fault = rule(c.input);
    if (c.offset < 0) {
      EXPECT_FALSE(fault.has_value()) << "fault at " << fault->offset << ": " << fault->what;
      continue;
    }
    // This has to be an ASSERT, because the next lines dereference the fault. A failure returns
    // from the helper, so the later rows are not tried.
    ASSERT_TRUE(fault.has_value());
    EXPECT_EQ(fault->offset, static_cast<size_t>(c.offset)) << fault->what;
    EXPECT_NE(fault->what.find(c.what), std::string::npos) << fault->what;
  }
}

// Padding must complete a quantum of four characters, and the character before it must not carry
// bits that the decoded bytes leave out. In "QR==" two characters hold 12 bits for one byte, so
// the low four must be zero: R is 17, binary 010001, and fails at offset 1, while the Q of "TQ=="
// is 16, binary 010000, and passes. In "TWF=" the low two bits of F, which is 5, are the ones that
// count.
TEST(StrictBase64, WellFormedAndFaults) {
  // Line ends may stand inside a quantum or after the padding, but they still count in the offset:
  // "TQ=\r\n" is cut short at 5, not at 3.
  ExpectFaults(kovatool::FirstBase64Fault,
               {
                   {"", -1, ""},
                   {"TWFu", -1, ""},
                   {"TWE=", -1, ""},
                   {"TQ==", -1, ""},
                   {"AA==", -1, ""},
                   {"//79", -1, ""},
                   {"TWFu\r\nTWFu\r\n", -1, ""},
                   {"TWFu\nTQ==\n", -1, ""},
                   {"QUJD\r\n\r\nREVG", -1, ""},  // an empty line
                   {"TW\r\nFu", -1, ""},          // a line end inside a quantum
                   {"TQ==\r\n", -1, ""},
                   {"TW!u", 2, "\"!\" is not in the Base64 alphabet"},
                   {"TWFu TWFu", 4, "space is not in the Base64 alphabet"},
                   {"TWFu\tTWFu", 4, "tab is not"},
                   {"Q-U_", 1, "\"-\" is not in"},  // the URL-safe alphabet is another
                   {std::string("TWF\x80", 4), 3, "byte 0x80 is not in"},
                   {std::string("TW\0u", 4), 2, "byte 0x00 is not in"},
                   {"TWFu\rTWFu", 4, "CR not followed by LF"},
                   {"TWFu\r", 4, "CR not followed by LF"},
                   {"=TWF", 0, "\"=\" at the start of a quantum"},
                   {"TWFu=", 4, "\"=\" at the start of a quantum"},
                   {"T=", 1, "\"=\" after only one character"},
                   {"TQ=", 3, "the data ends inside the padding"},
                   {"TQ=\r\n", 5, "the data ends inside the padding"},
                   {"TQ=A", 3, "\"A\" inside the padding"},
                   {"TQ", 2, "without its padding \"==\""},
                   {"TWE", 3, "without its padding \"=\""},
                   {"TWFuT", 5, "after one character of a quantum"},
                   {"TQ==TWFu", 4, "\"T\" after the padding"},
                   {"TQ===", 4, "\"=\" after the padding"},
                   {"TWE==", 4, "\"=\" after the padding"},
                   {"TWE=\r\nx", 6, "\"x\" after the padding"},
                   {"QR==", 1, "\"R\" has bits set that the padding drops"},
                   {"TWF=", 2, "\"F\" has bits set"},
                   {"TWFuQR==", 5, "\"R\" has bits set"},
               });
}

// The limit of 76 characters leaves out the line end but includes the "=" of a soft break: 75
// letters and "=" pass, 76 letters and "=" fail. The fault lies on the first character too many,
// so 74 letters and "=41" fail at 76, not at 74 where the escape begins. In the last row the long
// line starts at offset 3, which gives 3 + 76 = 79.
TEST(StrictQuotedPrintable, WellFormedAndFaults) {
  ExpectFaults(
      kovatool::FirstQuotedPrintableFault,
      {
          {"", -1, ""},
          {"Hello, world", -1, ""},
          {"Caf=C3=A9 =3D 1=2E5\r\n", -1, ""},
          {"=3d=ff", -1, ""},  // lower-case digits decode the same
          {"a=\r\nb", -1, ""},
          {"a=\nb", -1, ""},
          {"a b\r\nc\r\n", -1, ""},
          {"line\nline\n", -1, ""},
          {"\t=09", -1, ""},
          {"a.b", -1, ""},
          {"a =\r\nb", -1, ""},  // white space before a soft break is kept
          {Repeat('a', 76), -1, ""},
          {Repeat('a', 75) + "=\r\n" + Repeat('a', 76), -1, ""},
          {Repeat('a', 73) + "=41", -1, ""},
          {"=4G", 0, "\"=\" not followed by two hexadecimal digits or a line end"},
          {"=G4", 0, "\"=\" not followed by two hexadecimal digits"},
          {"a=4", 1, "\"=\" not followed by two hexadecimal digits"},
          {"a=", 1, "\"=\" at the end of the data"},
          // The decoder takes "=" and white space for an escape, not a soft break.
          {"a= \r\nb", 1, "\"=\" not followed by two hexadecimal digits or a line end"},
          {"a=\t\nb", 1, "\"=\" not followed"},
          {"a=\rb", 1, "\"=\" not followed"},
          {"ok\r\n=ZZ", 4, "\"=\" not followed"},
          {"a \r\nb", 1, "space at the end of a line (the decoder drops it; write it as \"=20\")"},
          {"a\t\nb", 1, "tab at the end of a line"},
          {"a\t", 1, "tab at the end of the data"},
          {"a b ", 3, "space at the end of the data"},
          {"caf\xC3\xA9", 3, "byte 0xC3 must be written as an escape, \"=C3\""},
          {std::string("a\0b", 3), 1, "byte 0x00 must be written as an escape, \"=00\""},
          {"\x7F", 0, "byte 0x7F must be written"},
          {"a\rb", 1, "CR not followed by LF"},
          {"a\x0C", 1, "byte 0x0C must be written"},
          {Repeat('a', 77), 76, "line longer than 76 characters"},
          {Repeat('a', 74) + "=41", 76, "line longer than 76 characters"},
          {Repeat('a', 76) + "=\r\n", 76, "line longer than 76 characters"},
          {"x\r\n" + Repeat('a', 80), 79, "line longer than 76 characters"},
      });
}

// Reserved characters such as "&" and "/" pass unescaped, as they can stand in a URL. Escapes are
// read once, from the left: in "%2541" the "%25" is complete and "41" is plain text, while in
// "a%%41" the first "%" is followed by "%4" and fails at offset 1, although a valid "%41" comes
// after it.
TEST(StrictUrlComponent, WellFormedAndFaults) {
  ExpectFaults(kovatool::FirstUrlComponentFault,
               {
                   {"", -1, ""},
                   {"abcXYZ019-._~", -1, ""},
                   {"Hello%20World%21", -1, ""},
                   {"%c3%a9%C3%A9", -1, ""},
                   {"a+b=c&d", -1, ""},
                   {"!*'();:@$,/?#[]", -1, ""},
                   {"%2541", -1, ""},
                   {"100%", 3, "\"%\" not followed by two hexadecimal digits"},
                   {"%4", 0, "\"%\" not followed"},
                   {"%4z", 0, "\"%\" not followed"},
                   {"%G0", 0, "\"%\" not followed"},
                   {"a%%41", 1, "\"%\" not followed"},
                   {"a b", 1, "space cannot stand in a URL unescaped (write \"%20\")"},
                   {"caf\xC3\xA9", 3, "byte 0xC3 cannot stand in a URL"},
                   {"\"quoted\"", 0, "\"\"\" cannot stand"},
                   {"a\r\nb", 1, "CR cannot stand"},
                   {"<a>", 0, "\"<\" cannot stand"},
                   {std::string("\0", 1), 0, "byte 0x00 cannot stand"},
               });
}

// Any bytes, from the characters that matter to the rules: each rule reads
// only the input (exact-size buffers, for the address sanitizer) and places
// its fault inside it or at its end.
TEST(StrictRules, AnyInputIsReadWithinItself) {
  // The zero byte in the middle is one of the characters to pick. Taking sizeof less one keeps it
  // and drops only the literal's closing zero; strlen would stop there and lose "gG".
  constexpr char kAlphabet[] = "=%\r\n \tAQz09+/-_.~\x80\xff\x00gG";
  std::optional<InputFault> (*const rules[])(std::string_view) = {
      kovatool::FirstBase64Fault, kovatool::FirstQuotedPrintableFault,
      kovatool::FirstUrlComponentFault};
  uint32_t state = 0x6B6F7661;  // fixed, so that a failure repeats
  for (int round = 0; round < 20000; ++round) {
    // A linear congruential step modulo 2^32. Its lowest bits repeat with a short period, the very
    // lowest just alternating, so values are taken from state >> 8.
    state = state * 1664525u + 1013904223u;
    const size_t length = (state >> 8) % 12;
    std::unique_ptr<char[]> bytes(new char[length + (length == 0)]);
    for (size_t k = 0; k < length; ++k) {
      state = state * 1664525u + 1013904223u;
      bytes[k] = kAlphabet[(state >> 8) % (sizeof kAlphabet - 1)];
    }
    const std::string_view input(bytes.get(), length);
    for (const auto rule : rules) {
      if (const std::optional<InputFault> fault = rule(input)) {
        // The offset may equal the length, as for "TQ", whose fault lies at the end of the data,
        // so this is LE and not LT.
        EXPECT_LE(fault->offset, length);
        EXPECT_FALSE(fault->what.empty());
      }
    }
  }
}

TEST(StrictPosition, LineAndColumnOfAnOffset) {
  struct Case {
    const char* text;
    size_t offset, line, column;
  };
  const Case cases[] = {
      {"", 0, 1, 1},       {"abc", 2, 1, 3},  {"abc", 3, 1, 4},     {"a\nbc", 3, 2, 2},
      {"a\r\nb", 3, 2, 1}, {"ab\n", 3, 2, 1}, {"\n\n\nx", 3, 4, 1}, {"a\r\nb", 1, 1, 2},
  };
  for (const Case& c : cases) {
    const kovatool::TextPosition at = kovatool::PositionOf(c.text, c.offset);
    EXPECT_EQ(at.line, c.line) << c.text << " @" << c.offset;
    EXPECT_EQ(at.column, c.column) << c.text << " @" << c.offset;
  }
}

// --- Module files ---------------------------------------------------------------

using kovatool::ModuleTarget;

// Each target ties a file format and word size to the machine number that format uses, so one
// processor has two numbers: x86-64 is 62 in an ELF header and 0x8664 in a PE one.
constexpr ModuleTarget kLinux64{ModuleTarget::Format::Elf, 64, 62, "linux-x86_64"};
constexpr ModuleTarget kLinux32{ModuleTarget::Format::Elf, 32, 3, "linux-i686"};
constexpr ModuleTarget kWindows32{ModuleTarget::Format::Pe, 32, 0x14C, "windows-i686"};
constexpr ModuleTarget kWindows64{ModuleTarget::Format::Pe, 64, 0x8664, "windows-x86_64"};

// Writes the low bytes of a value, least significant first: Put(image, 18, 62, 2) leaves 3E 00. It
// overwrites in place and never grows the string, so offset + bytes must not pass image.size().
void Put(std::string& image, size_t offset, uint64_t value, int bytes) {
  for (int k = 0; k < bytes; ++k) image[offset + k] = static_cast<char>(value >> (8 * k));
}

// A minimal shared library's headers: ELF header, a loadable segment over
// the whole file and a dynamic one inside it, a section table at the end.
std::string MakeElf(int bits, uint16_t machine, uint16_t type = 3) {
  const bool wide = bits == 64;
  const size_t header = wide ? 64 : 52, phentsize = wide ? 56 : 32, shentsize = wide ? 64 : 40;
  // The section table ends exactly at the end of the file, 512 + 2 * 64 = 640 bytes for 64 bits
  // and 512 + 2 * 40 = 592 for 32. Cutting a single byte therefore already truncates the image, as
  // one case below expects.
  const size_t shoff = 512, size = shoff + 2 * shentsize;
  std::string image(size, '\0');
  image.replace(0, 4, "\177ELF");
  // The class byte, 2 for 64-bit and 1 for 32-bit, decides where the later fields lie. The byte
  // after it marks the file little-endian and has to agree with the order in which Put writes.
  image[4] = static_cast<char>(wide ? 2 : 1);
  image[5] = 1;
  Put(image, 16, type, 2);
  Put(image, 18, machine, 2);
  const int word = wide ? 8 : 4;
  Put(image, wide ? 32 : 28, header, word);  // e_phoff
  Put(image, wide ? 40 : 32, shoff, word);
  Put(image, wide ? 54 : 42, phentsize, 2);
  Put(image, wide ? 56 : 44, 2, 2);
  Put(image, wide ? 58 : 46, shentsize, 2);
  Put(image, wide ? 60 : 48, 2, 2);
  // The program headers follow the ELF header directly, at 64 and 120 for 64 bits. The loadable
  // one has type 1 and spans the file from offset 0; the dynamic one has type 2 and covers bytes
  // 256 to 319.
  const size_t load = header, dynamic = header + phentsize;
  Put(image, load, 1, 4);
  Put(image, load + (wide ? 8 : 4), 0, word);
  Put(image, load + (wide ? 32 : 16), size, word);
  Put(image, dynamic, 2, 4);
  Put(image, dynamic + (wide ? 8 : 4), 256, word);
  Put(image, dynamic + (wide ? 32 : 16), 64, word);
  return image;
}

// A minimal DLL's headers: DOS stub, PE signature, COFF and optional
// headers, one section whose data ends the file.
std::string MakePe(int bits, uint16_t machine, uint16_t characteristics = 0x2102) {
  const size_t pe = 0x80, optional = pe + 24, optionalSize = bits == 64 ? 240 : 224;
  // The section table begins right after the optional header, at 0x80 + 24 + 224 = 0x178 for 32
  // bits. The one section fills 0x400 to 0x5FF, so a file one byte shorter cuts into its data.
  const size_t table = optional + optionalSize, rawOffset = 0x400, rawSize = 0x200;
  std::string image(rawOffset + rawSize, '\0');
  image.replace(0, 2, "MZ");
  Put(image, 0x3C, pe, 4);
  image.replace(pe, 4, std::string("PE\0\0", 4));
  Put(image, pe + 4, machine, 2);
  Put(image, pe + 6, 1, 2);
  Put(image, pe + 20, optionalSize, 2);
  // Bit 0x2000 marks a DLL. The default 0x2102 has it; the "PE program" case passes 0x0102,
  // without it.
  Put(image, pe + 22, characteristics, 2);
  Put(image, optional, bits == 64 ? 0x20B : 0x10B, 2);
  Put(image, optional + 60, 0x400, 4);  // SizeOfHeaders
  Put(image, table + 16, rawSize, 4);
  Put(image, table + 20, rawOffset, 4);
  return image;
}

struct ModuleCase {
  const char* name;
  std::string image;
  ModuleTarget target;
  std::string problem;  // a part of the message; empty for a loadable file
};

TEST(ModuleFile, HeadersAgainstSizeAndArchitecture) {
  const std::string elf64 = MakeElf(64, 62), elf32 = MakeElf(32, 3);
  const std::string pe32 = MakePe(32, 0x14C), pe64 = MakePe(64, 0x8664);
  std::string shortSegment = elf64;
  Put(shortSegment, 64 + 32, elf64.size() + 1, 8);  // the loadable segment one byte longer
  std::string hugeOffset = elf64;
  // Adding the segment's size of 640 to this offset wraps round to 631, which is inside the file.
  // A check that compared the plain 64-bit sum with the file size would accept it.
  Put(hugeOffset, 64 + 8, UINT64_MAX - 8, 8);  // an offset that overflows any sum
  std::string noDynamic = elf64;
  Put(noDynamic, 64 + 56, 6, 4);
  std::string peSection = pe32;
  Put(peSection, 0x80 + 24 + 224 + 16, 0x201, 4);
  std::string peSymbols = pe32;
  // The symbol table starts inside the file, but 100 COFF symbols of 18 bytes reach from 0x500 to
  // 0xC08, past the end at 0x600.
  Put(peSymbols, 0x80 + 12, 0x500, 4);
  Put(peSymbols, 0x80 + 16, 100, 4);

  // The short cuts each land in a different structure of the 640-byte ELF image: 10 is inside the
  // 16-byte identification, 40 inside the 64-byte header, 100 inside the program headers that end
  // at 176, and 300 is past those but short of the loadable segment's end.
  const ModuleCase cases[] = {
      {"ELF 64", elf64, kLinux64, ""},
      {"ELF 32", elf32, kLinux32, ""},
      {"PE 32", pe32, kWindows32, ""},
      {"PE 64", pe64, kWindows64, ""},
      {"empty", "", kLinux64, "an empty file, not a shared library"},
      {"text", "hello, world\n", kLinux64, "not a shared library (no ELF header)"},
      {"text for Windows", "hello, world\n", kWindows32, "not a Windows DLL (no PE header)"},
      {"three bytes", "\177EL", kLinux64, "no ELF header"},
      {"ELF identification cut", elf64.substr(0, 10), kLinux64, "truncated: 10 bytes"},
      {"ELF header cut", elf64.substr(0, 40), kLinux64, "truncated: 40 bytes, and the ELF header"},
      {"program headers cut", elf64.substr(0, 100), kLinux64, "its program header table"},
      {"segments cut", elf64.substr(0, 300), kLinux64, "a loadable segment lies beyond them"},
      {"section table cut", elf64.substr(0, elf64.size() - 1), kLinux64,
       "truncated: " + std::to_string(elf64.size() - 1) + " bytes"},
      {"segment past the end", shortSegment, kLinux64, "a loadable segment"},
      {"overflowing offset", hugeOffset, kLinux64, "truncated"},
      {"no dynamic section", noDynamic, kLinux64, "without a dynamic section"},
      {"executable", MakeElf(64, 62, 2), kLinux64, "not a shared library (type 2)"},
      {"32-bit to 64-bit", elf32, kLinux64,
       "a linux-i686 module, and this kovacodec is the linux-x86_64 build"},
      {"64-bit to 32-bit", elf64, kLinux32,
       "a linux-x86_64 module, and this kovacodec is the "
       "linux-i686 build"},
      {"other machine", MakeElf(64, 183), kLinux64, "a linux-aarch64 module"},
      {"unknown machine", MakeElf(64, 4242), kLinux64, "a 64-bit module for machine 4242"},
      {"DLL to Linux", pe32, kLinux64, "a Windows DLL, and this kovacodec is the linux-x86_64"},
      {"ELF to Windows", elf32, kWindows32, "a Linux shared library"},
      {"PE 64 to 32", pe64, kWindows32, "a windows-x86_64 module"},
      {"PE 32 to 64", pe32, kWindows64, "a windows-i686 module"},
      {"PE header cut", pe32.substr(0, 0x90), kWindows32, "the PE header"},
      {"PE section data cut", pe32.substr(0, pe32.size() - 1), kWindows32, "a section's data"},
      {"PE section past the end", peSection, kWindows32, "a section's data"},
      {"PE symbols past the end", peSymbols, kWindows32, "its symbol table"},
      {"PE program", MakePe(32, 0x14C, 0x0102), kWindows32, "a Windows program, not a DLL"},
  };
  for (const ModuleCase& c : cases) {
    const std::string problem = kovatool::ModuleFileProblem(c.image, c.target);
    // A loadable file needs the comparison for equality, since find("") succeeds in any message
    // and would let a refused file pass.
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "") << c.name;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
    }
  }
}

// Gives an empty string when the file cannot be opened. Tests that go on to compute with the size
// first assert that it exceeds 4096.
std::string ReadBuiltModule() {
  FILE* file = fopen(KOVA_MODULE_PATH, "rb");
  std::string image;
  if (file == nullptr) return image;
  char chunk[1 << 16];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) image.append(chunk, got);
  fclose(file);
  return image;
}

// The module this tree built is loadable, and no shorter start of it is.
TEST(ModuleFile, TheBuiltModuleWholeAndCut) {
  const std::string image = ReadBuiltModule();
  ASSERT_GT(image.size(), 4096u) << KOVA_MODULE_PATH;
  const ModuleTarget target = kovatool::ThisProgramsTarget();
  EXPECT_EQ(kovatool::ModuleFileProblem(image, target), "");
  std::vector<size_t> lengths = {0, 1, 2, 4, 16, 63, 64, 100, 1000, image.size() - 1};
  for (size_t k = 1; k < 64; ++k) lengths.push_back(image.size() * k / 64);
  for (const size_t length : lengths) {
    EXPECT_NE(kovatool::ModuleFileProblem(std::string_view(image).substr(0, length), target), "")
        << "the first " << length << " of " << image.size() << " bytes";
  }
}

// Damaged headers, at any length: the check answers without reading past
// the bytes it is given (the exact-size buffers let the address sanitizer
// see a read beyond them).
TEST(ModuleFile, DamagedHeadersAreReadWithinTheFile) {
  const std::string image = ReadBuiltModule();
  ASSERT_GT(image.size(), 4096u);
  const ModuleTarget target = kovatool::ThisProgramsTarget();
  const ModuleTarget others[] = {kLinux64, kLinux32, kWindows32, kWindows64};
  uint32_t state = 0x6B6F7661;  // fixed, so that a failure repeats
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (int round = 0; round < 4000; ++round) {
    // Even rounds take a short start of 0 to 2047 bytes; odd rounds drop at most 4095 from the
    // end. The assertion above keeps the subtraction from wrapping and the copy inside the image.
    const size_t length = round % 2 == 0 ? next() % 2048 : image.size() - next() % 4096;
    std::unique_ptr<char[]> bytes(new char[length]);
    memcpy(bytes.get(), image.data(), length);
    const int flips = 1 + static_cast<int>(next() % 8);
    // With no bytes there is nothing to damage, and the modulo in the loop would divide by zero.
    // The min keeps the position inside a short buffer.
    for (int k = 0; k < flips && length > 0; ++k) {
      // Mostly the header fields: offsets, counts and sizes.
      const size_t at = next() % std::min<size_t>(length, next() % 2 == 0 ? 64 : 1024);
      bytes[at] = static_cast<char>(next());
    }
    const std::string_view damaged(bytes.get(), length);
    // The answers are dropped, as a changed byte may or may not make the file unloadable. What
    // counts is that each call returns.
    kovatool::ModuleFileProblem(damaged, target);
    for (const ModuleTarget& other : others) kovatool::ModuleFileProblem(damaged, other);
  }
}

TEST(ModuleFile, VersionMarker) {
  EXPECT_EQ(kovatool::ModuleVersion(ReadBuiltModule()), KOVA_VERSION);
  // The explicit length of 26 keeps the zero byte and the "yy" after it in the string, so the case
  // shows that the version stops at the zero byte. In the next case a space ends it.
  EXPECT_EQ(kovatool::ModuleVersion(std::string("xx@(#)kova-codecs 2.3.4\0yy", 26)), "2.3.4");
  EXPECT_EQ(kovatool::ModuleVersion("@(#)kova-codecs 1.0 trailing"), "1.0");
  EXPECT_EQ(kovatool::ModuleVersion("no marker here"), "");
  EXPECT_EQ(kovatool::ModuleVersion(MakeElf(64, 62)), "");
}

}  // namespace
