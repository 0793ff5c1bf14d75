// kova_bench_modules: two builds of the module, loaded side by side into one
// stand-in host, each method of every benchmark job timed through each
// module's own entry in interleaved rounds: the figures of a change,
// before against after, free of the drift between two runs.
//
//   kova_bench_modules BEFORE AFTER [--sizes N,N...] [--rounds N] [--round-ms N]
//                      [--only TEXT]
//
// Prints one Markdown row per job and size: GB/s of input through each
// module, and after ÷ before, by the median round and by the fastest (on a
// busy machine the fastest round is the one least disturbed). Both modules
// must give the same bytes.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "harness.h"
#include "inputs.h"
#include "jobs.h"
#include "results.h"
#include "stand_in_host.h"

namespace kovabench {
namespace {

// A method's entry in the shape its declaration gives.
HostString Call(const MethodDefinition& record, const Job& job, HostString data) {
  if (job.lineWrap) {
    return reinterpret_cast<StringIntegerMethodFn>(record.function)(data, *job.lineWrap);
  }
  if (strncmp(job.method, "Decode", 6) == 0) {
    return reinterpret_cast<StringObjectMethodFn>(record.function)(data, nullptr);
  }
  return reinterpret_cast<StringMethodFn>(record.function)(data);
}

// The host replaces a method registered again, so each module's records
// are kept as it registers them.
using Records = std::vector<kovahost::RegisteredMethod>;

const MethodDefinition& Record(const Records& methods, const char* name) {
  for (const kovahost::RegisteredMethod& method : methods) {
    if (method.name == name) return method.record;
  }
  Die(std::string("no method ") + name + " registered by a module");
}

int Main(int argc, char** argv) {
  if (argc < 3) {
    fputs(
        "usage: kova_bench_modules BEFORE AFTER [--sizes N,N...] [--rounds N] [--round-ms N] "
        "[--only TEXT]\n",
        stderr);
    return 2;
  }
  const std::string before = argv[1], after = argv[2];
  std::vector<size_t> sizes = {1u << 10, 64u << 10};
  Settings settings;
  settings.rounds = 7;
  std::string only;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) Die(arg + " needs a value");
    const std::string value = argv[++i];
    if (arg == "--sizes") {
      sizes.clear();
      for (size_t at = 0; at < value.size();) {
        size_t comma = value.find(',', at);
        if (comma == std::string::npos) comma = value.size();
        sizes.push_back(strtoull(value.substr(at, comma - at).c_str(), nullptr, 10));
        at = comma + 1;
      }
    } else if (arg == "--rounds") {
      settings.rounds = atoi(value.c_str());
    } else if (arg == "--round-ms") {
      settings.roundSeconds = atof(value.c_str()) / 1000;
    } else if (arg == "--only") {
      only = value;
    } else {
      Die("unknown option " + arg);
    }
  }

  kovahost::StandInHost host;
  host.SetCheckedStrings(false);
  std::string error;
  // Private copies, so that two files of the same name load as two modules.
  if (!host.LoadModule(before, /*fresh=*/true, &error)) Die("cannot load " + before + ": " + error);
  const Records beforeMethods = host.Methods();
  if (!host.LoadModule(after, /*fresh=*/true, &error)) Die("cannot load " + after + ": " + error);
  const Records afterMethods = host.Methods();

  printf("%s (%s)\nbefore: %s\nafter: %s\n%d interleaved rounds of at least %.0f ms each\n\n",
         MachineName().c_str(), ProcessorFeatures().c_str(), before.c_str(), after.c_str(),
         settings.rounds, settings.roundSeconds * 1000);
  printf(
      "| job | size | before GB/s | after GB/s | after ÷ before | fastest rounds: after ÷ before "
      "|\n"
      "|---|---|---:|---:|---:|---:|\n");
  double lowest = 1e9;
  for (const Job& job : Jobs()) {
    if (!only.empty() && std::string(job.id).find(only) == std::string::npos) continue;
    const MethodDefinition& old = Record(beforeMethods, job.method);
    const MethodDefinition& now = Record(afterMethods, job.method);
    for (size_t size : sizes) {
      const std::string input = MakeInput(job.input, size);
      HostString data = host.NewString(input);
      HostString a = Call(old, job, data), b = Call(now, job, data);
      if (a == nullptr || b == nullptr || host.Bytes(a) != host.Bytes(b)) {
        Die(std::string(job.id) + ": the two modules give different results");
      }
      host.Release(a);
      host.Release(b);
      const std::vector<Candidate> candidates = {
          MakeCandidate("before", "ours", [&] { host.Release(Call(old, job, data)); }),
          MakeCandidate("after", "ours", [&] { host.Release(Call(now, job, data)); }),
      };
      const std::vector<Timing> timings = MeasureSideBySide(candidates, settings);
      const double gbBefore = input.size() / timings[0].median / 1e9;
      const double gbAfter = input.size() / timings[1].median / 1e9;
      const double ratio = gbAfter / gbBefore;
      const double fastestRatio = timings[0].fastest / timings[1].fastest;
      if (ratio < lowest) lowest = ratio;
      printf("| %s | %s | %.3f | %.3f | %.3f | %.3f |\n", Title(job).c_str(),
             SizeLabel(size).c_str(), gbBefore, gbAfter, ratio, fastestRatio);
      fflush(stdout);
      host.Release(data);
    }
  }
  printf("\nlowest after ÷ before: %.3f\n", lowest);
  return 0;
}

}  // namespace
}  // namespace kovabench

int main(int argc, char** argv) { return kovabench::Main(argc, argv); }
