// Memory blocks: the results of statistics queries, by handle. A block lives
// until the process ends (or a test frees them all).
#include <cstdlib>
#include <cstring>
#include <new>

#include "internal.h"
#include "platform_calls.h"
#include "statistics_internal.h"

namespace {

struct Block {
  const char* data;
  uint32_t length;
  char* owned;  // the memory from malloc that data lies in, freed with the blocks, or null
  bool nulFree;  // known to hold no NUL
};
GrowingBuffer gTable;  // the Blocks, back to back
Block* gBlocks;        // gTable's bytes as Blocks
uint32_t gBlockCount;

PlatformStatus AddBlock(const char* data, uint32_t length, char* owned, bool nulFree,
                        PlatformBlock* block) {
  char* room = BufferExtend(&gTable, sizeof(Block), 64 * sizeof(Block));
  if (!room) return kStatusNoMemory;
  gBlocks = reinterpret_cast<Block*>(gTable.data);
  new (room) Block{data, length, owned, nulFree};
  *block = ++gBlockCount;  // handles start at 1
  return 0;
}

}  // namespace

// The bytes are not initialised: the caller fills them through *data, which is set only on
// success.
PlatformStatus NewBlock(uint64_t length, PlatformBlock* block, char** data) {
  if (length > 0xFFFFFFFFull) return kStatusNoMemory;
  // malloc(0) may return null, which would look like a failure.
  char* memory = static_cast<char*>(malloc(length ? length : 1));
  if (!memory) return kStatusNoMemory;
  PlatformStatus status = AddBlock(memory, static_cast<uint32_t>(length), memory, false, block);
  if (status) {
    free(memory);
    return status;
  }
  *data = memory;
  return 0;
}

// bytes may lie inside owned, as only owned is passed to free; with owned null, the bytes must
// outlive the block by other means.
PlatformStatus NewBlockOver(const char* bytes, uint32_t length, char* owned, bool nulFree,
                            PlatformBlock* block) {
  return AddBlock(bytes, length, owned, nulFree, block);
}

PlatformStatus PlatformNewBlock(const void* bytes, uint32_t length, PlatformBlock* block) {
  char* data;
  PlatformStatus status = NewBlock(length, block, &data);
  if (status == 0 && length) memcpy(data, bytes, length);
  // Known, as for a query's answer: a listing of the block may take its pairs in place.
  if (status == 0) gBlocks[*block - 1].nulFree = length == 0 || !memchr(data, 0, length);
  return status;
}

// An unknown handle gives an empty text, not null.
const char* LockBlock(PlatformBlock block) {
  if (block == 0 || block > gBlockCount) return "";
  return gBlocks[block - 1].data;
}

// False also means not known, as for each block from NewBlock.
bool BlockHoldsNoNul(PlatformBlock block) {
  return block != 0 && block <= gBlockCount && gBlocks[block - 1].nulFree;
}

void UnlockBlock(PlatformBlock block) { (void)block; }

void FreeBlocks() {
  for (uint32_t i = 0; i < gBlockCount; ++i)
    free(gBlocks[i].owned);
  free(gTable.data);
  gTable = {};
  gBlocks = nullptr;
  gBlockCount = 0;
}
