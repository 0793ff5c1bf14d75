// What one run measured, and the ways it is shown: a text table on the
// terminal, a Markdown file, an SVG chart and a tab-separated file that a
// later run compares itself with.
#ifndef KOVA_BENCH_RESULTS_H
#define KOVA_BENCH_RESULTS_H

#include <stddef.h>
#include <stdint.h>

#include <iosfwd>
#include <string>
#include <vector>

namespace kovabench {

struct Entry {
  std::string name;
  std::string group;    // frame, frame-checked, passes, scalar, host, limit (memcpy), peer
  double gbps = 0;      // input bytes per nanosecond
  double spread = 0;    // (slowest - fastest round) / median
  bool matches = true;  // result checked against ours before timing
};

struct Row {
  size_t size = 0;
  std::vector<Entry> entries;
  const Entry* Find(const std::string& group) const;  // first of the group
  double Memcpy() const;
  const Entry* BestPeer() const;  // null without peers
};

struct JobResult {
  std::string id;        // "EncodeBase64.76.random": stable across runs, for comparisons
  std::string title;     // "EncodeBase64, lineWrap 76 <- random bytes"
  std::string notes;     // what differs between our job and the peers'
  bool summary = false;  // one of the six rows of the README's summary, one per method
  std::vector<Row> rows;
};

struct SmallCall {
  std::string method;
  double callsPerSecond = 0;  // Invoke + Release of the result, input made once
  double frameNs = 0;         // the same, per call
  double checkedNs = 0;       // the same with the stand-in host's checked strings
  double withStringsNs = 0;   // NewString + Invoke + both Releases, per call
  double passesNs = 0;        // counting and writing passes alone, per call
};

struct MemoryProbe {
  std::string method;
  std::string input;
  int64_t inputBytes = 0;
  int64_t resultBytes = 0;
  int64_t asked = -1;        // bytes the module asked KOVABuildString for (from the trace)
  int64_t hostStrings = -1;  // bytes of the host strings alive at once: input, results, copies
  int64_t measured = -1;     // resident high-water growth over the call; -1: not measurable here
};

struct Run {
  std::string machine;   // lscpu's model name
  std::string features;  // the vector features it reports (ProcessorFeatures)
  std::string target;    // linux-x86_64, linux-i686, windows-i686, windows-x86_64
  std::string compiler;
  std::string peers;
  std::string settings;
  std::string alignment;
  std::string scalars;  // which scalar references were found
  std::string kernel;   // the passes' kernel (KOVA_KERNEL names another)
  std::vector<JobResult> jobs;
  std::vector<SmallCall> smallCalls;
  double hostStringNs[2] = {0, 0};  // NewString + Release of 16 bytes, plain and checked
  std::vector<MemoryProbe> memory;
};

std::string SizeLabel(size_t size);  // "1 KiB", "16 MiB"

void PrintRowText(const JobResult& job, const Row& row);  // as each row finishes
std::string MarkdownReport(const Run& run);
std::string SummaryMarkdown(const Run& run);  // one line per job, the largest sizes
std::string SvgChart(const Run& run);         // every candidate of every job
std::string SummarySvgChart(const Run& run);  // the summary jobs: ours, best peer, memcpy
std::string Tsv(const Run& run);

// A run back from what Tsv wrote: everything the report and the charts
// show, so that a committed run renders again without being measured.
bool ParseTsv(std::istream& in, Run* run, std::string* error);
bool ReadTsv(const std::string& path, Run* run, std::string* error);

// PATH.md, PATH.svg and PATH.summary.svg, rendered from a run.
bool WriteReport(const Run& run, const std::string& path, std::string* error);

// Compares runs written by Tsv (the first is the reference), as Markdown.
bool CompareTsv(const std::vector<std::string>& paths, std::string* out, std::string* error);

}  // namespace kovabench

#endif
