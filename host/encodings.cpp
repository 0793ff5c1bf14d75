// The host's TextEncoding objects: constant records, found by name.
#include <functional>

#include "internal.h"

namespace kovahost {

namespace {

// Unused alias places are null, and the lookup skips them.
struct EncodingRecord {
  const char* name;
  uint32_t code;
  const char* aliases[3];
};

constexpr EncodingRecord kEncodings[] = {
    {"US-ASCII", kEncodingUsAscii, {"ASCII", nullptr, nullptr}},
    {"UTF-8", kEncodingUtf8, {"UTF8", nullptr, nullptr}},
    {"ISO-8859-1", kEncodingIsoLatin1, {"Latin1", "ISO-Latin-1", nullptr}},
    {"Windows-1252", 0x0500, {"CP1252", "WindowsLatin1", nullptr}},
};

// A handle is the address of its table entry. The const is cast away only to fit the handle type;
// the entry must never be written through it.
TextEncoding Handle(const EncodingRecord& record) {
  return const_cast<void*>(static_cast<const void*>(&record));
}

// Compares addresses without reading through the handle, so null or a foreign pointer simply
// yields null.
const EncodingRecord* RecordOf(TextEncoding encoding) {
  for (const EncodingRecord& record : kEncodings) {
    if (std::equal_to<const void*>()(static_cast<const void*>(&record), encoding)) {
      return &record;
    }
  }
  return nullptr;
}

}  // namespace

// Official names and aliases match in any case, so "latin1" finds ISO-8859-1. An unlisted name
// gives null.
TextEncoding FindTextEncoding(std::string_view name) {
  for (const EncodingRecord& record : kEncodings) {
    if (SameIgnoringCase(name, record.name)) return Handle(record);
    for (const char* alias : record.aliases) {
      if (alias != nullptr && SameIgnoringCase(name, alias)) return Handle(record);
    }
  }
  return nullptr;
}

// Null and unknown handles both give kEncodingNone; TextEncodingName tells them apart as "nil" and
// "unknown".
uint32_t TextEncodingCode(TextEncoding encoding) {
  const EncodingRecord* record = RecordOf(encoding);
  return record != nullptr ? record->code : kEncodingNone;
}

const char* TextEncodingName(TextEncoding encoding) {
  if (encoding == nullptr) return "nil";
  const EncodingRecord* record = RecordOf(encoding);
  return record != nullptr ? record->name : "unknown";
}

// Official names in table order, without aliases.
std::vector<std::string> TextEncodingNames() {
  std::vector<std::string> names;
  for (const EncodingRecord& record : kEncodings) names.emplace_back(record.name);
  return names;
}

namespace detail {

bool IsKnownEncoding(TextEncoding encoding) { return RecordOf(encoding) != nullptr; }

}  // namespace detail
}  // namespace kovahost
