// kova_bench: how fast each method runs through the real module and the
// stand-in host, how fast each counting and writing pass runs alone, and
// how both compare with memcpy and with the libraries that do the same
// jobs, all measured side by side in one run.
//
//   kova_bench [--out DIR] [--machine NAME] [--quick | --smoke] [--only TEXT]
//              [--offset N] [--module PATH]
//   kova_bench --compare REFERENCE.tsv OTHER.tsv...
//
// It prints each row as it is measured, then writes DIR/<machine>[.<target>]
// .md, .svg and .tsv when --out is given.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../codecs/base64.h"
#include "../codecs/quoted_printable.h"
#include "../codecs/url_component.h"
#include "harness.h"
#include "inputs.h"
#include "peers.h"
#include "results.h"
#include "scalar_passes.h"
#include "stand_in_host.h"

namespace kovabench {
namespace {

#if defined(_WIN32) && defined(__x86_64__)
constexpr const char* kTarget = "windows-x86_64";
#elif defined(_WIN32)
constexpr const char* kTarget = "windows-i686";
#elif defined(__i386__)
constexpr const char* kTarget = "linux-i686";
#elif defined(__x86_64__)
constexpr const char* kTarget = "linux-x86_64";
#else
constexpr const char* kTarget = "other";
#endif

// --- The codecs' passes in one shape -----------------------------------------

struct Passes {
  void (*prepare)();
  KovaBenchCount count;
  KovaBenchWrite write;
  KovaBenchCount scalarCount;  // null where no scalar reference is exposed
  KovaBenchWrite scalarWrite;
};

Passes Base64Encoder() {
  return {nullptr,
          [](const uint8_t*, int32_t length, int32_t lineWrap) {
            return kova::Base64EncodeCount(length, lineWrap);
          },
          kova::Base64EncodeWrite, nullptr, KOVA_BENCH_SCALAR(Base64EncodeWriteScalar)};
}
Passes Base64Decoder() {
  return {
      kova::BuildBase64DecodeTable,
      [](const uint8_t* p, int32_t length, int32_t) { return kova::Base64DecodeCount(p, length); },
      [](const uint8_t* p, int32_t length, uint8_t* q, int32_t n, int32_t) {
        kova::Base64DecodeWrite(p, length, q, n);
      },
      KOVA_BENCH_SCALAR(Base64DecodeCountScalar), KOVA_BENCH_SCALAR(Base64DecodeWriteScalar)};
}
Passes QuotedPrintableEncoder() {
  return {nullptr,
          [](const uint8_t* p, int32_t length, int32_t) {
            return kova::QuotedPrintableEncodeCount(p, length);
          },
          [](const uint8_t* p, int32_t length, uint8_t* q, int32_t n, int32_t) {
            kova::QuotedPrintableEncodeWrite(p, length, q, n);
          },
          KOVA_BENCH_SCALAR(QuotedPrintableEncodeCountScalar),
          KOVA_BENCH_SCALAR(QuotedPrintableEncodeWriteScalar)};
}
Passes QuotedPrintableDecoder() {
  return {nullptr,
          [](const uint8_t* p, int32_t length, int32_t) {
            return kova::QuotedPrintableDecodeCount(p, length);
          },
          [](const uint8_t* p, int32_t length, uint8_t* q, int32_t n, int32_t) {
            kova::QuotedPrintableDecodeWrite(p, length, q, n);
          },
          KOVA_BENCH_SCALAR(QuotedPrintableDecodeCountScalar),
          KOVA_BENCH_SCALAR(QuotedPrintableDecodeWriteScalar)};
}
Passes UrlComponentEncoder() {
  return {nullptr,
          [](const uint8_t* p, int32_t length, int32_t) {
            return kova::UrlComponentEncodeCount(p, length);
          },
          [](const uint8_t* p, int32_t length, uint8_t* q, int32_t n, int32_t) {
            kova::UrlComponentEncodeWrite(p, length, q, n);
          },
          KOVA_BENCH_SCALAR(UrlComponentEncodeCountScalar),
          KOVA_BENCH_SCALAR(UrlComponentEncodeWriteScalar)};
}
Passes UrlComponentDecoder() {
  return {nullptr,
          [](const uint8_t* p, int32_t length, int32_t) {
            return kova::UrlComponentDecodeCount(p, length);
          },
          [](const uint8_t* p, int32_t length, uint8_t* q, int32_t n, int32_t) {
            kova::UrlComponentDecodeWrite(p, length, q, n);
          },
          KOVA_BENCH_SCALAR(UrlComponentDecodeCountScalar),
          KOVA_BENCH_SCALAR(UrlComponentDecodeWriteScalar)};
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

// --- The jobs ------------------------------------------------------------------

struct Job {
  const char* id;
  const char* method;
  std::optional<int32_t> lineWrap;  // EncodeBase64's argument
  InputKind input;
  PeerTask peers;
  Passes (*passes)();
  const char* notes;
};

const Job kJobs[] = {
    {"EncodeBase64.76.random", "EncodeBase64", 76, InputKind::RandomBytes,
     PeerTask::Base64EncodeWrapped, Base64Encoder,
     "Ours breaks lines after 76 characters with CR LF; OpenSSL's streaming coder after 64 with "
     "LF, GMime's after 76 with LF. The count pass is arithmetic on the length alone."},
    {"EncodeBase64.0.random", "EncodeBase64", 0, InputKind::RandomBytes,
     PeerTask::Base64EncodeUnwrapped, Base64Encoder,
     "lineWrap 0: one line. The count pass is arithmetic on the length alone."},
    {"DecodeBase64.unwrapped", "DecodeBase64", std::nullopt, InputKind::Base64Unwrapped,
     PeerTask::Base64DecodeUnwrapped, Base64Decoder,
     "EVP_DecodeBlock takes only unbroken text, and writes whole groups of three."},
    {"DecodeBase64.wrapped", "DecodeBase64", std::nullopt, InputKind::Base64Wrapped,
     PeerTask::Base64DecodeWrapped, Base64Decoder,
     "Lines of 76 characters and CR LF, as our encoder writes them."},
    {"EncodeQuotedPrintable.text", "EncodeQuotedPrintable", std::nullopt, InputKind::Text,
     PeerTask::QuotedPrintableEncode, QuotedPrintableEncoder,
     "GMime ends its lines with LF alone, where ours keeps CR LF, so its output differs."},
    {"EncodeQuotedPrintable.mail", "EncodeQuotedPrintable", std::nullopt, InputKind::MailText,
     PeerTask::QuotedPrintableEncode, QuotedPrintableEncoder,
     "Mail-like text: an escape every 19 bytes of output or so, most from UTF-8 letters."},
    {"EncodeQuotedPrintable.random", "EncodeQuotedPrintable", std::nullopt, InputKind::RandomBytes,
     PeerTask::QuotedPrintableEncode, QuotedPrintableEncoder,
     "The worst case: most bytes become three characters."},
    {"DecodeQuotedPrintable.text", "DecodeQuotedPrintable", std::nullopt,
     InputKind::QuotedPrintableOfText, PeerTask::QuotedPrintableDecode, QuotedPrintableDecoder,
     "Our encoder's output of the text input."},
    {"DecodeQuotedPrintable.mail", "DecodeQuotedPrintable", std::nullopt,
     InputKind::QuotedPrintableOfMail, PeerTask::QuotedPrintableDecode, QuotedPrintableDecoder,
     "Our encoder's output of the mail-like text: an \"=\" every 16 to 22 bytes."},
    {"DecodeQuotedPrintable.random", "DecodeQuotedPrintable", std::nullopt,
     InputKind::QuotedPrintableOfRandom, PeerTask::QuotedPrintableDecode, QuotedPrintableDecoder,
     "Our encoder's output of random bytes: mostly escapes."},
    {"EncodeURLComponent.text", "EncodeURLComponent", std::nullopt, InputKind::Text,
     PeerTask::UrlComponentEncode, UrlComponentEncoder,
     "curl allocates its result, which it frees in the timed call; it refuses inputs over "
     "8,000,000 bytes, so it has no 16 MiB figure."},
    {"EncodeURLComponent.mail", "EncodeURLComponent", std::nullopt, InputKind::MailText,
     PeerTask::UrlComponentEncode, UrlComponentEncoder,
     "Mail-like text: UTF-8 letters, \"=\", \"%\"."},
    {"EncodeURLComponent.random", "EncodeURLComponent", std::nullopt, InputKind::RandomBytes,
     PeerTask::UrlComponentEncode, UrlComponentEncoder,
     "Mostly escapes. curl leaves \"~\" as it is, so its output differs here."},
    {"DecodeURLComponent.text", "DecodeURLComponent", std::nullopt, InputKind::UrlEncodedText,
     PeerTask::UrlComponentDecode, UrlComponentDecoder, "Our encoder's output of the text input."},
    {"DecodeURLComponent.mail", "DecodeURLComponent", std::nullopt, InputKind::UrlEncodedMail,
     PeerTask::UrlComponentDecode, UrlComponentDecoder,
     "Our encoder's output of the mail-like text."},
    {"DecodeURLComponent.random", "DecodeURLComponent", std::nullopt, InputKind::UrlEncodedRandom,
     PeerTask::UrlComponentDecode, UrlComponentDecoder,
     "Our encoder's output of random bytes: mostly escapes."},
};

std::string Title(const Job& job) {
  std::string title = job.method;
  if (job.lineWrap) title += " " + std::to_string(*job.lineWrap);
  return title + " ← " + InputKindName(job.input);
}

std::optional<kovahost::Argument> SecondArgument(const Job& job) {
  if (job.lineWrap) return kovahost::Argument::Int(*job.lineWrap);
  return std::nullopt;
}

struct Options {
  std::string module = KOVA_MODULE_PATH;
  std::string outDir;
  std::string machine;
  std::string only;
  size_t offset = 0;
  bool smoke = false;
  Settings settings;
  std::vector<size_t> sizes = {1u << 10, 64u << 10, 1u << 20, 16u << 20};
};

[[noreturn]] void Die(const std::string& message) {
  fprintf(stderr, "kova_bench: %s\n", message.c_str());
  exit(1);
}

// --- One job at one size -------------------------------------------------------

std::string Expected(const Passes& passes, const std::string& input, int32_t option) {
  const auto* p = reinterpret_cast<const uint8_t*>(input.data());
  const int32_t length = static_cast<int32_t>(input.size());
  const int32_t n = passes.count(p, length, option);
  if (n < 0) Die("a counting pass refused a benchmark input");
  std::string out(static_cast<size_t>(n), '\0');
  passes.write(p, length, reinterpret_cast<uint8_t*>(out.data()), n, option);
  return out;
}

// Base64 encoders break lines in their own styles; the characters must
// still be ours.
bool SameResult(const Job& job, const std::string& peer, const std::string& ours) {
  if (job.peers != PeerTask::Base64EncodeWrapped) return peer == ours;
  auto characters = [](const std::string& text) {
    std::string out;
    for (char c : text) {
      if (c != '\r' && c != '\n') out += c;
    }
    return out;
  };
  return characters(peer) == characters(ours);
}

// Where a peer's result parts from ours, for the notes on each job.
void ReportDifference(const std::string& name, const Job& job, size_t size, const std::string& peer,
                      const std::string& ours) {
  size_t at = 0;
  while (at < peer.size() && at < ours.size() && peer[at] == ours[at]) ++at;
  auto show = [at](const std::string& text) {
    std::string out;
    for (size_t i = at; i < text.size() && i < at + 12; ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      char piece[8];
      snprintf(piece, sizeof piece, c >= 0x20 && c < 0x7F && c != '\\' ? "%c" : "\\x%02X", c);
      out += piece;
    }
    return out;
  };
  fprintf(stderr,
          "kova_bench: note: %s, %s, %s: %zu bytes, ours %zu; from byte %zu \"%s\", ours "
          "\"%s\"\n",
          name.c_str(), Title(job).c_str(), SizeLabel(size).c_str(), peer.size(), ours.size(), at,
          show(peer).c_str(), show(ours).c_str());
}

Row MeasureRow(kovahost::StandInHost& host, const Job& job, size_t size, const Options& options) {
  const Passes passes = job.passes();
  if (passes.prepare != nullptr) passes.prepare();
  const int32_t option = job.lineWrap.value_or(0);
  const std::string input = MakeInput(job.input, size);
  const std::string expected = Expected(passes, input, option);
  const int32_t length = static_cast<int32_t>(input.size());
  const int32_t n = static_cast<int32_t>(expected.size());

  // Our passes, memcpy and the peers read the same aligned copy; each
  // writes into its own aligned buffer.
  const AlignedBuffer source = CopyAligned(input, options.offset);
  AlignedBuffer target(std::max<size_t>(expected.size(), 1), options.offset);
  AlignedBuffer copyTarget(input.size(), options.offset);
  AlignedBuffer peerTarget(PeerOutputCapacity(input.size()), options.offset);
  const uint8_t* p = source.data();
  uint8_t* q = target.data();

  std::vector<Candidate> candidates;
  std::vector<bool> matches;

  // The whole frame: the host finds the method, the module locks, counts,
  // builds, writes, tags; the result goes back to the host. Twice: with
  // plain heap strings, as a production host makes them, and with the
  // stand-in host's checked ones (a fresh mapping with a guard page and
  // poison bytes for every string).
  host.SetCheckedStrings(false);
  HostString data = host.NewString(input);
  host.SetCheckedStrings(true);
  HostString guarded = host.NewString(input);
  if (data == nullptr || guarded == nullptr) {
    Die("the stand-in host could not make a " + SizeLabel(size) + " string");
  }
  const std::optional<kovahost::Argument> second = SecondArgument(job);
  for (bool checked : {true, false}) {
    host.SetCheckedStrings(checked);
    HostString result = nullptr;
    std::string error;
    if (!host.Invoke(job.method, checked ? guarded : data, second, &result, &error) ||
        result == nullptr) {
      Die(std::string(job.method) + " failed through the frame: " + error);
    }
    if (host.Bytes(result) != expected) {
      // Most often the module and this program were built from different
      // snapshots of the codecs.
      Die(std::string(job.method) + " through the frame differs from its passes on " +
          InputKindName(job.input) + ", " + SizeLabel(size) + " (is the module up to date?)");
    }
    host.Release(result);
  }
  const char* method = job.method;
  candidates.push_back(MakeCandidate("frame", "frame", [&host, method, data, second] {
    host.SetCheckedStrings(false);
    HostString result = nullptr;
    host.Invoke(method, data, second, &result, nullptr);
    host.Release(result);
  }));
  candidates.push_back(
      MakeCandidate("frame, checked strings", "frame-checked", [&host, method, guarded, second] {
        host.SetCheckedStrings(true);
        HostString result = nullptr;
        host.Invoke(method, guarded, second, &result, nullptr);
        host.Release(result);
      }));
  matches.insert(matches.end(), 2, true);

  const KovaBenchCount count = passes.count;
  const KovaBenchWrite write = passes.write;
  candidates.push_back(MakeCandidate("count + write", "passes", [=] {
    const int32_t m = count(p, length, option);
    write(p, length, q, m, option);
    Clobber(q);
  }));
  candidates.push_back(
      MakeCandidate("count pass", "passes", [=] { Keep(count(p, length, option)); }));
  candidates.push_back(MakeCandidate("write pass", "passes", [=] {
    write(p, length, q, n, option);
    Clobber(q);
  }));
  matches.insert(matches.end(), 3, true);

  if (passes.scalarCount != nullptr) {
    const KovaBenchCount scalarCount = passes.scalarCount;
    candidates.push_back(
        MakeCandidate("scalar count", "scalar", [=] { Keep(scalarCount(p, length, option)); }));
    matches.push_back(scalarCount(p, length, option) == n);
  }
  if (passes.scalarWrite != nullptr) {
    const KovaBenchWrite scalarWrite = passes.scalarWrite;
    candidates.push_back(MakeCandidate("scalar write", "scalar", [=] {
      scalarWrite(p, length, q, n, option);
      Clobber(q);
    }));
    scalarWrite(p, length, q, n, option);
    matches.push_back(memcmp(q, expected.data(), expected.size()) == 0);
  }

  // The host's own share: one new plain string of the result's size, made
  // (with a copy in) and released.
  candidates.push_back(MakeCandidate("host: one result-size string", "host", [&host, &expected] {
    host.SetCheckedStrings(false);
    host.Release(host.NewString(expected));
  }));
  matches.push_back(true);

  uint8_t* copied = copyTarget.data();
  const size_t bytes = input.size();
  candidates.push_back(MakeCandidate("memcpy", "limit", [=] {
    memcpy(copied, p, bytes);
    Clobber(copied);
  }));
  matches.push_back(true);

  for (const Peer& peer : PeersFor(job.peers)) {
    std::string kept;
    uint8_t* out = peerTarget.data();
    peer.run(p, bytes, out, &kept);
    if (kept.empty() && !expected.empty()) {
      // A peer that refuses the input has no figure to give at this size.
      fprintf(stderr, "kova_bench: note: %s refused %s, %s\n", peer.name.c_str(),
              Title(job).c_str(), SizeLabel(size).c_str());
      continue;
    }
    matches.push_back(SameResult(job, kept, expected));
    if (!matches.back()) ReportDifference(peer.name, job, size, kept, expected);
    auto* run = peer.run;
    candidates.push_back(MakeCandidate(peer.name, "peer", [=] {
      Keep(static_cast<int64_t>(run(p, bytes, out, nullptr)));
      Clobber(out);
    }));
  }

  const size_t errorsBefore = host.Errors().size();
  const std::vector<Timing> timings = MeasureSideBySide(candidates, options.settings);
  host.SetCheckedStrings(true);
  host.Release(data);
  host.Release(guarded);
  const std::vector<std::string> errors = host.Errors();
  for (size_t i = errorsBefore; i < errors.size(); ++i) {
    fprintf(stderr, "kova_bench: host error: %s\n", errors[i].c_str());
  }

  Row row;
  row.size = size;
  for (size_t c = 0; c < candidates.size(); ++c) {
    Entry entry;
    entry.name = candidates[c].name;
    entry.group = candidates[c].group;
    entry.gbps = static_cast<double>(bytes) / timings[c].median / 1e9;
    entry.spread = timings[c].spread;
    entry.matches = matches[c];
    row.entries.push_back(entry);
  }
  return row;
}

// --- Small calls: the frame's own cost ----------------------------------------

// hostStringNs[0] and [1]: a 16-byte plain and checked string made and
// released, the host's own floor under a call.
std::vector<SmallCall> MeasureSmallCalls(kovahost::StandInHost& host, const Options& options,
                                         double hostStringNs[2]) {
  std::vector<SmallCall> calls;
  const std::string text = MakeInput(InputKind::Text, 16);
  {
    Settings settings = options.settings;
    const std::vector<Timing> t =
        MeasureSideBySide({MakeCandidate("plain", "host",
                                         [&host, &text] {
                                           host.SetCheckedStrings(false);
                                           host.Release(host.NewString(text));
                                         }),
                           MakeCandidate("checked", "host",
                                         [&host, &text] {
                                           host.SetCheckedStrings(true);
                                           host.Release(host.NewString(text));
                                         })},
                          settings);
    host.SetCheckedStrings(true);
    hostStringNs[0] = t[0].median * 1e9;
    hostStringNs[1] = t[1].median * 1e9;
  }
  struct Small {
    const char* method;
    InputKind kind;
    Passes (*passes)();
  };
  const Small smalls[] = {
      {"EncodeBase64", InputKind::RandomBytes, Base64Encoder},
      {"DecodeBase64", InputKind::Base64Unwrapped, Base64Decoder},
      {"EncodeQuotedPrintable", InputKind::Text, QuotedPrintableEncoder},
      {"DecodeQuotedPrintable", InputKind::QuotedPrintableOfText, QuotedPrintableDecoder},
      {"EncodeURLComponent", InputKind::Text, UrlComponentEncoder},
      {"DecodeURLComponent", InputKind::UrlEncodedText, UrlComponentDecoder},
  };
  for (const Small& small : smalls) {
    if (!options.only.empty() &&
        std::string(small.method).find(options.only) == std::string::npos) {
      continue;
    }
    const std::string input = MakeInput(small.kind, 16);
    const Passes passes = small.passes();
    if (passes.prepare != nullptr) passes.prepare();
    const int32_t option = std::string(small.method) == "EncodeBase64" ? 76 : 0;
    const std::string expected = Expected(passes, input, option);
    const AlignedBuffer source = CopyAligned(input);
    AlignedBuffer target(expected.size() + 1);
    const uint8_t* p = source.data();
    uint8_t* q = target.data();
    const int32_t length = static_cast<int32_t>(input.size());

    host.SetCheckedStrings(false);
    HostString data = host.NewString(input);
    host.SetCheckedStrings(true);
    HostString guarded = host.NewString(input);
    const char* method = small.method;
    const KovaBenchCount count = passes.count;
    const KovaBenchWrite write = passes.write;
    const std::vector<Candidate> candidates = {
        MakeCandidate("frame", "frame",
                      [&host, method, data] {
                        host.SetCheckedStrings(false);
                        HostString result = nullptr;
                        host.Invoke(method, data, std::nullopt, &result, nullptr);
                        host.Release(result);
                      }),
        MakeCandidate("checked", "frame",
                      [&host, method, guarded] {
                        host.SetCheckedStrings(true);
                        HostString result = nullptr;
                        host.Invoke(method, guarded, std::nullopt, &result, nullptr);
                        host.Release(result);
                      }),
        MakeCandidate("with strings", "frame",
                      [&host, method, &input] {
                        host.SetCheckedStrings(false);
                        HostString in = host.NewString(input);
                        HostString result = nullptr;
                        host.Invoke(method, in, std::nullopt, &result, nullptr);
                        host.Release(result);
                        host.Release(in);
                      }),
        MakeCandidate("passes", "passes",
                      [=] {
                        const int32_t m = count(p, length, option);
                        write(p, length, q, m, option);
                        Clobber(q);
                      }),
    };
    const std::vector<Timing> t = MeasureSideBySide(candidates, options.settings);
    host.SetCheckedStrings(true);
    host.Release(data);
    host.Release(guarded);
    SmallCall call;
    call.method = small.method;
    call.frameNs = t[0].median * 1e9;
    call.callsPerSecond = 1 / t[0].median;
    call.checkedNs = t[1].median * 1e9;
    call.withStringsNs = t[2].median * 1e9;
    call.passesNs = t[3].median * 1e9;
    printf(
        "16-byte %-22s %9.0f calls/s  %6.0f ns per call (checked strings %6.0f, with "
        "NewString %6.0f)  %5.1f ns in the passes\n",
        call.method.c_str(), call.callsPerSecond, call.frameNs, call.checkedNs, call.withStringsNs,
        call.passesNs);
    calls.push_back(call);
  }
  printf("stand-in host NewString + Release of 16 bytes: %.0f ns plain, %.0f ns checked\n",
         hostStringNs[0], hostStringNs[1]);
  return calls;
}

// --- Peak memory of one large call ---------------------------------------------

// Resident kilobytes from /proc/self/status ("VmRSS", "VmHWM"); -1 where the
// file is not there.
int64_t StatusKb(const char* field) {
#if defined(_WIN32)
  // Under wine the path opens the wine server's file, not this process's.
  (void)field;
  return -1;
#else
  FILE* file = fopen("/proc/self/status", "r");
  if (file == nullptr) return -1;
  char line[256];
  int64_t value = -1;
  const size_t fieldLength = strlen(field);
  while (fgets(line, sizeof line, file) != nullptr) {
    if (strncmp(line, field, fieldLength) == 0 && line[fieldLength] == ':') {
      value = strtoll(line + fieldLength + 1, nullptr, 10);
      break;
    }
  }
  fclose(file);
  return value;
#endif
}

// Sets the high-water mark back to the present resident size.
bool ResetHighWater() {
#if defined(_WIN32)
  return false;
#else
  FILE* file = fopen("/proc/self/clear_refs", "w");
  if (file == nullptr) return false;
  const bool written = fputs("5", file) >= 0;
  return fclose(file) == 0 && written;
#endif
}

std::vector<MemoryProbe> MeasureMemory(kovahost::StandInHost& host, const Options& options,
                                       size_t size) {
  std::vector<MemoryProbe> probes;
  struct Large {
    const char* method;
    InputKind kind;
    Passes (*passes)();
  };
  const Large larges[] = {
      {"EncodeBase64", InputKind::RandomBytes, Base64Encoder},
      {"DecodeBase64", InputKind::Base64Wrapped, Base64Decoder},
      {"EncodeQuotedPrintable", InputKind::Text, QuotedPrintableEncoder},
      {"DecodeQuotedPrintable", InputKind::QuotedPrintableOfText, QuotedPrintableDecoder},
      {"EncodeURLComponent", InputKind::Text, UrlComponentEncoder},
      {"DecodeURLComponent", InputKind::UrlEncodedText, UrlComponentDecoder},
  };
  for (const Large& large : larges) {
    if (!options.only.empty() &&
        std::string(large.method).find(options.only) == std::string::npos) {
      continue;
    }
    const std::string input = MakeInput(large.kind, size);
    const Passes passes = large.passes();
    if (passes.prepare != nullptr) passes.prepare();
    MemoryProbe probe;
    probe.method = large.method;
    probe.input = InputKindName(large.kind);
    probe.inputBytes = static_cast<int64_t>(input.size());

    host.ClearTrace();
    host.SetTracing(true);
#if defined(__GLIBC__)
    // Freed heap pages would otherwise stay resident and hide the pages the
    // call touches again.
    malloc_trim(0);
#endif
    const int64_t before = ResetHighWater() ? StatusKb("VmRSS") : -1;
    HostString data = host.NewString(input);
    HostString result = nullptr;
    host.Invoke(large.method, data, std::nullopt, &result, nullptr);
    probe.resultBytes = host.Length(result);
    host.Release(result);
    host.Release(data);
    const int64_t peak = before >= 0 ? StatusKb("VmHWM") : -1;
    host.SetTracing(false);
    if (before >= 0 && peak >= 0) probe.measured = (peak - before) * 1024;

    // Nothing is released before the result is made, so every string the
    // call creates is alive at its end: the input, what the module builds
    // and, for a decoder, the host's copy under the caller's encoding.
    probe.asked = 0;
    int copies = 0;
    for (const std::string& line : host.Trace()) {
      long long asked = 0;
      if (sscanf(line.c_str(), "KOVABuildString(null, %lld)", &asked) == 1) probe.asked += asked;
      if (line.rfind("DefineEncoding(", 0) == 0) ++copies;
    }
    probe.hostStrings = probe.inputBytes + probe.asked + copies * probe.resultBytes;
    host.ClearTrace();
    auto mib = [](int64_t bytes) {
      char text[32];
      snprintf(text, sizeof text, "%.2f MiB", static_cast<double>(bytes) / (1 << 20));
      return bytes < 0 ? std::string("n/a") : std::string(text);
    };
    printf("%s %-22s input + result %s, module asked for %s, host strings %s, measured %s\n",
           SizeLabel(size).c_str(), probe.method.c_str(),
           mib(probe.inputBytes + probe.resultBytes).c_str(), mib(probe.asked).c_str(),
           mib(probe.hostStrings).c_str(), mib(probe.measured).c_str());
    probes.push_back(probe);
  }
  return probes;
}

// --- The run ---------------------------------------------------------------------

std::string MachineName() {
  FILE* file = fopen("/proc/cpuinfo", "r");
  if (file == nullptr) return "unknown machine";
  char line[512];
  std::string name = "unknown machine";
  while (fgets(line, sizeof line, file) != nullptr) {
    if (strncmp(line, "model name", 10) == 0) {
      const char* colon = strchr(line, ':');
      if (colon != nullptr) {
        name = colon + 1;
        while (!name.empty() && isspace(static_cast<unsigned char>(name.front()))) name.erase(0, 1);
        while (!name.empty() && isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
      }
      break;
    }
  }
  fclose(file);
  return name;
}

std::string Slug(const std::string& text) {
  std::string slug;
  for (unsigned char c : text) {
    if (isalnum(c)) {
      slug += static_cast<char>(tolower(c));
    } else if (!slug.empty() && slug.back() != '-') {
      slug += '-';
    }
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug.empty() ? "machine" : slug;
}

bool WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary);
  out << contents;
  return static_cast<bool>(out);
}

void Usage() {
  fputs(
      "usage: kova_bench [--out DIR] [--machine NAME] [--quick | --smoke] [--only TEXT]\n"
      "                  [--sizes N,N...] [--offset N] [--rounds N] [--round-ms N] [--module "
      "PATH]\n"
      "       kova_bench --compare REFERENCE.tsv OTHER.tsv...\n",
      stderr);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Die(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--out") {
      options.outDir = value();
    } else if (arg == "--machine") {
      options.machine = value();
    } else if (arg == "--only") {
      options.only = value();
    } else if (arg == "--module") {
      options.module = value();
    } else if (arg == "--offset") {
      options.offset = strtoul(value().c_str(), nullptr, 10) % kAlignment;
    } else if (arg == "--rounds") {
      options.settings.rounds = atoi(value().c_str());
    } else if (arg == "--round-ms") {
      options.settings.roundSeconds = atof(value().c_str()) / 1000;
    } else if (arg == "--sizes") {
      // A comma-separated list of byte counts, to rerun a few rows quickly.
      options.sizes.clear();
      const std::string list = value();
      for (size_t at = 0; at < list.size();) {
        char* end = nullptr;
        const unsigned long bytes = strtoul(list.c_str() + at, &end, 10);
        if (bytes == 0 || end == list.c_str() + at)
          Die("--sizes takes byte counts, such as 1024,65536");
        options.sizes.push_back(bytes);
        at = static_cast<size_t>(end - list.c_str()) + (*end == ',');
      }
    } else if (arg == "--quick") {
      options.settings = {0.02, 3};
    } else if (arg == "--smoke") {
      // Every code path once, quickly: the build's own check that the
      // benchmark still runs and that what it times gives the right bytes.
      options.smoke = true;
      options.settings = {0.0005, 1};
      options.sizes = {1u << 10, 64u << 10};
    } else {
      Usage();
      exit(arg == "-h" || arg == "--help" ? 0 : 2);
    }
  }
  return options;
}

int Main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "--compare") == 0) {
    std::vector<std::string> paths(argv + 2, argv + argc);
    std::string table, error;
    if (!CompareTsv(paths, &table, &error)) Die(error);
    fputs(table.c_str(), stdout);
    return 0;
  }
  const Options options = ParseOptions(argc, argv);

  Run run;
  run.machine = options.machine.empty() ? MachineName() : options.machine;
  run.target = kTarget;
