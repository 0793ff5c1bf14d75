#include "inputs.h"

#include <stdint.h>

#include "../codecs/base64.h"
#include "../codecs/kernels/kernels.h"

namespace kovabench {
namespace {

// SplitMix64: fast, and the same sequence on every target.
struct Random {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
};

std::string RandomBytes(size_t size, uint64_t seed) {
  Random random{seed};
  std::string out(size, '\0');
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const uint64_t v = random.Next();
    for (int b = 0; b < 8; ++b) out[i + b] = static_cast<char>(v >> (8 * b));
  }
  for (; i < size; ++i) out[i] = static_cast<char>(random.Next());
  return out;
}

// Common words weighted by repetition, and about one word in fifty from
// the second list, which has UTF-8 letters, as mail and URLs carry them.
const char* const kWords[] = {
    "the",      "the",     "the",     "of",      "of",        "and",      "and",     "to",
    "to",       "a",       "a",       "in",      "in",        "is",       "it",      "that",
    "for",      "was",     "on",      "with",    "as",        "be",       "at",      "by",
    "this",     "had",     "not",     "are",     "but",       "from",     "or",      "have",
    "an",       "they",    "which",   "one",     "you",       "were",     "her",     "all",
    "she",      "there",   "would",   "their",   "we",        "him",      "been",    "has",
    "when",     "who",     "will",    "more",    "no",        "if",       "out",     "so",
    "said",     "what",    "up",      "its",     "about",     "into",     "than",    "them",
    "can",      "only",    "other",   "new",     "some",      "could",    "time",    "these",
    "two",      "may",     "then",    "do",      "first",     "any",      "my",      "now",
    "such",     "like",    "our",     "over",    "man",       "me",       "even",    "most",
    "made",     "after",   "also",    "did",     "many",      "before",   "must",    "through",
    "back",     "years",   "where",   "much",    "your",      "way",      "well",    "down",
    "should",   "because", "each",    "just",    "those",     "people",   "how",     "too",
    "little",   "state",   "good",    "very",    "make",      "world",    "still",   "own",
    "see",      "men",     "work",    "long",    "get",       "here",     "between", "both",
    "life",     "being",   "under",   "never",   "day",       "same",     "another", "know",
    "while",    "last",    "might",   "us",      "great",     "old",      "year",    "off",
    "come",     "since",   "against", "go",      "came",      "right",    "used",    "take",
    "three",    "letter",  "morning", "station", "message",   "attached", "regards", "meeting",
    "Thursday", "London",  "report",  "please",  "questions", "number",   "address", "office"};
const char* const kAccentedWords[] = {"café",  "naïve", "Zürich", "résumé",  "façade",
                                      "señor", "über",  "déjà",   "Øresund", "Málaga"};
const char* const kPunctuation[] = {",", ",", ".", ".", ".", ";", ":", "?", "!", " -"};

// Before a word of k bytes, in lines of up to `width` characters: CR LF if
// it would not fit, else a space once the line has begun. True where a line
// was ended.
bool Separate(std::string& out, size_t& lineStart, size_t k, size_t width) {
  if (out.size() - lineStart + k + 1 > width) {
    out += "\r\n";
    lineStart = out.size();
    return true;
  }
  if (out.size() != lineStart) out += ' ';
  return false;
}

std::string Text(size_t size, uint64_t seed) {
  Random random{seed};
  std::string out;
  out.reserve(size + 128);
  size_t lineStart = 0;
  bool sentenceStart = true;
  while (out.size() < size) {
    std::string word =
        random.Below(50) == 0
            ? kAccentedWords[random.Below(sizeof kAccentedWords / sizeof *kAccentedWords)]
            : kWords[random.Below(sizeof kWords / sizeof *kWords)];
    if (sentenceStart && word[0] >= 'a' && word[0] <= 'z')
      word[0] = static_cast<char>(word[0] - 32);
    sentenceStart = false;
    if (random.Below(8) == 0) {
      const char* mark = kPunctuation[random.Below(sizeof kPunctuation / sizeof *kPunctuation)];
      word += mark;
      sentenceStart = mark[0] == '.' || mark[0] == '?' || mark[0] == '!';
    }
    // Lines of up to 72 characters, and now and then an empty line between
    // paragraphs.
    if (Separate(out, lineStart, word.size(), 72) && random.Below(6) == 0) {
      out += "\r\n";
      lineStart = out.size();
    }
    out += word;
  }
  out.resize(size);
  return out;
}

// Mail as people write it: accented words in most sentences, and "=",
// "." and "%" every few words (sums, versions, discounts), in lines of up
// to 66 characters. Its quoted-printable form has an "=" every 16 to 22
// bytes, where the plainer text above has one every 50 or so.
const char* const kMailWords[] = {
    "café",   "naïve", "Zürich", "résumé", "façade", "señor",   "über",    "déjà",  "Øresund",
    "Málaga", "année", "prévu",  "über",   "Größe",  "à",       "été",     "crème", "début",
    "x=3",    "a=b",   "v2.1",   "e.g.",   "50%",    "12.5%",   "=",       "1.2.3", "ß",
    "n=42",   "100%",  "etc.",   "i.e.",   "3.14",   "tax=20%", "sum=9.5", "Ça",    "Ærø"};

std::string MailText(size_t size, uint64_t seed) {
  Random random{seed};
  std::string out;
  out.reserve(size + 128);
  size_t lineStart = 0;
  while (out.size() < size) {
    std::string word = random.Below(7) == 0
                           ? kMailWords[random.Below(sizeof kMailWords / sizeof *kMailWords)]
                           : kWords[random.Below(sizeof kWords / sizeof *kWords)];
    if (random.Below(7) == 0)
      word += kPunctuation[random.Below(sizeof kPunctuation / sizeof *kPunctuation)];
    Separate(out, lineStart, word.size(), 66);
    out += word;
  }
  out.resize(size);
  return out;
}

// Our own encoders make the decoders' inputs: what a host program would
// decode is, most often, what such an encoder wrote.
std::string Base64(const std::string& bytes, int32_t lineWrap) {
  const int32_t length = static_cast<int32_t>(bytes.size());
  const int32_t n = kova::Base64EncodeCount(length, lineWrap);
  std::string out(static_cast<size_t>(n), '\0');
  kova::ChosenKernel()[kova::Method::EncodeBase64].write(
      reinterpret_cast<const uint8_t*>(bytes.data()), length,
      reinterpret_cast<uint8_t*>(out.data()), n, lineWrap);
  return out;
}

std::string QuotedPrintable(const std::string& bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const int32_t length = static_cast<int32_t>(bytes.size());
  const kova::Passes& passes = kova::ChosenKernel()[kova::Method::EncodeQuotedPrintable];
  const int32_t n = passes.count(p, length, 0);
  std::string out(static_cast<size_t>(n), '\0');
  passes.write(p, length, reinterpret_cast<uint8_t*>(out.data()), n, 0);
  return out;
}

std::string UrlComponent(const std::string& bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const int32_t length = static_cast<int32_t>(bytes.size());
  const kova::Passes& passes = kova::ChosenKernel()[kova::Method::EncodeURLComponent];
  const int32_t n = passes.count(p, length, 0);
  std::string out(static_cast<size_t>(n), '\0');
  passes.write(p, length, reinterpret_cast<uint8_t*>(out.data()), n, 0);
  return out;
}

std::string Cut(std::string s, size_t size) {
  s.resize(size);
  return s;
}

// Cut, and an escape that the cut split is overwritten with letters, so
// that every decoder, ours and the peers', sees well-formed text and the
// results can be compared byte for byte.
std::string CutEscapes(std::string s, size_t size, char lead) {
  s.resize(size);
  for (size_t back = 1; back <= 2 && back <= size; ++back) {
    if (s[size - back] == lead) {
      for (size_t i = size - back; i < size; ++i) s[i] = 'x';
      break;
    }
  }
  return s;
}

}  // namespace

