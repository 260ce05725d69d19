// Memory blocks: the results of statistics queries, by handle. A block lives
// until the process ends (or a test frees them all).
#include <cstdlib>
#include <cstring>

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
Block* gBlocks;
uint32_t gBlockCount, gBlockCapacity;

PlatformStatus AddBlock(const char* data, uint32_t length, char* owned, bool nulFree,
                        PlatformBlock* block) {
  if (gBlockCount == gBlockCapacity) {
    uint32_t capacity = gBlockCapacity ? gBlockCapacity * 2 : 64;
    Block* grown = static_cast<Block*>(realloc(gBlocks, capacity * sizeof(Block)));
    if (!grown) return kStatusNoMemory;
    gBlocks = grown;
    gBlockCapacity = capacity;
  }
  gBlocks[gBlockCount] = {data, length, owned, nulFree};
  *block = ++gBlockCount;  // handles start at 1
  return 0;
}

}  // namespace

bool GrowFor(char** data, uint64_t* capacity, uint64_t needed, uint64_t first) {
  if (needed <= *capacity) return true;
  if (needed > 0xFFFFFFFFull) return false;
  uint64_t grown = *capacity ? *capacity : first;
  while (grown < needed) grown *= 2;
  if (grown > 0xFFFFFFFFull) grown = 0xFFFFFFFFull;
  char* larger = static_cast<char*>(realloc(*data, grown));
  if (!larger) return false;
  *data = larger;
  *capacity = grown;
  return true;
}

char* Extend(Growing* growing, uint64_t more, uint64_t first) {
  if (growing->full ||
      !GrowFor(&growing->data, &growing->capacity, growing->length + more, first)) {
    growing->full = true;
    return nullptr;
  }
  char* room = growing->data + growing->length;
  growing->length += more;
  return room;
}

PlatformStatus NewBlock(uint64_t length, PlatformBlock* block, char** data) {
  if (length > 0xFFFFFFFFull) return kStatusNoMemory;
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

const char* LockBlock(PlatformBlock block) {
  if (block == 0 || block > gBlockCount) return "";
  return gBlocks[block - 1].data;
}

bool BlockHoldsNoNul(PlatformBlock block) {
  return block != 0 && block <= gBlockCount && gBlocks[block - 1].nulFree;
}

void UnlockBlock(PlatformBlock block) { (void)block; }

void FreeBlocks() {
  for (uint32_t i = 0; i < gBlockCount; ++i)
    free(gBlocks[i].owned);
  free(gBlocks);
  gBlocks = nullptr;
  gBlockCount = gBlockCapacity = 0;
}