#if defined(__clang__)
  run.compiler = std::string("clang ") + __clang_version__;
#elif defined(__GNUC__)
  run.compiler = std::string("GCC ") + __VERSION__;
#endif
  run.peers = PeerVersions();
  run.scalars = ScalarsFound();
  char settings[160];
  snprintf(settings, sizeof settings,
           "median of %d rounds of at least %.0f ms per candidate, after a warm-up; candidates "
           "of a row interleaved",
           options.settings.rounds, options.settings.roundSeconds * 1000);
  run.settings = settings;
  run.alignment = "our passes, memcpy and the peers read and write 64-byte aligned buffers" +
                  (options.offset != 0 ? " moved by " + std::to_string(options.offset) + " bytes"
                                       : std::string()) +
                  "; the frame reads and writes host strings, which end at a guard page "
                  "(their first byte is wherever length + 1 before the page end falls)";
  printf("kova_bench: %s, %s; %s\npeers: %s\nscalar references: %s\n\n", run.machine.c_str(),
         run.target.c_str(), run.compiler.c_str(), run.peers.c_str(), run.scalars.c_str());

  kovahost::StandInHost host;
  std::string error;
  if (!host.LoadModule(options.module, /*fresh=*/false, &error)) {
    Die("cannot load " + options.module + ": " + error);
  }

  for (const Job& job : kJobs) {
    if (!options.only.empty() && std::string(job.id).find(options.only) == std::string::npos) {
      continue;
    }
    JobResult result;
    result.id = job.id;
    result.title = Title(job);
    result.notes = job.notes;
    for (size_t size : options.sizes) {
      result.rows.push_back(MeasureRow(host, job, size, options));
      PrintRowText(result, result.rows.back());
    }
    run.jobs.push_back(std::move(result));
  }
  printf("\n");
  run.smallCalls = MeasureSmallCalls(host, options, run.hostStringNs);
  printf("\n");
  run.memory = MeasureMemory(host, options, options.smoke ? (64u << 10) : (16u << 20));

  bool failed = false;
  if (!host.Errors().empty()) {
    fprintf(stderr, "kova_bench: the stand-in host recorded %zu errors\n", host.Errors().size());
    failed = true;
  }
  for (const JobResult& job : run.jobs) {
    for (const Row& row : job.rows) {
      for (const Entry& entry : row.entries) {
        // A scalar reference must give our bytes; a peer may differ by design.
        if (entry.group == "scalar" && !entry.matches) {
          fprintf(stderr, "kova_bench: %s differs from the public pass in %s, %s\n",
                  entry.name.c_str(), job.title.c_str(), SizeLabel(row.size).c_str());
          failed = true;
        }
      }
    }
  }

  printf("\nSummary\n\n%s", SummaryMarkdown(run).c_str());
  if (!options.outDir.empty()) {
    std::string base = options.outDir + "/" + Slug(run.machine);
    if (run.target != "linux-x86_64") base += "." + run.target;
    const bool written = WriteFile(base + ".md", MarkdownReport(run)) &&
                         WriteFile(base + ".svg", SvgChart(run)) &&
                         WriteFile(base + ".tsv", Tsv(run));
    if (!written) Die("cannot write " + base + ".md, .svg, .tsv");
    printf("\nwrote %s.md, %s.svg, %s.tsv\n", base.c_str(), base.c_str(), base.c_str());
  }
  // Only the build's smoke run fails on a difference; a full run has
  // printed it and still writes its figures.
  return failed && options.smoke ? 1 : 0;
}

}  // namespace
}  // namespace kovabench

int main(int argc, char** argv) { return kovabench::Main(argc, argv); }
