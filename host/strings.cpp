// String records: guarded memory, handles, references and tombstones.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <utility>

#include "internal.h"

#include "platform.h"

namespace kovahost::detail {

namespace {

size_t PageSize() {
  static const size_t size = [] {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<size_t>(info.dwPageSize);
#else
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<size_t>(page) : size_t{4096};
#endif
  }();
  return size;
}

// Chunk ids for string handles, shared by every host in the process.
std::atomic<uintptr_t> nextChunkId{1};
constexpr uintptr_t kMaxChunkId = UINTPTR_MAX >> HostCore::kChunkBits;

// Plain blocks are kept when freed and handed out again to a string that
// fits, so that a frame's result costs what a production host's would, not
// wine's heap: there every allocation and every free took some 130 ns (a
// call makes and frees three), and every block from about 126 KB on was
// mapped afresh (making, filling and freeing 200 KB took 80 microseconds,
// of which the filling takes 10), where a Windows heap serves blocks up to
// 508 KB from its own segments. Blocks up to kSmallUpTo come in powers of
// two, kept by size class; larger ones up to kKeptUpTo, a few of any size.
// One keeper for the process, never destroyed: a block may be freed by a
// host that outlives any static.
constexpr size_t kSmallFrom = 64;
constexpr size_t kSmallUpTo = size_t{32} << 10;
constexpr size_t kKeptUpTo = size_t{16} << 20;
constexpr int kSmallClasses = 10;  // 64 B, 128 B, ... 32 KiB
static_assert(kSmallFrom << (kSmallClasses - 1) == kSmallUpTo, "one class per power of two");

struct KeptBlock {
  void* base;
  size_t size;
  char* bytes;
};
struct KeptBlocks {
  static constexpr int kLarge = 4;
  static constexpr int kPerClass = 8;
  std::mutex mutex;
  KeptBlock large[kLarge] = {};
  int largeCount = 0;
  KeptBlock small[kSmallClasses][kPerClass] = {};
  int smallCount[kSmallClasses] = {};
};
KeptBlocks& Keeper() {
  static KeptBlocks* const keeper = new KeptBlocks;
  return *keeper;
}

// The class of a small block of `size` bytes, a power of two.
int SmallClass(size_t size) {
  int c = 0;
  while ((kSmallFrom << c) < size) ++c;
  return c;
}

// A kept block for `size` bytes (a small class's own size, or a large block
// of at least `size` bytes and at most twice that), into block.
bool TakeKept(size_t size, GuardedBlock* block) {
  if (size > kKeptUpTo) return false;
  KeptBlocks& keeper = Keeper();
  std::lock_guard<std::mutex> lock(keeper.mutex);
  KeptBlock* taken = nullptr;
  if (size <= kSmallUpTo) {
    const int c = SmallClass(size);
    if (keeper.smallCount[c] > 0) taken = &keeper.small[c][--keeper.smallCount[c]];
  } else {
    for (int i = 0; i < keeper.largeCount; ++i) {
      if (keeper.large[i].size < size || keeper.large[i].size / 2 > size) continue;
      std::swap(keeper.large[i], keeper.large[--keeper.largeCount]);
      taken = &keeper.large[keeper.largeCount];
      break;
    }
  }
  if (taken == nullptr) return false;
  block->base = taken->base;
  block->size = taken->size;
  block->bytes = taken->bytes;
  block->plain = true;
  return true;
}

// Whether the keeper took the plain block.
bool KeepFreed(const GuardedBlock& block) {
  if (block.size > kKeptUpTo) return false;
  KeptBlocks& keeper = Keeper();
  std::lock_guard<std::mutex> lock(keeper.mutex);
  const KeptBlock kept{block.base, block.size, block.bytes};
  if (block.size <= kSmallUpTo) {
    const int c = SmallClass(block.size);
    if (keeper.smallCount[c] == KeptBlocks::kPerClass) return false;
    keeper.small[c][keeper.smallCount[c]++] = kept;
  } else {
    if (keeper.largeCount == KeptBlocks::kLarge) return false;
    keeper.large[keeper.largeCount++] = kept;
  }
  return true;
}

}  // namespace

bool AllocateGuarded(int32_t length, GuardedBlock* block) {
  if (length < 0) return false;
  const size_t page = PageSize();
  const size_t used = static_cast<size_t>(length) + 1;  // the bytes and the terminating byte
  const size_t data = (used + page - 1) / page * page;
  if (data < used || data + page < data) return false;
  const size_t total = data + page;
#ifdef _WIN32
  void* base = VirtualAlloc(nullptr, total, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (base == nullptr) return false;
  DWORD old = 0;
  if (!VirtualProtect(static_cast<char*>(base) + data, page, PAGE_NOACCESS, &old)) {
    VirtualFree(base, 0, MEM_RELEASE);
    return false;
  }
#else
  void* base = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return false;
  if (mprotect(static_cast<char*>(base) + data, page, PROT_NONE) != 0) {
    munmap(base, total);
    return false;
  }
#endif
  block->base = base;
  block->size = total;
  block->bytes = static_cast<char*>(base) + data - used;
  return true;
}

bool AllocatePlain(int32_t length, bool largePages, GuardedBlock* block) {
  if (length < 0) return false;
  size_t size = (static_cast<size_t>(length) + 1 + 63) / 64 * 64;
  if (size <= kSmallUpTo) size = kSmallFrom << SmallClass(size);  // any block of its class fits
#if defined(MADV_HUGEPAGE)
  constexpr size_t kLargePage = size_t{2} << 20;
  if (largePages && size >= kLargePage) {
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return false;
    madvise(base, size, MADV_HUGEPAGE);  // advice only: without it, small pages
    block->base = base;
    block->size = size;
    block->bytes = static_cast<char*>(base);
    block->plain = true;
    block->mapped = true;
    return true;
  }
#else
  (void)largePages;
#endif
  if (TakeKept(size, block)) return true;
#ifdef _WIN32
  void* base = _aligned_malloc(size, 64);
  if (base == nullptr) return false;
  char* bytes = static_cast<char*>(base);
#else
  // Aligned by hand, not by aligned_alloc: glibc's splits small chunks off
  // each block, and they make every later large malloc and free consolidate
  // the fast bins (half the cost of a string's making and freeing).
  void* base = malloc(size + 64);
  if (base == nullptr) return false;
  char* bytes = static_cast<char*>(base) + (64 - reinterpret_cast<uintptr_t>(base) % 64) % 64;
#endif
  block->base = base;
  block->size = size;
  block->bytes = bytes;
  block->plain = true;
  return true;
}

void FreeGuarded(const GuardedBlock& block) {
  if (block.base == nullptr) return;
  if (block.plain && !block.mapped) {
    if (KeepFreed(block)) return;
#ifdef _WIN32
    _aligned_free(block.base);
#else
    free(block.base);
#endif
    return;
  }
#ifdef _WIN32
  VirtualFree(block.base, 0, MEM_RELEASE);
#else
  munmap(block.base, block.size);
#endif
}

bool ResizeBlock(GuardedBlock* block, int32_t keep, int32_t length, bool largePages) {
  if (length < 0 || keep < 0 || keep > length) return false;
#if defined(MREMAP_MAYMOVE)
  if (block->mapped) {
    // The kernel moves the pages, not their bytes: a mapping grows at the
    // cost of its new pages only, wherever it ends up.
    const size_t size = (static_cast<size_t>(length) + 1 + 63) / 64 * 64;
    void* base = mremap(block->base, block->size, size, MREMAP_MAYMOVE);
    if (base == MAP_FAILED) return false;
    block->base = base;
    block->size = size;
    block->bytes = static_cast<char*>(base);
    return true;
  }
#endif
  GuardedBlock resized;
  if (!(block->plain ? AllocatePlain(length, largePages, &resized)
                     : AllocateGuarded(length, &resized))) {
    return false;
  }
  if (keep > 0) memcpy(resized.bytes, block->bytes, static_cast<size_t>(keep));
  if (!block->plain) memset(resized.bytes + keep, kPoisonByte, static_cast<size_t>(length - keep));
  FreeGuarded(*block);
  *block = resized;
  return true;
}

std::string Hex(uintptr_t value) {
  char text[2 + 2 * sizeof(uintptr_t) + 1];
  snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

HostCore::HostCore() = default;

// Strings still referenced are leaks, which are not errors; their memory
// goes with the host.
HostCore::~HostCore() {
  for (std::unique_ptr<StringRecord>& record : strings) {
    if (record == nullptr) continue;
    const GuardedBlock freed = ReleaseOwnerLocked(record.get());
    FreeGuarded(freed);
  }
}

std::unique_ptr<StringRecord> HostCore::NewRecordLocked() {
  if (spareRecords.empty()) return std::make_unique<StringRecord>();
  std::unique_ptr<StringRecord> record = std::move(spareRecords.back());
  spareRecords.pop_back();
  *record = StringRecord{};
  return record;
}

BlockOwner* HostCore::NewOwnerLocked(const GuardedBlock& block) {
  BlockOwner* owner = nullptr;
  if (spareOwners.empty()) {
    owner = new BlockOwner;
  } else {
    owner = spareOwners.back().release();
    spareOwners.pop_back();
  }
  owner->block = block;
  owner->strings = 1;
  return owner;
}

GuardedBlock HostCore::ReleaseOwnerLocked(StringRecord* record) {
  BlockOwner* owner = record->owner;
  record->owner = nullptr;
  if (owner == nullptr || --owner->strings > 0) return GuardedBlock{};
  const GuardedBlock block = owner->block;
  std::unique_ptr<BlockOwner> spare(owner);
  if (spareOwners.size() < kSpares) spareOwners.push_back(std::move(spare));
  return block;
}

void HostCore::RecycleRecordLocked(std::unique_ptr<StringRecord> record) {
  if (record != nullptr && spareRecords.size() < kSpares) spareRecords.push_back(std::move(record));
}

HostString HostCore::CreateString(const char* contents, int32_t length, uint32_t encoding,
                                  uint32_t* serial) {
  GuardedBlock block;
  const bool checked = checkedStrings.load(std::memory_order_relaxed);
  const bool large = largePages.load(std::memory_order_relaxed);
  if (!(checked ? AllocateGuarded(length, &block) : AllocatePlain(length, large, &block))) {
    return nullptr;
  }
  if (contents != nullptr) {
    if (length > 0) memcpy(block.bytes, contents, static_cast<size_t>(length));
  } else if (checked) {
    memset(block.bytes, kPoisonByte, static_cast<size_t>(length));
  }
  block.bytes[length] = 0;
  return AdoptBlock(block, length, encoding, serial);
}

HostString HostCore::CreateFilledString(int32_t length, uint8_t fill, uint32_t encoding) {
  GuardedBlock block;
  if (!AllocateGuarded(length, &block)) return nullptr;
  // Fresh pages read as zero already: a zero-filled string costs no memory
  // until it is written.
  if (fill != 0) memset(block.bytes, fill, static_cast<size_t>(length));
  block.bytes[length] = 0;
  return AdoptBlock(block, length, encoding, nullptr);
}

HostString HostCore::AdoptBlock(const GuardedBlock& block, int32_t length, uint32_t encoding,
                                uint32_t* serial) {
  std::lock_guard<std::mutex> lock(mutex);
  std::unique_ptr<StringRecord> record = NewRecordLocked();
  record->references = 1;
  record->length = length;
  record->encoding = encoding;
  record->block = block;
  record->owner = NewOwnerLocked(block);
  return RegisterLocked(std::move(record), serial);
}

char* HostCore::ResizeString(HostString s, int32_t length) {
  std::lock_guard<std::mutex> lock(mutex);
  Lookup status;
  StringRecord* record = FindLocked(s, &status);
  // Only a string its maker alone holds, whose bytes no other string shares.
  if (record == nullptr || record->references != 1 || record->owner->strings != 1 ||
      record->owner->block.bytes != record->block.bytes) {
    return nullptr;
  }
  GuardedBlock& block = record->owner->block;
  const int32_t keep = record->length < length ? record->length : length;
  if (!ResizeBlock(&block, keep, length, largePages.load(std::memory_order_relaxed))) {
    return nullptr;
  }
  block.bytes[length] = 0;
  record->block = block;
  record->length = length;
  return block.bytes;
}

HostString HostCore::ShareString(HostString s, uint32_t encoding, uint32_t* serial) {
  std::lock_guard<std::mutex> lock(mutex);
  Lookup status;
  const StringRecord* source = FindLocked(s, &status);
  if (source == nullptr) return nullptr;
  std::unique_ptr<StringRecord> record = NewRecordLocked();
  record->references = 1;
  record->length = source->length;
  record->encoding = encoding;
  record->block = source->block;
  record->owner = source->owner;
  ++record->owner->strings;
  return RegisterLocked(std::move(record), serial);
}

HostString HostCore::RegisterLocked(std::unique_ptr<StringRecord> record, uint32_t* serial) {
  const size_t index = strings.size();
  const size_t chunk = index >> kChunkBits;
  if (chunk == chunks.size()) {
    const uintptr_t id = nextChunkId.fetch_add(1, std::memory_order_relaxed);
    if (id > kMaxChunkId || index >= UINT32_MAX) {
      AddErrorLocked("out of string handles");
      FreeGuarded(
          ReleaseOwnerLocked(record.get()));  // the record, and with it the block, goes here
      return nullptr;
    }
    chunks.push_back(id);
    chunkIndex.emplace(id, static_cast<uint32_t>(chunk));
  }
  record->serial = static_cast<uint32_t>(index + 1);
  if (serial != nullptr) *serial = record->serial;
  strings.push_back(std::move(record));
  ++liveStrings;
  const uintptr_t handle = (chunks[chunk] << kChunkBits) | (index & (kChunkSize - 1));
  return reinterpret_cast<HostString>(handle);
}

StringRecord* HostCore::FindLocked(HostString s, Lookup* status) const {
  const uintptr_t handle = reinterpret_cast<uintptr_t>(s);
  const uintptr_t id = handle >> kChunkBits;
  size_t chunk = 0;
  if (!chunks.empty() && chunks.back() == id) {
    chunk = chunks.size() - 1;  // the newest chunk, which most handles are in, without a hash
  } else {
    const auto found = chunkIndex.find(id);
    if (found == chunkIndex.end()) {
      *status = Lookup::Unknown;
      return nullptr;
    }
    chunk = found->second;
  }
  const size_t index = (chunk << kChunkBits) | (handle & (kChunkSize - 1));
  if (index >= strings.size()) {
    *status = Lookup::Unknown;
    return nullptr;
  }
  StringRecord* record = strings[index].get();
  *status = record != nullptr ? Lookup::Live : Lookup::Freed;
  return record;
}

std::string HostCore::NameLocked(HostString s) const {
  if (s == nullptr) return "null";
  Lookup status;
  FindLocked(s, &status);
  if (status == Lookup::Unknown) return Hex(reinterpret_cast<uintptr_t>(s));
  const uintptr_t handle = reinterpret_cast<uintptr_t>(s);
  const size_t index = (static_cast<size_t>(chunkIndex.at(handle >> kChunkBits)) << kChunkBits) |
                       (handle & (kChunkSize - 1));
  return "s" + std::to_string(index + 1);
}

void HostCore::ReportBadHandleLocked(const char* who, HostString s, Lookup status) {
  std::string line = std::string(who) + "(" + NameLocked(s) + "): ";
  if (s == nullptr) {
    line += "null string";
  } else if (status == Lookup::Freed) {
    line += "string has no references left (already freed)";
  } else {
    line += "unknown string handle";
  }
  AddErrorLocked(std::move(line));
}

void HostCore::AddErrorLocked(std::string line) {
  errors.push_back(line);
  TraceLocked("error: " + line);
}

void HostCore::Unlock(HostString s, const char* who, bool serviceCall) {
  // Freed outside the lock: the last string of a block frees it.
  GuardedBlock freed;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (serviceCall) {
      CountCallLocked(CountedCall::UnlockString);
      if (tracing) TraceLocked(std::string(who) + "(" + NameLocked(s) + ")");
    }
    Lookup status;
    StringRecord* record = FindLocked(s, &status);
    if (record == nullptr) {
      ReportBadHandleLocked(who, s, status);
      return;
    }
    if (--record->references > 0) return;
    const uint8_t terminating = static_cast<uint8_t>(record->block.bytes[record->length]);
    if (terminating != 0) {
      AddErrorLocked("s" + std::to_string(record->serial) + ": terminating byte is " +
                     Hex(terminating) + ", not 0, when its last reference went (a write past " +
                     std::to_string(record->length) + " bytes)");
    }
    freed = ReleaseOwnerLocked(record);
    RecycleRecordLocked(std::move(strings[record->serial - 1]));  // leaves the tombstone
    --liveStrings;
  }
  FreeGuarded(freed);
}

}  // namespace kovahost::detail
