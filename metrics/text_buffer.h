// Bytes put together in one piece of memory that grows: the exposition, the
// rule's names and the labels. Room is handed out unwritten, where
// std::string's resize fills it with zeros first, a second pass over every
// byte of a name or a line (the row "Room handed out unwritten" in
// docs/performance.md).
#ifndef TVSTAT_METRICS_TEXT_BUFFER_H
#define TVSTAT_METRICS_TEXT_BUFFER_H

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

class TextBuffer {
 public:
  TextBuffer() = default;
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;
  ~TextBuffer() { std::free(data_); }

  const char* data() const { return data_; }
  size_t size() const { return size_; }
  std::string_view view() const { return std::string_view(data_, size_); }
  // Memory for capacity bytes, asked for and not touched; std::bad_alloc
  // when there is none.
  void reserve(size_t capacity) {
    if (capacity > capacity_) Grow(capacity);
  }
  // Room for n more bytes behind those there, counted at once: the caller
  // writes every byte of it, or cuts back to what it wrote with Truncate.
  char* Extend(size_t n) {
    if (n > capacity_ - size_) Grow(Doubled(size_ + Checked(n)));
    char* room = data_ + size_;
    size_ += n;
    return room;
  }
  // Back to size bytes, no more than are there.
  void Truncate(size_t size) { size_ = size < size_ ? size : size_; }
  void clear() { size_ = 0; }
  void append(std::string_view text) {
    if (!text.empty()) memcpy(Extend(text.size()), text.data(), text.size());
  }
  void push_back(char c) { *Extend(1) = c; }

 private:
  // n, when size_ + n can be counted; else there can be no such room.
  size_t Checked(size_t n) const {
    if (n > static_cast<size_t>(-1) / 2 - size_) throw std::bad_alloc();
    return n;
  }
  // At least needed bytes and twice the capacity, so that appends move
  // the whole now and then, not each time.
  size_t Doubled(size_t needed) const {
    size_t capacity = capacity_ > needed / 2 ? 2 * capacity_ : needed;
    return capacity < 64 ? 64 : capacity;
  }
  void Grow(size_t capacity) {
    char* grown = static_cast<char*>(std::realloc(data_, capacity));
    if (!grown) throw std::bad_alloc();
    data_ = grown;
    capacity_ = capacity;
  }

  char* data_ = nullptr;
  size_t size_ = 0, capacity_ = 0;
};

#endif
