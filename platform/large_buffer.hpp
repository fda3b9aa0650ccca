// A zero-filled buffer of many megabytes that the system may back with large pages, so that filling
// it costs a few page faults rather than one per 4 KiB.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vx {

class LargeBuffer {
public:
    LargeBuffer() = default;
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;
    ~LargeBuffer() { release(); }

    // `size` zero bytes, what was held before let go. False when the memory cannot be had.
    bool assign_zero(std::size_t size);
    void release();
    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;
};

}  // namespace vx
