/*
 * Produces the benchmark's figures. For one job and size it makes the input, derives the reference
 * bytes from our own passes, holds the frame, the scalar write pass and the peers against them,
 * and then times the candidates side by side. The candidates are closures over raw pointers and
 * host strings that the measuring function owns, so those buffers and strings must stay alive
 * until MeasureSideBySide returns. The host's checked-strings switch is shared state: the closures
 * that make strings set it themselves first, and both measuring functions leave it on when they
 * return.
 */
#include "measure.h"

#include <string.h>

#include <algorithm>

#include "inputs.h"
#include "peers.h"

namespace kovabench {
namespace {

// Runs the passes in the order they need: the count pass gives the exact output length, or a
// negative number for a refusal, and the write pass then fills a string of just that length. A
// refusal ends the run, so callers can take the returned bytes as the reference.
std::string Expected(const kova::Passes& passes, const std::string& input, int32_t option) {
  const auto* p = reinterpret_cast<const uint8_t*>(input.data());
  // The passes take 32-bit lengths, so an input must stay below 2 GiB for this cast to keep its
  // value.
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
  // Every other job is compared byte for byte. For the wrapped one, "QUJD\nREVG" from a peer and
  // "QUJD\r\nREVG" from us both reduce to "QUJDREVG" and count as equal.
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
  // Stops at the first differing byte, or at the shorter length when one result is a prefix of the
  // other: for a peer's "abc" and our "abcd" it ends at 3, so the peer's excerpt is empty and ours
  // shows "d".
  size_t at = 0;
  while (at < peer.size() && at < ours.size() && peer[at] == ours[at]) ++at;
  auto show = [at](const std::string& text) {
    std::string out;
    for (size_t i = at; i < text.size() && i < at + 12; ++i) {
      // Without the unsigned step a byte such as 0xE9 could be a negative char, which %02X would
      // print sign-extended as FFFFFFE9.
      const unsigned char c = static_cast<unsigned char>(text[i]);
      char piece[8];
      // The backslash is escaped too, as \x5C, so that an escape in the note cannot be confused
      // with the same characters in the data. The longest piece is four characters and a
      // terminator.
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

}  // namespace

// A frame that fails or gives other bytes ends the run, because its figures would mean nothing. A
// scalar reference or a peer that differs is still timed and only has its entry marked through
// `matches`.
Row MeasureRow(kovahost::StandInHost& host, const Job& job, size_t size, const Settings& settings,
               size_t offset) {
  const Passes passes = job.passes();
  // The direct passes take the wrap as a plain number, 0 when the job has none. The frame gets its
  // own through SecondArgument, and the two must describe the same wrap for the results to agree.
  const int32_t option = job.lineWrap.value_or(0);
  const std::string input = MakeInput(job.input, size);
  const std::string expected = Expected(passes.ours, input, option);
  const int32_t length = static_cast<int32_t>(input.size());
  const int32_t n = static_cast<int32_t>(expected.size());

  // Our passes, memcpy and the peers read the same aligned copy; each
  // writes into its own aligned buffer.
  const AlignedBuffer source = CopyAligned(input, offset);
  // An empty result still asks for one byte, so the buffer is never requested with size zero.
  AlignedBuffer target(std::max<size_t>(expected.size(), 1), offset);
  AlignedBuffer copyTarget(input.size(), offset);
  AlignedBuffer peerTarget(PeerOutputCapacity(input.size()), offset);
  const uint8_t* p = source.data();
  uint8_t* q = target.data();

  // matches[i] belongs to candidates[i], and the row is put together by index at the end. Whoever
  // adds a candidate must add its flag as well, or the later entries carry the wrong verdict.
  std::vector<Candidate> candidates;
  std::vector<bool> matches;

  // The whole frame: the host finds the method, the module locks, counts,
  // builds, writes, tags; the result goes back to the host. Twice: with
  // plain heap strings, as a production host makes them, and with the
  // stand-in host's checked ones (a fresh mapping with a guard page and
  // poison bytes for every string).
  host.SetCheckedStrings(false);
  // Both input strings are made once, ahead of the timing, so the frame figures hold the call and
  // the release of its result but not the making of the input. They are released after the last
  // timed run.
  HostString data = host.NewString(input);
  host.SetCheckedStrings(true);
  HostString guarded = host.NewString(input);
  if (data == nullptr || guarded == nullptr) {
    Die("the stand-in host could not make a " + SizeLabel(size) + " string");
  }
  const std::optional<kovahost::Argument> second = SecondArgument(job);
  // One untimed call in each string mode proves the frame first. That is why the timed closures
  // below can pass no error string and ignore what Invoke returns.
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
  // The result is released inside the timed call; otherwise each repetition would leave one more
  // string alive.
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
  // Both frame candidates were compared with the expected bytes in the loop above.
  matches.insert(matches.end(), 2, true);

  const auto count = passes.ours.count;
  const auto write = passes.ours.write;
  // The length for the write comes from the count made in the same run, whereas "write pass" below
  // uses the known n and so leaves the counting out.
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
  // These three run the very passes that produced the expected bytes, so there is nothing further
  // to compare.
  matches.insert(matches.end(), 3, true);

  if (passes.scalarCount != nullptr) {
    // Though this is a reference into `passes`, the [=] below copies the function it refers to
    // into the closure.
    const auto& scalarCount = passes.scalarCount;
    candidates.push_back(
        MakeCandidate("scalar count", "scalar", [=] { Keep(scalarCount(p, length, option)); }));
    matches.push_back(scalarCount(p, length, option) == n);
  }
  if (passes.scalarWrite != nullptr) {
    const auto& scalarWrite = passes.scalarWrite;
    candidates.push_back(MakeCandidate("scalar write", "scalar", [=] {
      scalarWrite(p, length, q, n, option);
      Clobber(q);
    }));
    // Runs once outside the timing for the check; the target buffer is shared with our own write
    // pass, so the comparison has to follow directly.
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
  // The copy moves as many bytes as the input has, the same count every candidate's GB/s is worked
  // out from, so the ratios to memcpy share one basis.
  const size_t bytes = input.size();
  candidates.push_back(MakeCandidate("memcpy", "limit", [=] {
    memcpy(copied, p, bytes);
    Clobber(copied);
  }));
  matches.push_back(true);

  for (const Peer& peer : PeersFor(job.peers)) {
    std::string kept;
    uint8_t* out = peerTarget.data();
    // This first run fills `kept` for the comparison. The timed closure passes nullptr instead,
    // which keeps the extra copy out of the figure.
    peer.run(p, bytes, out, &kept);
    // An empty result counts as a refusal only where bytes were expected; if ours is empty as
    // well, the peer goes on and matches.
    if (kept.empty() && !expected.empty()) {
      // A peer that refuses the input has no figure to give at this size.
      fprintf(stderr, "kova_bench: note: %s refused %s, %s\n", peer.name.c_str(),
              Title(job).c_str(), SizeLabel(size).c_str());
      // Leaves before either list has grown, so candidates and flags stay in step.
      continue;
    }
    matches.push_back(SameResult(job, kept, expected));
    if (!matches.back()) ReportDifference(peer.name, job, size, kept, expected);
    // Only the function pointer goes into the closure; the list that `peer` refers into ends with
    // this loop, before the timing starts.
    auto* run = peer.run;
    candidates.push_back(MakeCandidate(peer.name, "peer", [=] {
      Keep(static_cast<int64_t>(run(p, bytes, out, nullptr)));
      Clobber(out);
    }));
  }

  // The host's error list may already hold entries, so its length now marks where those of the
  // timed calls begin. The list is read again after both releases, so anything recorded there is
  // printed too.
  const size_t errorsBefore = host.Errors().size();
  const std::vector<Timing> timings = MeasureSideBySide(candidates, settings);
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
    // Rates are input bytes per median second, for decoders as well: 1 MiB in 0.0001 s is 1048576
    // / 0.0001 / 1e9, about 10.49 GB/s.
    entry.gbps = static_cast<double>(bytes) / timings[c].median / 1e9;
    entry.spread = timings[c].spread;
    entry.matches = matches[c];
    row.entries.push_back(entry);
  }
  return row;
}

// Times the host's string handling first, then four candidates for each chosen method. The
// expected bytes serve here only to size the output buffer.
std::vector<SmallCall> MeasureSmallCalls(kovahost::StandInHost& host, const Settings& settings,
                                         const std::string& only, double hostStringNs[2]) {
  std::vector<SmallCall> calls;
  const std::string text = MakeInput(InputKind::Text, 16);
  {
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
    // Medians are in seconds: 0.000000025 s becomes 25 ns. Index 0 is the plain string and 1 the
    // checked one, following the order of the candidates above.
    hostStringNs[0] = t[0].median * 1e9;
    hostStringNs[1] = t[1].median * 1e9;
  }
  for (const MethodSample& small : MethodSamples()) {
    if (!only.empty() && std::string(small.method).find(only) == std::string::npos) {
      continue;
    }
    const std::string input = MakeInput(small.smallInput, 16);
    const Passes passes = small.passes();
    // The frame calls below send no second argument, while the direct passes need an explicit
    // option. Sixteen bytes encode to 24 Base64 characters, so no line reaches the width of 76.
    const int32_t option = std::string(small.method) == "EncodeBase64" ? 76 : 0;
    const std::string expected = Expected(passes.ours, input, option);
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
    const auto count = passes.ours.count;
    const auto write = passes.ours.write;
    // One call on a string made before the timing, its result plain or checked.
    const auto callOn = [&host, method](HostString in, bool checked) {
      return [&host, method, in, checked] {
        host.SetCheckedStrings(checked);
        HostString result = nullptr;
        host.Invoke(method, in, std::nullopt, &result, nullptr);
        host.Release(result);
      };
    };
    const std::vector<Candidate> candidates = {
        MakeCandidate("frame", "frame", callOn(data, false)),
        MakeCandidate("checked", "frame", callOn(guarded, true)),
        MakeCandidate("with strings", "frame",
                      [&host, method, &input] {
                        // Makes and releases the input within the timed call, so the distance from
                        // "frame" is the cost of the input string.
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
    const std::vector<Timing> t = MeasureSideBySide(candidates, settings);
    host.SetCheckedStrings(true);
    host.Release(data);
    host.Release(guarded);
    SmallCall call;
    call.method = small.method;
    // The indices follow the candidate list above; a candidate inserted there shifts them. A
    // median of 0.0000002 s gives 200 ns and 5,000,000 calls per second.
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

}  // namespace kovabench
