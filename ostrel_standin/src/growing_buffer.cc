// The growing buffer: its contract stands in growing_buffer.h.
#include "growing_buffer.h"

#include <cstdlib>

#include "build_options.h"

bool BufferReserve(GrowingBuffer* buffer, uint64_t needed, uint64_t first) {
  uint64_t limit = buffer->limit && buffer->limit < kBufferLimit ? buffer->limit : kBufferLimit;
  INVARIANT(buffer->length <= buffer->capacity && buffer->capacity <= limit);
  INVARIANT((buffer->data == nullptr) == (buffer->capacity == 0));
  if (buffer->failed) return false;
  if (needed <= buffer->capacity) return true;
  if (needed > limit) {
    buffer->failed = true;
    return false;
  }
  // With first 1024 and a need of 3000, an empty buffer doubles to 4096; a limit of 3500 cuts that
  // to 3500, still enough because needed was checked against limit above.
  uint64_t grown = buffer->capacity ? buffer->capacity : first ? first : needed;
  while (grown < needed) grown *= 2;  // needed <= limit <= 2^32: no overflow
  if (grown > limit) grown = limit;
  // On failure realloc keeps the old block, so data is replaced only once the result is known not
  // to be null.
  char* larger = static_cast<char*>(realloc(buffer->data, grown));
  if (!larger) {
    buffer->failed = true;
    return false;
  }
  buffer->data = larger;
  buffer->capacity = grown;
  return true;
}

char* BufferExtend(GrowingBuffer* buffer, uint64_t more, uint64_t first) {
  if (!BufferReserve(buffer, buffer->length + more, first)) return nullptr;
  // Taken after the reserve, which may have moved data; a later growth may move it again and leave
  // this pointer stale.
  char* room = buffer->data + buffer->length;
  buffer->length += more;
  return room;
}
