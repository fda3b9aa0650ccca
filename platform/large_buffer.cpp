#include "platform/large_buffer.hpp"

#include <sys/mman.h>

namespace vx {

bool LargeBuffer::assign_zero(std::size_t size) {
    release();
    if (size == 0) return true;
    // Fresh anonymous memory reads as zero; large pages are asked for, not needed.
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
#ifdef MADV_HUGEPAGE
    ::madvise(p, size, MADV_HUGEPAGE);
#endif
    data_ = static_cast<std::uint8_t*>(p);
    size_ = mapped_ = size;
    return true;
}

void LargeBuffer::release() {
    if (data_) ::munmap(data_, mapped_);
    data_ = nullptr;
    size_ = mapped_ = 0;
}

}  // namespace vx
