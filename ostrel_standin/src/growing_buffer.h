// The one buffer of the stand-in that grows; for its own files and, through
// testing/ostrel_testing.h, the tests.
#ifndef OSTREL_STANDIN_GROWING_BUFFER_H
#define OSTREL_STANDIN_GROWING_BUFFER_H

#include <cstdint>

// What it holds: data[0..length), the bytes put in, in memory from malloc
// of capacity bytes; an all-zero buffer is an empty one, with no memory yet.
// Its limit: never more than limit bytes, nor more than kBufferLimit, what
// a block's 32-bit length can give (limit 0 means that one). The capacity
// starts at the first growth's first and doubles, cut to the limit.
// A failed growth (memory ran out, or the limit would be passed) leaves
// data, length and capacity as they were and sets failed, after which every
// growth fails: the bytes are whole, or known not to be. The owner frees
// data with free(), failed or not.
constexpr uint64_t kBufferLimit = 0xFFFFFFFFull;
struct GrowingBuffer {
  char* data;
  uint64_t length, capacity;
  uint64_t limit;
  bool failed;
};
// Makes the capacity at least needed bytes; false when the growth failed.
bool BufferReserve(GrowingBuffer* buffer, uint64_t needed, uint64_t first);
// Room for more bytes behind those there, which length now counts; null
// when the growth failed.
char* BufferExtend(GrowingBuffer* buffer, uint64_t more, uint64_t first);

#endif
