/*
 * Passes calls on to the inner file system and injects failures on the way: create starts a write
 * count for each handle, write checks it, and read uses up one allowance shared by all files.
 */
#include "tests/support/faulty_file_system.hpp"

namespace vx::test {

int FaultyFileSystem::create(const char* path) {
    const int handle = inner_.create(path);
    if (handle >= 0) created_[handle] = Created{path, 0};
    return handle;
}

long FaultyFileSystem::read(int handle, void* buffer, std::size_t size) {
    if (size > readable) size = static_cast<std::size_t>(readable);
    const long n = inner_.read(handle, buffer, size);
    if (n > 0) readable -= static_cast<std::uint64_t>(n);
    return n;
}

bool FaultyFileSystem::write(int handle, const void* buffer, std::size_t size) {
    auto created = created_.find(handle);
    // Only writes to the named file are counted. With a failing number of 3, two succeed and all
    // later ones fail, since the count keeps rising.
    if (created != created_.end() && created->second.name == fail_writes_to &&
        ++created->second.writes >= fail_write_number)
        return false;
    return inner_.write(handle, buffer, size);
}

bool FaultyFileSystem::file_size(const char* path, std::uint64_t& size) {
    auto reported = reported_sizes.find(path);
    if (reported == reported_sizes.end()) return inner_.file_size(path, size);
    size = reported->second;
    return true;
}

}  // namespace vx::test
