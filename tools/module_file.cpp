/*
 * Judges from a file's raw bytes whether it is a shared library that this program can load, and
 * finds the release written inside it. ModuleFileProblem looks at the first bytes and the target's
 * format, then lets ElfProblem or PeProblem walk the headers; the answer is the first problem
 * found, or an empty string. Field does not check bounds, so a size test or Inside must come
 * before every read. The target comes from compile-time macros through ThisProgramsTarget.
 * ModuleVersion stands apart: it searches for a marker and needs no valid headers.
 */
#include "module_file.h"

namespace kovatool {

namespace {

// Little-endian fields, read only where the image has them.
uint64_t Field(std::string_view image, uint64_t offset, int bytes) {
  // Starts from the last byte, the most significant: the bytes B7 00 give 0, then 0 << 8 | 0xB7 =
  // 183. Without the cast to unsigned char, B7 could be sign-extended and fill the upper bits.
  uint64_t value = 0;
  for (int k = bytes - 1; k >= 0; --k) {
    value = value << 8 | static_cast<unsigned char>(image[offset + static_cast<uint64_t>(k)]);
  }
  return value;
}

// Whether [offset, offset + count × size) lies inside the image, without
// overflow for any field values.
bool Inside(std::string_view image, uint64_t offset, uint64_t count, uint64_t size) {
  const uint64_t total = image.size();
  if (offset > total) return false;
  // Divides instead of multiplying, since count × size could wrap around. With 100 bytes, offset
  // 40 and size 18, 60 / 18 = 3, so three entries fit and a fourth does not. A size of 0 takes no
  // room and must not reach the division.
  if (size != 0 && count > (total - offset) / size) return false;
  return true;
}

std::string Truncated(std::string_view image, const char* what) {
  return "truncated: " + std::to_string(image.size()) + " bytes, and " + what + " lies beyond them";
}

// Both values must agree: machine 62 in a 32-bit file has no name here. Null makes Mismatch print
// the bare numbers instead.
const char* ElfKind(int bits, uint64_t machine) {
  if (machine == 62 && bits == 64) return "linux-x86_64";
  if (machine == 3 && bits == 32) return "linux-i686";
  if (machine == 183 && bits == 64) return "linux-aarch64";
  return nullptr;
}

const char* PeKind(uint64_t machine) {
  if (machine == 0x8664) return "windows-x86_64";
  if (machine == 0x14C) return "windows-i686";
  if (machine == 0xAA64) return "windows-arm64";
  return nullptr;
}

std::string Mismatch(const char* kind, int bits, uint64_t machine, const ModuleTarget& target) {
  std::string module = kind != nullptr ? std::string("a ") + kind + " module"
                                       : "a " + std::to_string(bits) + "-bit module for machine " +
                                             std::to_string(machine);
  return module + ", and this kovacodec is the " + target.name +
         " build: it loads only modules of its own kind (run the kovacodec built beside that " +
         "module)";
}

std::string ElfProblem(std::string_view image, const ModuleTarget& target) {
  const auto ident = [&](size_t k) { return static_cast<unsigned char>(image[k]); };
  if (image.size() < 16) return Truncated(image, "the ELF identification");
  const int bits = ident(4) == 1 ? 32 : ident(4) == 2 ? 64 : 0;
  // Byte 5 must say little-endian, because Field reads in no other order.
  if (bits == 0 || ident(5) != 1) return "an ELF file of an unknown class or byte order";
  const bool wide = bits == 64;
  const uint64_t headerSize = wide ? 64 : 52;
  if (image.size() < headerSize) return Truncated(image, "the ELF header");
  const uint64_t type = Field(image, 16, 2);
  const uint64_t machine = Field(image, 18, 2);
  // Tested before the file type, so a file for another processor is reported as such first. A
  // target machine of 0 accepts any processor with the right word size.
  if (bits != target.bits || (target.machine != 0 && machine != target.machine)) {
    return Mismatch(ElfKind(bits, machine), bits, machine, target);
  }
  if (type != 3) return "an ELF file, but not a shared library (type " + std::to_string(type) + ")";
  // Addresses and offsets take 8 bytes in the 64-bit layout and 4 in the 32-bit one, which shifts
  // the fields after them; hence the pairs of positions below.
  const int word = wide ? 8 : 4;
  const uint64_t phoff = Field(image, wide ? 32 : 28, word);
  const uint64_t shoff = Field(image, wide ? 40 : 32, word);
  const uint64_t phentsize = Field(image, wide ? 54 : 42, 2);
  const uint64_t phnum = Field(image, wide ? 56 : 44, 2);
  const uint64_t shentsize = Field(image, wide ? 58 : 46, 2);
  const uint64_t shnum = Field(image, wide ? 60 : 48, 2);
  const uint64_t phdrSize = wide ? 56 : 32;
  // The lower bound on the entry size keeps the field reads in the loop inside each entry; larger
  // entries are fine, as the loop steps by the file's own size.
  if (phnum == 0 || phentsize < phdrSize) return "an ELF shared library without program headers";
  if (!Inside(image, phoff, phnum, phentsize)) return Truncated(image, "its program header table");
  bool dynamic = false;
  for (uint64_t k = 0; k < phnum; ++k) {
    const uint64_t at = phoff + k * phentsize;
    const uint64_t kind = Field(image, at, 4);
    const uint64_t offset = Field(image, at + (wide ? 8 : 4), word);
    // Only the bytes stored in the file count. A segment may be larger in memory, as with zeroed
    // data, and that is no fault.
    const uint64_t fileSize = Field(image, at + (wide ? 32 : 16), word);
    if (kind == 2) dynamic = true;
    // A loaded segment past the end of the file faults when first touched.
    if ((kind == 1 || kind == 2) && !Inside(image, offset, 1, fileSize)) {
      return Truncated(image, kind == 1 ? "a loadable segment" : "its dynamic section");
    }
  }
  if (!dynamic) return "an ELF file without a dynamic section: not a loadable shared library";
  // A library may have no section headers, shown by offset 0. A count of 0 with an offset means
  // that the real count is kept in the first entry, so at least that entry must be there.
  if (shoff != 0 && !Inside(image, shoff, shnum == 0 ? 1 : shnum, shentsize)) {
    return Truncated(image, "its section header table");
  }
  return "";
}

std::string PeProblem(std::string_view image, const ModuleTarget& target) {
  if (image.size() < 0x40) return Truncated(image, "the DOS header");
  const uint64_t pe = Field(image, 0x3C, 4);
  // 24 bytes are the 4 of the signature and the 20 of the file header after it. All positions are
  // 64-bit sums of smaller fields, so they cannot wrap.
  if (!Inside(image, pe, 1, 24)) return Truncated(image, "the PE header");
  if (image.substr(pe, 4) != std::string_view("PE\0\0", 4))
    return "not a Windows DLL (no PE header)";
  const uint64_t machine = Field(image, pe + 4, 2);
  const uint64_t sections = Field(image, pe + 6, 2);
  const uint64_t optionalSize = Field(image, pe + 20, 2);
  const uint64_t characteristics = Field(image, pe + 22, 2);
  const uint64_t optional = pe + 24;
  // The minimum of 64 covers the furthest field read from this header, 4 bytes at position 60.
  if (!Inside(image, optional, 1, optionalSize) || optionalSize < 64) {
    return Truncated(image, "the optional header");
  }
  const uint64_t magic = Field(image, optional, 2);
  const int bits = magic == 0x20B ? 64 : magic == 0x10B ? 32 : 0;
  if (bits != target.bits || (target.machine != 0 && machine != target.machine)) {
    return Mismatch(PeKind(machine), bits, machine, target);
  }
  if ((characteristics & 0x2000) == 0) return "a Windows program, not a DLL";
  const uint64_t headersSize = Field(image, optional + 60, 4);
  if (headersSize > image.size()) return Truncated(image, "the end of its headers");
  // The COFF symbols and the string table after them, when the file keeps
  // them: the last bytes of an unstripped DLL.
  const uint64_t symbols = Field(image, pe + 12, 4);
  const uint64_t symbolCount = Field(image, pe + 16, 4);
  if (symbols != 0) {
    // Symbol records take 18 bytes each, and the string table starts right after them with its own
    // 4-byte length. The second test runs only if the first passed, and makes that length
    // readable.
    if (!Inside(image, symbols, symbolCount, 18) ||
        !Inside(image, symbols + symbolCount * 18, 1, 4)) {
      return Truncated(image, "its symbol table");
    }
    const uint64_t strings = symbols + symbolCount * 18;
    // The length counts its own 4 bytes, so it is measured from the start of the table.
    if (!Inside(image, strings, 1, Field(image, strings, 4))) {
      return Truncated(image, "its string table");
    }
  }
  // The section table follows the optional header at its declared size, not at a fixed distance.
  const uint64_t table = optional + optionalSize;
  if (!Inside(image, table, sections, 40)) return Truncated(image, "its section table");
  for (uint64_t k = 0; k < sections; ++k) {
    const uint64_t rawSize = Field(image, table + k * 40 + 16, 4);
    const uint64_t rawOffset = Field(image, table + k * 40 + 20, 4);
    // A section without stored bytes, such as uninitialised data, has size 0, and its offset is
    // then not judged.
    if (rawSize != 0 && !Inside(image, rawOffset, 1, rawSize)) {
      return Truncated(image, "a section's data");
    }
  }
  return "";
}

}  // namespace

ModuleTarget ThisProgramsTarget() {
  ModuleTarget target;
#if defined(_WIN32)
#if defined(__x86_64__)
  target = {ModuleTarget::Format::Pe, 64, 0x8664, "windows-x86_64"};
#elif defined(__i386__)
  target = {ModuleTarget::Format::Pe, 32, 0x14C, "windows-i686"};
#else
  target = {ModuleTarget::Format::Pe, static_cast<int>(sizeof(void*) * 8), 0, "windows"};
#endif
#else
#if defined(__x86_64__)
  target = {ModuleTarget::Format::Elf, 64, 62, "linux-x86_64"};
#elif defined(__i386__)
  target = {ModuleTarget::Format::Elf, 32, 3, "linux-i686"};
#else
  // Machine 0 switches off the processor check for builds not named above, leaving only the word
  // size to compare.
  target = {ModuleTarget::Format::Elf, static_cast<int>(sizeof(void*) * 8), 0, "linux"};
#endif
#endif
  return target;
}

std::string ModuleFileProblem(std::string_view image, const ModuleTarget& target) {
  if (image.empty()) return "an empty file, not a shared library";
  // substr shortens itself to what the image has, so a file of one or two bytes simply fails to
  // match.
  const bool elf = image.substr(0, 4) == "\177ELF";
  const bool pe = image.substr(0, 2) == "MZ";
  if (target.format == ModuleTarget::Format::Elf) {
    if (elf) return ElfProblem(image, target);
    if (pe)
      return "a Windows DLL, and this kovacodec is the " + std::string(target.name) +
             " build: it loads only Linux shared libraries";
    return "not a shared library (no ELF header)";
  }
  if (pe) return PeProblem(image, target);
  if (elf)
    return "a Linux shared library, and this kovacodec is the " + std::string(target.name) +
           " build: it loads only Windows DLLs";
  return "not a Windows DLL (no PE header)";
}

std::string ModuleVersion(std::string_view image) {
  constexpr std::string_view kMarker = "@(#)kova-codecs ";
  const size_t at = image.find(kMarker);
  if (at == std::string_view::npos) return "";
  std::string version;
  // With "@(#)kova-codecs 1.2" and a zero byte after it, this collects "1.2". The limit of 64
  // characters and the end of the image stop it when no terminator comes.
  for (size_t k = at + kMarker.size(); k < image.size() && version.size() < 64; ++k) {
    const char c = image[k];
    // Bytes from 0x80 up end the version too: where char is signed they are negative and meet the
    // first test, otherwise the second.
    if (c <= 0x20 || c >= 0x7F) break;
    version += c;
  }
  return version;
}

}  // namespace kovatool
