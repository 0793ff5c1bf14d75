// kova_bench: how fast each method runs through the real module and the
// stand-in host, how fast each counting and writing pass runs alone, and
// how both compare with memcpy and with the libraries that do the same
// jobs, all measured side by side in one run.
//
//   kova_bench [--out DIR] [--machine NAME] [--quick | --smoke] [--only TEXT]
//              [--offset N] [--module PATH]
//   kova_bench --compare REFERENCE.tsv OTHER.tsv...
//   kova_bench --report RESULTS.tsv...
//
// It prints each row as it is measured, then writes DIR/<machine>[.<target>]
// .tsv when --out is given, and renders from it the report (.md), the chart
// of every job (.svg) and the summary chart (.summary.svg). --report renders
// those three again from a TSV, with no run.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../codecs/kernels/kernels.h"
#include "harness.h"
#include "jobs.h"
#include "measure.h"
#include "memory.h"
#include "peers.h"
#include "results.h"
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

// --- The run ---------------------------------------------------------------------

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
      "       kova_bench --compare REFERENCE.tsv OTHER.tsv...\n"
      "       kova_bench --report RESULTS.tsv...\n",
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
  if (argc >= 2 && strcmp(argv[1], "--report") == 0) {
    // The report and charts again from committed figures, without a run.
    for (int i = 2; i < argc; ++i) {
      std::string path = argv[i], error;
      Run run;
      if (!ReadTsv(path, &run, &error)) Die(error);
      if (path.size() > 4 && path.compare(path.size() - 4, 4, ".tsv") == 0)
        path.resize(path.size() - 4);
      if (!WriteReport(run, path, &error)) Die(error);
      printf("wrote %s.md, %s.svg, %s.summary.svg\n", path.c_str(), path.c_str(), path.c_str());
    }
    return 0;
  }
  const Options options = ParseOptions(argc, argv);

  Run run;
  run.machine = options.machine.empty() ? MachineName() : options.machine;
  run.features = ProcessorFeatures();
  run.target = kTarget;
#if defined(__clang__)
  run.compiler = std::string("clang ") + __clang_version__;
#elif defined(__GNUC__)
  run.compiler = std::string("GCC ") + __VERSION__;
#endif
  run.peers = PeerVersions();
  run.scalars = ScalarsFound();
  run.kernel = kova::ChosenKernel().name;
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
  printf(
      "kova_bench: %s (%s), %s; %s\npeers: %s\nscalar references: %s\nkernel of the passes: "
      "%s\n\n",
      run.machine.c_str(), run.features.c_str(), run.target.c_str(), run.compiler.c_str(),
      run.peers.c_str(), run.scalars.c_str(), run.kernel.c_str());

  kovahost::StandInHost host;
  std::string error;
  if (!host.LoadModule(options.module, /*fresh=*/false, &error)) {
    Die("cannot load " + options.module + ": " + error);
  }

  for (const Job& job : Jobs()) {
    if (!options.only.empty() && std::string(job.id).find(options.only) == std::string::npos) {
      continue;
    }
    JobResult result;
    result.id = job.id;
    result.title = Title(job);
    result.notes = job.notes;
    result.summary = job.summary;
    for (size_t size : options.sizes) {
      result.rows.push_back(MeasureRow(host, job, size, options.settings, options.offset));
      PrintRowText(result, result.rows.back());
    }
    run.jobs.push_back(std::move(result));
  }
  printf("\n");
  run.smallCalls = MeasureSmallCalls(host, options.settings, options.only, run.hostStringNs);
  printf("\n");
  run.memory = MeasureMemory(host, options.only, options.smoke ? (64u << 10) : (16u << 20));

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
    // The report renders from the TSV as written, the same way as
    // --report renders a committed one.
    const std::string tsv = Tsv(run);
    std::istringstream in(tsv);
    Run written;
    if (!WriteFile(base + ".tsv", tsv)) Die("cannot write " + base + ".tsv");
    if (!ParseTsv(in, &written, &error) || !WriteReport(written, base, &error)) Die(error);
    printf("\nwrote %s.tsv, %s.md, %s.svg, %s.summary.svg\n", base.c_str(), base.c_str(),
           base.c_str(), base.c_str());
  }
  // Only the build's smoke run fails on a difference; a full run has
  // printed it and still writes its figures.
  return failed && options.smoke ? 1 : 0;
}

}  // namespace
}  // namespace kovabench

int main(int argc, char** argv) { return kovabench::Main(argc, argv); }
