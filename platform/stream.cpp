#include "platform/stream.hpp"

#include <cstring>

namespace vx {

char* Stream::buffer() {
    if (allocated_ < capacity_) {
        buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
        allocated_ = capacity_;
    }
    return buffer_.get();
}

void Stream::release_view() {
    if (!view_) return;
    if (fs_->view_lost(view_)) lost_ = true;
    fs_->unmap(view_, map_window);
    view_ = nullptr;
}

bool Stream::open_read(FileSystem& fs, const char* path, Mode mode) {
    discard();
    fs_ = &fs;
    mapped_ = reposition_ = lost_ = verbatim_ = read_to_end_ = false;
    handle_ = fs.open_read(path);
    writing_ = false;
    text_ = mode == Mode::text;
    at_end_ = failed_ = false;
    begin_ = end_ = 0;
    file_offset_ = buffer_start_ = 0;
    dropped_.clear();
    return handle_ >= 0;
}

bool Stream::open_read_at(FileSystem& fs, const char* path, const Stream& from) {
    if (!from.is_open() || from.writing_ || !open_read(fs, path, from.text_ ? Mode::text : Mode::binary)) return false;
    if (!fs.seek(handle_, from.file_offset_)) {
        discard();
        return false;
    }
    // What `from` holds unread is already past its carriage returns and Ctrl-Z, as it will read it.
    capacity_ = from.capacity_;
    file_offset_ = from.file_offset_;
    end_ = from.end_ - from.begin_;
    if (end_ > 0) std::memcpy(buffer(), from.bytes_ + from.begin_, end_);
    bytes_ = buffer_.get();
    buffer_start_ = from.tell();
    dropped_.clear();
    for (std::uint32_t at : from.dropped_)
        if (at > from.begin_) dropped_.push_back(static_cast<std::uint32_t>(at - from.begin_));
    at_end_ = from.at_end_;
    return true;
}

bool Stream::open_write(FileSystem& fs, const char* path, Mode mode) {
    discard();
    fs_ = &fs;
    mapped_ = reposition_ = verbatim_ = read_to_end_ = false;
    handle_ = fs.create(path);
    writing_ = true;
    text_ = mode == Mode::text;
    at_end_ = failed_ = false;
    begin_ = end_ = 0;
    return handle_ >= 0;
}

// Zero becomes 1, because a read of 0 bytes would look like the end of the file. Shrinking the
// buffer below end_ in mid-write would break write, which tests end_ == capacity_ and subtracts
// the two unsigned values.
void Stream::set_buffer_size(std::size_t size) {
    capacity_ = size == 0 ? 1 : (size > max_io_buffer ? max_io_buffer : size);
}

// The next window of a mapped reading. Where the file system maps no file, the reading goes on by
// reads from where the mapping stood.
bool Stream::map_next() {
    release_view();
    std::size_t length = 0;
    const char* view = fs_->map(handle_, file_offset_, map_window, length);
    if (!view) {
        mapped_ = false;
        reposition_ = true;
        return fill();
    }
    view_ = view;
    bytes_ = view;
    view_offset_ = buffer_start_ = file_offset_;
    view_length_ = length;
    dropped_.clear();
    if (length == 0) {
        at_end_ = true;
        return false;
    }
    end_ = length;
    file_offset_ += length;
    return true;
}

bool Stream::fill() {
    // At the end the buffer keeps what it holds, all of it read, so a seek back can find it there.
    if (at_end_ || handle_ < 0) {
        begin_ = end_;
        return false;
    }
    begin_ = end_ = 0;
    if (mapped_) return map_next();
    if (reposition_) {
        reposition_ = false;
        if (!fs_->seek(handle_, file_offset_)) {
            at_end_ = true;
            return false;
        }
    }
    char* const data = buffer();
    bytes_ = data;
    long n = fs_->read(handle_, data, capacity_);
    verbatim_ = false;
    if (n <= 0) {
        at_end_ = read_to_end_ = true;
        return false;
    }
    end_ = static_cast<std::size_t>(n);
    buffer_start_ = file_offset_;
    file_offset_ += end_;
    dropped_.clear();
    // A regular file gives less than asked for only at its end: no read is needed to learn of it.
    read_to_end_ = end_ < capacity_;
    at_end_ = read_to_end_;
    verbatim_ = !text_;
    if (text_) {
        // Carriage returns go, and a Ctrl-Z ends the file, here once per buffer rather than per line;
        // each is looked for once.
        const void* z = std::memchr(data, 0x1A, end_);
        if (z) {
            end_ = static_cast<std::size_t>(static_cast<const char*>(z) - data);
            at_end_ = true;
        }
        const bool returns = std::memchr(data, '\r', end_) != nullptr;
        verbatim_ = !z && !returns;
        if (returns) {
            std::size_t out = 0;
            for (std::size_t i = 0; i < end_; ++i) {
                if (data[i] != '\r') data[out++] = data[i];
                else dropped_.push_back(static_cast<std::uint32_t>(out));
            }
            end_ = out;
        }
        if (end_ == 0) return !at_end_ && fill();
    }
    return true;
}

int Stream::read_line(char* line, int capacity) {
    int length = 0;
    int room = capacity - 1;
    while (length < room) {
        if (begin_ == end_ && !fill()) break;
        std::size_t take = end_ - begin_;
        if (take > static_cast<std::size_t>(room - length)) take = static_cast<std::size_t>(room - length);
        const char* start = bytes_ + begin_;
        if (const void* nl = std::memchr(start, '\n', take)) {
            std::size_t n = static_cast<std::size_t>(static_cast<const char*>(nl) - start) + 1;
            std::memcpy(line + length, start, n);
            begin_ += n;
            length += static_cast<int>(n);
            line[length] = 0;
            return length;
        }
        std::memcpy(line + length, start, take);
        begin_ += take;
        length += static_cast<int>(take);
    }
    line[length] = 0;
    return length == 0 ? -1 : length;
}

std::size_t Stream::read_block(void* buffer, std::size_t size) {
    auto* out = static_cast<char*>(buffer);
    std::size_t got = 0;
    while (got < size) {
        // A binary read of a buffer's worth or more goes straight into the caller's memory.
        if (begin_ == end_ && !text_ && !mapped_ && !reposition_ && !at_end_ && handle_ >= 0 && size - got >= capacity_) {
            long n = fs_->read(handle_, out + got, size - got);
            verbatim_ = false;
            if (n <= 0) {
                at_end_ = true;
                break;
            }
            got += static_cast<std::size_t>(n);
            file_offset_ += static_cast<std::size_t>(n);
            continue;
        }
        if (begin_ == end_ && !fill()) break;
        std::size_t take = end_ - begin_;
        if (take > size - got) take = size - got;
        std::memcpy(out + got, bytes_ + begin_, take);
        begin_ += take;
        got += take;
    }
    return got;
}

std::size_t Stream::peek(const char*& data) {
    if (begin_ == end_ && !fill()) {
        data = bytes_ ? bytes_ : buffer();
        return 0;
    }
    data = bytes_ + begin_;
    return end_ - begin_;
}

// Stops at the end of the buffered bytes and never reads the file, so a larger size is cut short.
void Stream::skip(std::size_t size) { begin_ += size < end_ - begin_ ? size : end_ - begin_; }

bool Stream::seek(std::uint64_t offset) {
    if (handle_ < 0 || writing_) return false;
    at_end_ = false;
    // Within the window now mapped no new mapping is needed; past it, the next fill maps one.
    if (mapped_ && view_ && offset >= view_offset_ && offset - view_offset_ < view_length_) {
        bytes_ = view_;
        begin_ = static_cast<std::size_t>(offset - view_offset_);
        end_ = view_length_;
        file_offset_ = view_offset_ + view_length_;
        buffer_start_ = view_offset_;
        dropped_.clear();
        return true;
    }
    // Within the buffer as read, byte for byte, no read is needed either: a reader that looks at the
    // start of a file and goes back to it finds it here.
    if (!mapped_ && verbatim_ && bytes_ == buffer_.get() && file_offset_ - offset <= end_ && offset <= file_offset_) {
        at_end_ = read_to_end_;
        begin_ = static_cast<std::size_t>(end_ - (file_offset_ - offset));
        return true;
    }
    begin_ = end_ = 0;
    file_offset_ = buffer_start_ = offset;
    dropped_.clear();
    verbatim_ = false;
    if (mapped_) return true;
    reposition_ = false;
    return fs_->seek(handle_, offset);
}

std::uint64_t Stream::tell() const {
    if (begin_ == end_) return file_offset_;
    std::size_t before = 0;  // carriage returns dropped before the next byte
    for (std::size_t low = 0, high = dropped_.size(); low < high;) {
        const std::size_t mid = (low + high) / 2;
        if (dropped_[mid] <= begin_) low = before = mid + 1;
        else high = mid;
    }
    return buffer_start_ + begin_ + before;
}

bool Stream::write(const char* data, std::size_t size) {
    if (handle_ < 0 || failed_) return false;
    if (end_ + size < capacity_) {
        if (size > 0) std::memcpy(buffer() + end_, data, size);
        end_ += size;
        return true;
    }
    // What is buffered goes out topped up to a whole buffer, and a whole buffer's worth or more of
    // what remains goes straight from the caller's memory.
    if (end_ > 0) {
        const std::size_t take = capacity_ - end_;
        std::memcpy(buffer() + end_, data, take);
        end_ = capacity_;
        data += take;
        size -= take;
        if (!flush()) return false;
    }
    if (size >= capacity_) {
        if (!fs_->write(handle_, data, size)) {
            failed_ = true;
            return false;
        }
        return true;
    }
    if (size > 0) std::memcpy(buffer(), data, size);
    end_ = size;
    return true;
}

char* Stream::reserve(std::size_t size) {
    if (handle_ < 0 || !writing_ || failed_ || size > capacity_) return nullptr;
    if (end_ + size > capacity_ && !flush()) return nullptr;
    return buffer() + end_;
}

bool Stream::flush() {
    if (handle_ < 0 || !writing_) return handle_ >= 0;
    if (failed_) return false;
    if (end_ > 0 && !fs_->write(handle_, buffer_.get(), end_)) failed_ = true;
    end_ = 0;
    return !failed_;
}

bool Stream::close() {
    if (handle_ < 0) return true;
    bool ok;
    if (!writing_) {
        release_view();
        ok = fs_->close(handle_);
    } else if (flush()) {
        ok = fs_->commit(handle_);
    } else {
        fs_->abandon(handle_);
        ok = false;
    }
    handle_ = -1;
    begin_ = end_ = 0;
    return ok;
}

void Stream::discard() {
    if (handle_ >= 0) {
        if (writing_) {
            fs_->abandon(handle_);
        } else {
            release_view();
            fs_->close(handle_);
        }
    }
    handle_ = -1;
    begin_ = end_ = 0;
}

bool Stream::file_time(std::uint32_t& dos_time) { return handle_ >= 0 && fs_->file_time(handle_, dos_time); }

bool Stream::set_file_time(std::uint32_t dos_time) {
    // The flush leaves the buffer empty, so close has nothing more to write that would change the
    // time again.
    return handle_ >= 0 && writing_ && flush() && fs_->set_file_time(handle_, dos_time);
}

}  // namespace vx