const char* InputKindName(InputKind kind) {
  switch (kind) {
    case InputKind::RandomBytes:
      return "random bytes";
    case InputKind::Text:
      return "text, CR LF lines";
    case InputKind::MailText:
      return "mail-like text";
    case InputKind::Base64Unwrapped:
      return "Base64, unwrapped";
    case InputKind::Base64Wrapped:
      return "Base64, 76 + CR LF";
    case InputKind::QuotedPrintableOfText:
      return "QP of text";
    case InputKind::QuotedPrintableOfRandom:
      return "QP of random bytes";
    case InputKind::QuotedPrintableOfMail:
      return "QP of mail-like text";
    case InputKind::UrlEncodedText:
      return "encoded text";
    case InputKind::UrlEncodedRandom:
      return "encoded random bytes";
    case InputKind::UrlEncodedMail:
      return "encoded mail-like text";
  }
  return "?";
}

std::string MakeInput(InputKind kind, size_t size) {
  constexpr uint64_t kSeed = 0x6B6F7661;  // fixed: every run sees the same bytes
  switch (kind) {
    case InputKind::RandomBytes:
      return RandomBytes(size, kSeed);
    case InputKind::Text:
      return Text(size, kSeed);
    case InputKind::MailText:
      return MailText(size, kSeed);
    // Every encoding is longer than its source, and escaped random bytes
    // more than twice as long, so these sources leave enough to cut from.
    case InputKind::Base64Unwrapped:
      return Cut(Base64(RandomBytes(size, kSeed), 0), size);
    case InputKind::Base64Wrapped: {
      // Ended on a whole group of four: streaming decoders keep a partial
      // group for the next call, and ours would decode it now. The
      // characters of a partial group become spaces, which all skip.
      std::string text = Cut(Base64(RandomBytes(size, kSeed), 76), size);
      size_t characters = 0;
      for (char c : text) characters += c != '\r' && c != '\n';
      for (size_t i = text.size(); characters % 4 != 0 && i-- > 0;) {
        if (text[i] != '\r' && text[i] != '\n') {
          text[i] = ' ';
          --characters;
        }
      }
      return text;
    }
    case InputKind::QuotedPrintableOfText:
      return CutEscapes(QuotedPrintable(Text(size, kSeed)), size, '=');
    case InputKind::QuotedPrintableOfRandom:
      return CutEscapes(QuotedPrintable(RandomBytes(size / 2 + 16, kSeed)), size, '=');
    case InputKind::QuotedPrintableOfMail:
      return CutEscapes(QuotedPrintable(MailText(size, kSeed)), size, '=');
    case InputKind::UrlEncodedText:
      return CutEscapes(UrlComponent(Text(size, kSeed)), size, '%');
    case InputKind::UrlEncodedRandom:
      return CutEscapes(UrlComponent(RandomBytes(size / 2 + 16, kSeed)), size, '%');
    case InputKind::UrlEncodedMail:
      return CutEscapes(UrlComponent(MailText(size, kSeed)), size, '%');
  }
  return {};
}

}  // namespace kovabench
