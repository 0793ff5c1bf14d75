/*
 * Turns measured results into console text, a Markdown report and chart files. WriteReport is the
 * last step: it takes a filled Run, renders the Markdown here and the charts through SvgChart and
 * SummarySvgChart, and writes them under one base path. Entries are looked up by the group and
 * name strings given to them when they were measured, such as "frame", "limit" or "count + write",
 * so a change there must be repeated here. Missing entries come back as null or as a rate of 0.
 */
#include <stdio.h>

#include <fstream>
#include <sstream>
#include <utility>

#include "format.h"
#include "results.h"

namespace kovabench {

// Returns the first entry of the group, or null. The pointer leads into `entries` and holds only
// while that vector is left unchanged.
const Entry* Row::Find(const std::string& group) const {
  for (const Entry& entry : entries) {
    if (entry.group == group) return &entry;
  }
  return nullptr;
}

double Row::Memcpy() const {
  const Entry* limit = Find("limit");
  return limit != nullptr ? limit->gbps : 0;
}

// The strict comparison keeps the earlier of two equally fast peers. Peers whose result differs
// from ours take part as well.
const Entry* Row::BestPeer() const {
  const Entry* best = nullptr;
  for (const Entry& entry : entries) {
    if (entry.group == "peer" && (best == nullptr || entry.gbps > best->gbps)) best = &entry;
  }
  return best;
}

std::string SizeLabel(size_t size) {
  char text[32];
  // MiB is tried first because whole MiB are multiples of 1024 too. Only exact multiples get the
  // larger unit: 1048576 is "1 MiB", 1572864 is "1536 KiB" and 1536 stays "1536 B".
  if (size >= (1u << 20) && size % (1u << 20) == 0) {
    snprintf(text, sizeof text, "%zu MiB", size >> 20);
  } else if (size >= 1024 && size % 1024 == 0) {
    snprintf(text, sizeof text, "%zu KiB", size >> 10);
  } else {
    snprintf(text, sizeof text, "%zu B", size);
  }
  return text;
}

namespace {

std::string PeerCell(const Row& row) {
  const Entry* best = row.BestPeer();
  return best != nullptr ? Rate(best->gbps) + " (" + best->name + ")" : "–";
}

}  // namespace

// The ratios use this row's own memcpy and best peer, so they compare like sizes only. The spread
// is a fraction: 0.03 prints as ±3%.
void PrintRowText(const JobResult& job, const Row& row) {
  const double memcpyRate = row.Memcpy();
  const Entry* best = row.BestPeer();
  printf("%s, %s\n", job.title.c_str(), SizeLabel(row.size).c_str());
  for (const Entry& entry : row.entries) {
    printf("  %-36s %10s GB/s  %7s memcpy  %7s best peer  ±%2.0f%%%s\n", entry.name.c_str(),
           Rate(entry.gbps).c_str(), Ratio(RatioTo(entry.gbps, memcpyRate)).c_str(),
           best != nullptr ? Ratio(RatioTo(entry.gbps, best->gbps)).c_str() : "–",
           entry.spread * 100, entry.matches ? "" : "  (result differs from ours)");
  }
  // Output to a pipe or file is usually held in a buffer; flushing shows each row as soon as it is
  // printed, even in a long run.
  fflush(stdout);
}

std::string SummaryMarkdown(const Run& run) {
  std::ostringstream out;
  out << "| job | size | frame GB/s | frame, checked strings | count + write GB/s | memcpy GB/s | "
         "best peer GB/s | frame ÷ memcpy | frame ÷ peer | passes ÷ peer |\n"
      << "|---|---|---:|---:|---:|---:|---|---:|---:|---:|\n";
  for (const JobResult& job : run.jobs) {
    for (const Row& row : job.rows) {
      // With three or more sizes only the second and the last are kept: of rows A, B, C, D the
      // table shows B and D. One or two rows are all shown, and testing the count first keeps
      // rows[1] within bounds.
      if (job.rows.size() > 2 && row.size != job.rows[1].size && row.size != job.rows.back().size) {
        continue;  // the cache-resident middle and the largest size tell the story
      }
      const Entry* frame = row.Find("frame");
      const Entry* checked = row.Find("frame-checked");
      const Entry* passes = nullptr;
      for (const Entry& entry : row.entries) {
        // Looked up by name because the "passes" group also holds the count pass and the write
        // pass alone.
        if (entry.name == "count + write") passes = &entry;
      }
      const Entry* best = row.BestPeer();
      // A missing frame or passes entry enters the table as rate 0, whereas a missing checked
      // frame or peer shows as a dash.
      const double f = frame != nullptr ? frame->gbps : 0;
      const double p = passes != nullptr ? passes->gbps : 0;
      out << "| " << job.title << " | " << SizeLabel(row.size) << " | " << Rate(f) << " | "
          << (checked != nullptr ? Rate(checked->gbps) : "–") << " | " << Rate(p) << " | "
          << Rate(row.Memcpy()) << " | " << PeerCell(row) << " | "
          << Ratio(RatioTo(f, row.Memcpy())) << " | "
          << (best != nullptr ? Ratio(RatioTo(f, best->gbps)) : "–") << " | "
          << (best != nullptr ? Ratio(RatioTo(p, best->gbps)) : "–") << " |\n";
    }
  }
  return out.str();
}

// Builds the whole report in memory, so the Run must already hold its jobs, small calls and memory
// probes. The lines for vector features and kernel are left out when their strings are empty.
std::string MarkdownReport(const Run& run) {
  std::ostringstream out;
  out << "# Benchmark: " << run.machine << ", " << run.target << "\n\n"
      << (run.features.empty() ? "" : "- Processor's vector features: " + run.features + "\n")
      << "- Compiler: " << run.compiler << "\n"
      << "- Peers: " << run.peers << "\n"
      << "- Scalar references: " << run.scalars << "\n"
      << (run.kernel.empty() ? ""
                             : "- Kernel of the passes: " + run.kernel +
                                   " (the frame runs the kernel the module chooses)\n")
      << "- Timing: " << run.settings << "\n"
      << "- Alignment: " << run.alignment << "\n"
      << "- GB/s are of input bytes (10^9 per second). \"frame\" is Invoke through the stand-in "
         "host plus the Release of the result, on an input string made once, with plain heap "
         "strings as a production host makes them; \"frame, checked strings\" the same with the "
         "stand-in host's guarded, poison-filled strings; \"count + write\" is both passes "
         "called directly into a 64-byte aligned buffer.\n\n"
      << "## Summary\n\n"
      << SummaryMarkdown(run) << "\n";

  out << "## Small calls (16-byte inputs, whole frame)\n\n"
      << "| method | calls/s | ns per call | ns, checked strings | ns with NewString + Release | "
         "ns in the passes |\n"
      << "|---|---:|---:|---:|---:|---:|\n";
  for (const SmallCall& call : run.smallCalls) {
    out << "| " << call.method << " | " << Fixed(call.callsPerSecond, 0) << " | "
        << Fixed(call.frameNs, 0) << " | " << Fixed(call.checkedNs, 0) << " | "
        << Fixed(call.withStringsNs, 0) << " | " << Fixed(call.passesNs, 1) << " |\n";
  }
  out << "\nThe stand-in host's own NewString + Release of 16 bytes takes "
      << Fixed(run.hostStringNs[0], 0) << " ns with plain strings and "
      << Fixed(run.hostStringNs[1], 0)
      << " ns with checked ones (a fresh mapping with a guard page, poison-filled).\n\n";

  out << "## Peak memory of a 16 MiB call\n\n"
      << "| method | input | input + result | the module asked for | host strings alive | "
         "measured peak growth |\n"
      << "|---|---|---:|---:|---:|---:|\n";
  for (const MemoryProbe& probe : run.memory) {
    auto mib = [](int64_t bytes) {
      // A negative count stands for a figure that was not measured. Others are divided by 2^20, so
      // 16777216 bytes come out as 16 MiB.
      return bytes < 0 ? std::string("n/a")
                       : Fixed(static_cast<double>(bytes) / (1 << 20), 2) + " MiB";
    };
    out << "| " << probe.method << " | " << probe.input << " | "
        << mib(probe.inputBytes + probe.resultBytes) << " | " << mib(probe.asked) << " | "
        << mib(probe.hostStrings) << " | " << mib(probe.measured) << " |\n";
  }
  out << "\n\"The module asked for\" sums the byte counts of its KOVABuildString calls (from the "
         "host's trace): the exact result length, nothing more. \"Host strings alive\" adds the "
         "input and, for a decoder, the DefineEncoding result, which shares the bytes of the "
         "module's string rather than copying them. The "
         "measured growth is the resident high-water mark during NewString, Invoke and both "
         "Releases over the resident size before them. Not measured under Windows (n/a): "
         "there the status file seen is the wine server's.\n\n";

  out << "## Every row\n\n";
  for (const JobResult& job : run.jobs) {
    out << "### " << job.title << "\n\n";
    if (!job.notes.empty()) out << job.notes << "\n\n";
    out << "| size | candidate | GB/s | ÷ memcpy | ÷ best peer | spread |\n"
        << "|---|---|---:|---:|---:|---:|\n";
    for (const Row& row : job.rows) {
      // Found once per row and shared by all its lines; the best peer's own line therefore
      // compares it with itself.
      const Entry* best = row.BestPeer();
      for (const Entry& entry : row.entries) {
        out << "| " << SizeLabel(row.size) << " | " << entry.name
            << (entry.matches ? "" : " (result differs)") << " | " << Rate(entry.gbps) << " | "
            << Ratio(RatioTo(entry.gbps, row.Memcpy())) << " | "
            << (best != nullptr ? Ratio(RatioTo(entry.gbps, best->gbps)) : "–") << " | "
            << Fixed(entry.spread * 100, 0) << "% |\n";
      }
    }
    out << "\n";
  }
  return out.str();
}

// All three texts are rendered before the first file is opened. Writing stops at the first
// failure, and files finished before it stay in place. A path of "out/run" gives "out/run.md",
// "out/run.svg" and "out/run.summary.svg"; `error` must not be null, as it is filled on failure.
bool WriteReport(const Run& run, const std::string& path, std::string* error) {
  const std::pair<std::string, std::string> files[] = {
      {path + ".md", MarkdownReport(run)},
      {path + ".svg", SvgChart(run)},
      {path + ".summary.svg", SummarySvgChart(run)},
  };
  for (const auto& [name, contents] : files) {
    // Binary mode keeps each LF as it is on Windows, so the files do not change with the platform.
    std::ofstream out(name, std::ios::binary);
    out << contents;
    // A failed open also sets the stream's fail state and turns the insertion into a no-op, so
    // this one test covers both.
    if (!out) {
      *error = "cannot write " + name;
      return false;
    }
  }
  return true;
}

}  // namespace kovabench
