// The memory probe: what one large call of each method holds at its peak,
// from the host's trace of the strings made and from the process's resident
// high-water mark.
#ifndef KOVA_BENCH_MEMORY_H
#define KOVA_BENCH_MEMORY_H

#include <stddef.h>

#include <string>
#include <vector>

#include "results.h"
#include "stand_in_host.h"

namespace kovabench {

// One call of `size` input bytes for each method whose name contains
// `only` (all when empty).
std::vector<MemoryProbe> MeasureMemory(kovahost::StandInHost& host, const std::string& only,
                                       size_t size);

}  // namespace kovabench

#endif
