/*
 * Keeps each file as a string in a map and each open handle as an entry in a vector that only
 * grows, so a handle number is not used twice. A created file collects its writes under a
 * temporary name; commit moves it to its own name, while close or abandon discards it. Reads and
 * writes look the content up by name at each call, and they leave counts and sizes behind for a
 * test to inspect.
 */
#include "tests/support/memory_file_system.hpp"

#include <cstring>

namespace vx::test {

// A missing path returns -1 and is not recorded in `opened`.
int MemoryFileSystem::open_read(const char* path) {
    if (!files.count(path)) return -1;
    opened.push_back(path);
    handles_.push_back({path, 0, false, true, {}});
    return static_cast<int>(handles_.size() - 1);
}

int MemoryFileSystem::create(const char* path) {
    // The vector's size is the number this handle is about to get, which keeps temporary names
    // apart: the fourth handle writes "OUT.tmp-3". A file already under the final name stays
    // untouched until the commit.
    const std::string temporary = std::string(path) + ".tmp-" + std::to_string(handles_.size());
    files[temporary].clear();
    times[temporary] = now;
    handles_.push_back({temporary, 0, true, true, path});
    return static_cast<int>(handles_.size() - 1);
}

long MemoryFileSystem::read(int handle, void* buffer, std::size_t size) {
    Open& h = handles_.at(static_cast<std::size_t>(handle));
    const std::string& content = files[h.name];
    ++read_calls;
    // A seek may have gone past the end; this test also keeps the subtraction below from wrapping.
    if (h.position >= content.size()) return 0;
    std::size_t n = std::min(size, content.size() - h.position);
    std::memcpy(buffer, content.data() + h.position, n);
    h.position += n;
    return static_cast<long>(n);
}

bool MemoryFileSystem::write(int handle, const void* buffer, std::size_t size) {
    Open& h = handles_.at(static_cast<std::size_t>(handle));
    files[h.name].append(static_cast<const char*>(buffer), size);
    write_sizes.push_back(size);
    return true;
}

bool MemoryFileSystem::seek(int handle, std::uint64_t offset) {
    handles_.at(static_cast<std::size_t>(handle)).position = static_cast<std::size_t>(offset);
    return true;
}

bool MemoryFileSystem::close(int h) {
    // A created file must end in commit or abandon. Closing it instead counts as a failure and
    // drops what was written.
    if (handle(h).writing) {
        abandon(h);
        return false;
    }
    handle(h).in_use = false;
    return true;
}

bool MemoryFileSystem::commit(int h) {
    Open& o = handle(h);
    if (!o.writing || !o.in_use) return false;
    // Replaces any file of that name. The stamp moves with the content, so set_file_time belongs
    // before the commit: the handle keeps the temporary name afterwards.
    files[o.final_name] = std::move(files[o.name]);
    times[o.final_name] = times[o.name];
    files.erase(o.name);
    times.erase(o.name);
    o.in_use = false;
    return true;
}

void MemoryFileSystem::abandon(int h) {
    Open& o = handle(h);
    // After a commit in_use is false, so a late abandon leaves the finished file alone.
    if (o.writing && o.in_use) {
        files.erase(o.name);
        times.erase(o.name);
    }
    o.in_use = false;
}

bool MemoryFileSystem::file_time(int handle, std::uint32_t& dos_time) {
    dos_time = times.count(handles_.at(static_cast<std::size_t>(handle)).name)
                   ? times[handles_.at(static_cast<std::size_t>(handle)).name]
                   : now;
    return true;
}

bool MemoryFileSystem::exists(const char* path) { return files.count(path) != 0; }

bool MemoryFileSystem::list_directory(const char* directory, std::vector<std::string>& names) {
    // "in" lists "in/A" as "A" and leaves out "in/sub/B"; "." takes the names without a slash.
    // Uncommitted temporary files are listed too.
    const std::string prefix = std::string(directory) == "." ? "" : std::string(directory) + "/";
    names.clear();
    for (const auto& [name, content] : files)
        if (name.compare(0, prefix.size(), prefix) == 0 && name.find('/', prefix.size()) == std::string::npos)
            names.push_back(name.substr(prefix.size()));
    return true;
}

bool MemoryFileSystem::file_size(const char* path, std::uint64_t& size) {
    if (!files.count(path)) return false;
    size = files[path].size();
    return true;
}

bool MemoryFileSystem::remove(const char* path) { return files.erase(path) != 0; }

bool MemoryFileSystem::set_file_time(int h, std::uint32_t dos_time) {
    times[handle(h).name] = dos_time;
    return true;
}

// Names are compared as text, so "A" and "./A" count as different files.
bool MemoryFileSystem::same_file(const char* a, const char* b) { return files.count(a) && std::strcmp(a, b) == 0; }

}  // namespace vx::test
