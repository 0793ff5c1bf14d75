/*
 * Holds the benchmark's fixed tables of work and the small functions that read them. A row names a
 * method, its input kind and its peers, and carries a pointer to a function that builds the pair
 * of chosen and scalar passes when called. Those functions go through one helper that looks a
 * method up in both kernels. The run loops walk the job table in order, asking for a row's title
 * and second argument as they go. The tables are constant, and callers get spans over them rather
 * than copies.
 */
#include "jobs.h"

#include "../codecs/kernels/kernels.h"

namespace kovabench {
namespace {

// Row order is the order of measuring and printing. The run loops match --only as a substring of
// the id, so "mail" picks the four mail rows, and they invoke the method by its string, which must
// therefore be the exact registered name. A row that leaves out the last field gets summary =
// false; each method has exactly one row with true, and a new row should keep that.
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

namespace {

// Pairs the chosen kernel's record for the method, copied whole, with the scalar kernel's two
// passes. If the chosen kernel is the scalar one, both sides hold the same functions.
Passes PassesOf(kova::Method method) {
  const kova::Passes& scalar = kova::ScalarKernel()[method];
  return {kova::ChosenKernel()[method], scalar.count, scalar.write};
}

}  // namespace

Passes Base64Encoder() {
  Passes passes = PassesOf(kova::Method::EncodeBase64);
  // Clears the pointer in this local copy only, so the scalar kernel's own record keeps its count
  // pass, and so does passes.ours.
  passes.scalarCount = nullptr;  // arithmetic, the same in every kernel
  return passes;
}
// This and the four below keep both references as the scalar record gives them.
Passes Base64Decoder() { return PassesOf(kova::Method::DecodeBase64); }
Passes QuotedPrintableEncoder() { return PassesOf(kova::Method::EncodeQuotedPrintable); }
Passes QuotedPrintableDecoder() { return PassesOf(kova::Method::DecodeQuotedPrintable); }
Passes UrlComponentEncoder() { return PassesOf(kova::Method::EncodeURLComponent); }
Passes UrlComponentDecoder() { return PassesOf(kova::Method::DecodeURLComponent); }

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
    // With both passes set, which becomes "count and write"; with the count null, as for the
    // Base64 encoder, it is just "write".
    if (named.passes.scalarCount != nullptr) which += "count";
    if (named.passes.scalarWrite != nullptr) which += which.empty() ? "write" : " and write";
    // A coder with neither reference is left out, and the separator goes in only once out has
    // text, giving "Base64 encoder: write; Base64 decoder: count and write".
    if (!which.empty()) out += (out.empty() ? "" : "; ") + std::string(named.name) + ": " + which;
  }
  return out.empty() ? "none (the scalar kernel has no passes)" : out;
}

std::span<const Job> Jobs() { return kJobs; }

std::span<const MethodSample> MethodSamples() {
  // Static, because the returned span only points at the array and must outlive the call. Base64
  // decoding is the one row whose small and large inputs differ.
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
  // Tests whether a width is present, not its value: 0 still prints, as "EncodeBase64 0", which
  // keeps the two encoder rows apart.
  if (job.lineWrap) title += " " + std::to_string(*job.lineWrap);
  return title + " ← " + InputKindName(job.input);
}

std::optional<kovahost::Argument> SecondArgument(const Job& job) {
  // A width of 0 is passed on as an explicit argument; only rows without a width call the method
  // with one argument.
  if (job.lineWrap) return kovahost::Argument::Int(*job.lineWrap);
  return std::nullopt;
}

}  // namespace kovabench
