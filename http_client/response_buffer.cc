#include "http_client/response_buffer.h"

#include <cstdlib>
#include <cstring>

namespace wirelet {

ResponseBuffer::ResponseBuffer(std::size_t limit, Reallocator reallocate)
    : limit_(limit), reallocate_(reallocate ? reallocate : std::realloc) {}

ResponseBuffer::~ResponseBuffer() { Clear(); }

bool ResponseBuffer::Append(const void* data, std::size_t size) {
  if (size == 0) return true;
  if (size > limit_ - size_) return false;
  if (size_ + size > capacity_) {
    std::size_t capacity = capacity_ ? capacity_ : kFirstBlock;
    while (capacity < size_ + size) capacity = capacity > limit_ / 2 ? limit_ : capacity * 2;
    void* grown = reallocate_(data_, capacity);
    if (!grown) return false;
    data_ = static_cast<unsigned char*>(grown);
    capacity_ = capacity;
  }
  std::memcpy(data_ + size_, data, size);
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
