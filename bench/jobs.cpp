#include "jobs.h"

#include "../codecs/kernels.h"

namespace kovabench {
namespace {

using ScalarCount = int32_t (*)(const uint8_t* p, int32_t length);
using ScalarWrite = void (*)(const uint8_t* p, int32_t length, uint8_t* q, int32_t n);

// A scalar pass without the option, in the uniform shape.
decltype(Passes::scalarCount) Uniform(ScalarCount count) {
  return [count](const uint8_t* p, int32_t length, int32_t) { return count(p, length); };
}
decltype(Passes::scalarWrite) Uniform(ScalarWrite write) {
  return [write](const uint8_t* p, int32_t length, uint8_t* q, int32_t n, int32_t) {
    write(p, length, q, n);
  };
}

const Job kJobs[] = {
    {"EncodeBase64.76.random", "EncodeBase64", 76, InputKind::RandomBytes,
     PeerTask::Base64EncodeWrapped, Base64Encoder,
     "Ours breaks lines after 76 characters with CR LF; OpenSSL's streaming coder after 64 with "
     "LF, GMime's after 76 with LF. The count pass is arithmetic on the length alone.",
     true},
    {"EncodeBase64.0.random", "EncodeBase64", 0, InputKind::RandomBytes,
     PeerTask::Base64EncodeUnwrapped, Base64Encoder,
     "lineWrap 0: one line. The count pass is arithmetic on the length alone."},
    {"DecodeBase64.unwrapped", "DecodeBase64", std::nullopt, InputKind::Base64Unwrapped,
     PeerTask::Base64DecodeUnwrapped, Base64Decoder,
     "EVP_DecodeBlock takes only unbroken text, and writes whole groups of three."},
    {"DecodeBase64.wrapped", "DecodeBase64", std::nullopt, InputKind::Base64Wrapped,
     PeerTask::Base64DecodeWrapped, Base64Decoder,
     "Lines of 76 characters and CR LF, as our encoder writes them.", true},
    {"EncodeQuotedPrintable.text", "EncodeQuotedPrintable", std::nullopt, InputKind::Text,
     PeerTask::QuotedPrintableEncode, QuotedPrintableEncoder,
     "GMime ends its lines with LF alone, where ours keeps CR LF, so its output differs."},
    {"EncodeQuotedPrintable.mail", "EncodeQuotedPrintable", std::nullopt, InputKind::MailText,
     PeerTask::QuotedPrintableEncode, QuotedPrintableEncoder,
     "Mail-like text: an escape every 19 bytes of output or so, most from UTF-8 letters.", true},
    {"EncodeQuotedPrintable.random", "EncodeQuotedPrintable", std::nullopt, InputKind::RandomBytes,
     PeerTask::QuotedPrintableEncode, QuotedPrintableEncoder,
     "The worst case: most bytes become three characters."},
    {"DecodeQuotedPrintable.text", "DecodeQuotedPrintable", std::nullopt,
     InputKind::QuotedPrintableOfText, PeerTask::QuotedPrintableDecode, QuotedPrintableDecoder,
     "Our encoder's output of the text input."},
    {"DecodeQuotedPrintable.mail", "DecodeQuotedPrintable", std::nullopt,
     InputKind::QuotedPrintableOfMail, PeerTask::QuotedPrintableDecode, QuotedPrintableDecoder,
     "Our encoder's output of the mail-like text: an \"=\" every 16 to 22 bytes.", true},
    {"DecodeQuotedPrintable.random", "DecodeQuotedPrintable", std::nullopt,
     InputKind::QuotedPrintableOfRandom, PeerTask::QuotedPrintableDecode, QuotedPrintableDecoder,
     "Our encoder's output of random bytes: mostly escapes."},
    {"EncodeURLComponent.text", "EncodeURLComponent", std::nullopt, InputKind::Text,
     PeerTask::UrlComponentEncode, UrlComponentEncoder,
     "curl allocates its result, which it frees in the timed call; it refuses inputs over "
     "8,000,000 bytes, so it has no 16 MiB figure."},
    {"EncodeURLComponent.mail", "EncodeURLComponent", std::nullopt, InputKind::MailText,
     PeerTask::UrlComponentEncode, UrlComponentEncoder,
     "Mail-like text: UTF-8 letters, \"=\", \"%\".", true},
    {"EncodeURLComponent.random", "EncodeURLComponent", std::nullopt, InputKind::RandomBytes,
     PeerTask::UrlComponentEncode, UrlComponentEncoder,
     "Mostly escapes. curl leaves \"~\" as it is, so its output differs here."},
    {"DecodeURLComponent.text", "DecodeURLComponent", std::nullopt, InputKind::UrlEncodedText,
     PeerTask::UrlComponentDecode, UrlComponentDecoder, "Our encoder's output of the text input."},
    {"DecodeURLComponent.mail", "DecodeURLComponent", std::nullopt, InputKind::UrlEncodedMail,
     PeerTask::UrlComponentDecode, UrlComponentDecoder,
     "Our encoder's output of the mail-like text.", true},
    {"DecodeURLComponent.random", "DecodeURLComponent", std::nullopt, InputKind::UrlEncodedRandom,
     PeerTask::UrlComponentDecode, UrlComponentDecoder,
     "Our encoder's output of random bytes: mostly escapes."},
};

}  // namespace

Passes Base64Encoder() {
  return {kova::kBase64Encoder, nullptr, kova::ScalarKernel().base64.encodeWrite};
}
Passes Base64Decoder() {
  const kova::Base64Kernel& scalar = kova::ScalarKernel().base64;
  return {kova::kBase64Decoder, Uniform(scalar.decodeCount), Uniform(scalar.decodeWrite)};
}
Passes QuotedPrintableEncoder() {
  const kova::QuotedPrintableKernel& scalar = kova::ScalarKernel().quotedPrintable;
  return {kova::kQuotedPrintableEncoder, Uniform(scalar.encodeCount), Uniform(scalar.encodeWrite)};
}
Passes QuotedPrintableDecoder() {
  const kova::QuotedPrintableKernel& scalar = kova::ScalarKernel().quotedPrintable;
  return {kova::kQuotedPrintableDecoder, Uniform(scalar.decodeCount), Uniform(scalar.decodeWrite)};
}
Passes UrlComponentEncoder() {
  const kova::UrlComponentKernel& scalar = kova::ScalarKernel().urlComponent;
  return {kova::kUrlComponentEncoder, Uniform(scalar.encodeCount), Uniform(scalar.encodeWrite)};
}
Passes UrlComponentDecoder() {
  const kova::UrlComponentKernel& scalar = kova::ScalarKernel().urlComponent;
  return {kova::kUrlComponentDecoder, Uniform(scalar.decodeCount), Uniform(scalar.decodeWrite)};
}

std::string ScalarsFound() {
  struct Named {
    const char* name;
    Passes passes;
  };
  const Named all[] = {{"Base64 encoder", Base64Encoder()},
                       {"Base64 decoder", Base64Decoder()},
                       {"quoted-printable encoder", QuotedPrintableEncoder()},
                       {"quoted-printable decoder", QuotedPrintableDecoder()},
                       {"URL encoder", UrlComponentEncoder()},
                       {"URL decoder", UrlComponentDecoder()}};
  std::string out;
  for (const Named& named : all) {
    std::string which;
    if (named.passes.scalarCount != nullptr) which += "count";
    if (named.passes.scalarWrite != nullptr) which += which.empty() ? "write" : " and write";
    if (!which.empty()) out += (out.empty() ? "" : "; ") + std::string(named.name) + ": " + which;
  }
  return out.empty() ? "none exposed (no codecs/*_kernels.h declares them)" : out;
}

std::span<const Job> Jobs() { return kJobs; }

std::span<const MethodSample> MethodSamples() {
  static const MethodSample kSamples[] = {
      {"EncodeBase64", InputKind::RandomBytes, InputKind::RandomBytes, Base64Encoder},
      {"DecodeBase64", InputKind::Base64Unwrapped, InputKind::Base64Wrapped, Base64Decoder},
      {"EncodeQuotedPrintable", InputKind::Text, InputKind::Text, QuotedPrintableEncoder},
      {"DecodeQuotedPrintable", InputKind::QuotedPrintableOfText, InputKind::QuotedPrintableOfText,
       QuotedPrintableDecoder},
      {"EncodeURLComponent", InputKind::Text, InputKind::Text, UrlComponentEncoder},
      {"DecodeURLComponent", InputKind::UrlEncodedText, InputKind::UrlEncodedText,
       UrlComponentDecoder},
  };
  return kSamples;
}

std::string Title(const Job& job) {
  std::string title = job.method;
  if (job.lineWrap) title += " " + std::to_string(*job.lineWrap);
  return title + " ← " + InputKindName(job.input);
}

std::optional<kovahost::Argument> SecondArgument(const Job& job) {
  if (job.lineWrap) return kovahost::Argument::Int(*job.lineWrap);
  return std::nullopt;
}

}  // namespace kovabench
