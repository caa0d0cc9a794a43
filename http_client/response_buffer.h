// The bytes of one response as they arrive: one malloc'ed block that grows
// geometrically, so appending N bytes costs O(N) copying in all.
#pragma once

#include <cstddef>

namespace wirelet {

using Reallocator = void* (*)(void* block, std::size_t size);

class ResponseBuffer {
 public:
  // `limit` caps the size (the response size field is 32-bit).
  explicit ResponseBuffer(std::size_t limit, Reallocator reallocate = nullptr);
  ~ResponseBuffer();
  ResponseBuffer(const ResponseBuffer&) = delete;
  ResponseBuffer& operator=(const ResponseBuffer&) = delete;

  // False when memory could not be had or the limit would be passed; the
  // bytes held so far stay.
  bool Append(const void* data, std::size_t size);
  // Room for `size` more bytes at the end (nullptr when memory could not be
  // had or the limit would be passed), filled by the caller and then kept
  // with Commit: a receive can land in the buffer without another copy.
  unsigned char* Reserve(std::size_t size);
  void Commit(std::size_t size) { size_ += size; }

  unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }
  // Hands the block (allocated with malloc/realloc; free() releases it) to
  // the caller and empties the buffer.
  unsigned char* Release();
  void Clear();

 private:
  static constexpr std::size_t kFirstBlock = 16 * 1024;
  static constexpr std::size_t kLargeBlock = 8u << 20;
  std::size_t limit_;
  Reallocator reallocate_;
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace wirelet
