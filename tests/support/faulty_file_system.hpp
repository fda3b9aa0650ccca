// A file system over another one that fails on purpose, as a full disk or a file that changes while
// it is read would: the Nth write to a file fails, reads come back short after N bytes, a file
// reports another size than it has. Everything else goes to the file system underneath.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/file_system.hpp"

namespace vx::test {

class FaultyFileSystem final : public FileSystem {
public:
    explicit FaultyFileSystem(FileSystem& inner) : inner_(inner) {}

    // The `fail_write_number`th write (counted from 1) to the file created as `fail_writes_to`, and
    // every write to it after that one, fails.
    std::string fail_writes_to;
    int fail_write_number = 1;
    // Reads, of all files together, give this many bytes and then come back short.
    std::uint64_t readable = UINT64_MAX;
    // Called after every view that map gives, with the count of views so far (from 1): a test makes
    // a file shrink under its mapping there.
    std::function<void(int views)> after_map;
    // No directory can be listed: each name is then asked for on its own.
    bool listing_fails = false;
    // file_size reports these sizes for these names.
    std::map<std::string, std::uint64_t> reported_sizes;

    int open_read(const char* path) override { return inner_.open_read(path); }
    int create(const char* path) override;
    long read(int handle, void* buffer, std::size_t size) override;
    bool write(int handle, const void* buffer, std::size_t size) override;
    bool seek(int handle, std::uint64_t offset) override { return inner_.seek(handle, offset); }
    bool close(int handle) override { return inner_.close(handle); }
    bool commit(int handle) override { return inner_.commit(handle); }
    void abandon(int handle) override { inner_.abandon(handle); }
    bool file_time(int handle, std::uint32_t& dos_time) override { return inner_.file_time(handle, dos_time); }
    bool set_file_time(int handle, std::uint32_t dos_time) override { return inner_.set_file_time(handle, dos_time); }
    const char* map(int handle, std::uint64_t offset, std::size_t size, std::size_t& length) override {
        const char* view = inner_.map(handle, offset, size, length);
        if (view && after_map) after_map(++views_);
        return view;
    }
    void unmap(const char* view, std::size_t size) override { inner_.unmap(view, size); }
    bool view_lost(const char* view) override { return inner_.view_lost(view); }
    bool exists(const char* path) override { return inner_.exists(path); }
    bool list_directory(const char* directory, std::vector<std::string>& names) override {
        return !listing_fails && inner_.list_directory(directory, names);
    }
    bool file_size(const char* path, std::uint64_t& size) override;
    bool remove(const char* path) override { return inner_.remove(path); }
    void remove_if_interrupted(const char* path) override { inner_.remove_if_interrupted(path); }
    bool same_file(const char* input, const char* output) override { return inner_.same_file(input, output); }
    const char* last_error() override { return inner_.last_error(); }

private:
    FileSystem& inner_;
    int views_ = 0;
    struct Created {
        std::string name;
        int writes = 0;
    };
    std::map<int, Created> created_;  // by handle
};

}  // namespace vx::test
