// Measuring: one job at one size, every candidate of the row side by side
// (the whole frame, our passes, the scalar references, the host's share,
// memcpy and the peers), and the frame's own cost on small calls.
#ifndef KOVA_BENCH_MEASURE_H
#define KOVA_BENCH_MEASURE_H

#include <stddef.h>

#include <string>
#include <vector>

#include "harness.h"
#include "jobs.h"
#include "results.h"
#include "stand_in_host.h"

namespace kovabench {

// Checks every candidate's bytes against our passes before timing; offset
// moves the aligned buffers off their 64-byte boundary.
Row MeasureRow(kovahost::StandInHost& host, const Job& job, size_t size, const Settings& settings,
               size_t offset);

// 16-byte calls of each method whose name contains `only` (all when empty).
// hostStringNs[0] and [1]: a 16-byte plain and checked string made and
// released, the host's own floor under a call.
std::vector<SmallCall> MeasureSmallCalls(kovahost::StandInHost& host, const Settings& settings,
                                         const std::string& only, double hostStringNs[2]);

}  // namespace kovabench

#endif
