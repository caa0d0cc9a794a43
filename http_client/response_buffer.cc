#include "http_client/response_buffer.h"

#include <cstdlib>
#include <cstring>

#include "http_client/memory_hint.h"

namespace wirelet {

ResponseBuffer::ResponseBuffer(std::size_t limit, Reallocator reallocate)
    : limit_(limit), reallocate_(reallocate ? reallocate : std::realloc) {}

ResponseBuffer::~ResponseBuffer() { Clear(); }

unsigned char* ResponseBuffer::Reserve(std::size_t size) {
  if (size > limit_ - size_) return nullptr;
  if (size_ + size > capacity_) {
    std::size_t capacity = capacity_ ? capacity_ : kFirstBlock;
    while (capacity < size_ + size) capacity = capacity > limit_ / 2 ? limit_ : capacity * 2;
    void* grown;
    if (capacity < kLargeBlock) {
      grown = reallocate_(data_, capacity);
      if (!grown) return nullptr;
    } else {
      // A fresh block, hinted before it is touched, then the old content
      // copied over (the copies add up to less than the final size).
      grown = reallocate_(nullptr, capacity);
      if (!grown) return nullptr;
      HintLargeBlock(grown, capacity);
      if (size_) std::memcpy(grown, data_, size_);
      std::free(data_);
    }
    data_ = static_cast<unsigned char*>(grown);
    capacity_ = capacity;
  }
  return data_ + size_;
}

bool ResponseBuffer::Append(const void* data, std::size_t size) {
  if (size == 0) return true;
  unsigned char* room = Reserve(size);
  if (!room) return false;
  std::memcpy(room, data, size);
  size_ += size;
  return true;
}

unsigned char* ResponseBuffer::Release() {
  unsigned char* block = data_;
  data_ = nullptr;
  size_ = capacity_ = 0;
  return block;
}

void ResponseBuffer::Clear() { std::free(Release()); }

}  // namespace wirelet
