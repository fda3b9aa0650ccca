#include <gtest/gtest.h>

#include "app/cli.hpp"
#include "tests/support/memory_file_system.hpp"

namespace vx::test {
namespace {

// A source that shrinks between the size taken at the start and the reading of its blocks, or after
// `readable` bytes have been read from it in all.
class ShrinkingSource final : public FileSystem {
public:
    MemoryFileSystem inner;
    std::uint64_t claimed_size = 0;
    std::uint64_t readable = ~std::uint64_t{0};

    int open_read(const char* path) override { return inner.open_read(path); }
    int create(const char* path) override { return inner.create(path); }
    long read(int handle, void* buffer, std::size_t size) override {
        if (size > readable) size = static_cast<std::size_t>(readable);
        long n = inner.read(handle, buffer, size);
        if (n > 0) readable -= static_cast<std::uint64_t>(n);
        return n;
    }
    bool write(int handle, const void* buffer, std::size_t size) override { return inner.write(handle, buffer, size); }
    bool seek(int handle, std::uint64_t offset) override { return inner.seek(handle, offset); }
    bool close(int handle) override { return inner.close(handle); }
    bool commit(int handle) override { return inner.commit(handle); }
    void abandon(int handle) override { inner.abandon(handle); }
    bool file_time(int handle, std::uint32_t& dos_time) override { return inner.file_time(handle, dos_time); }
    bool set_file_time(int handle, std::uint32_t dos_time) override { return inner.set_file_time(handle, dos_time); }
    bool exists(const char* path) override { return inner.exists(path); }
    bool file_size(const char*, std::uint64_t& size) override {
        size = claimed_size;
        return true;
    }
    bool remove(const char* path) override { return inner.remove(path); }
    void remove_if_interrupted(const char* path) override { inner.remove_if_interrupted(path); }
    bool same_file(const char* a, const char* b) override { return inner.same_file(a, b); }
    const char* last_error() override { return inner.last_error(); }
};

// Runs `vornix DATA.ZIP` in this process and ends it with the run's exit code, for EXPECT_EXIT; the
// state of the file system at the end goes to the error stream for the test to look at.
[[noreturn]] void encode_and_exit(std::size_t real_size, std::uint64_t claimed_size,
                                  std::uint64_t readable = ~std::uint64_t{0}) {
    static ShrinkingSource fs;
    static RecordingConsole console;
    fs.inner.files["DATA.ZIP"] = std::string(real_size, 'x');
    fs.claimed_size = claimed_size;
    fs.readable = readable;
    static RunContext run(console, fs);
    std::atexit([] {
        std::string names;
        for (const auto& [name, content] : fs.inner.files) names += name + " ";
        std::fprintf(stderr, "%s| %s", console.err_text.c_str(), names.c_str());
    });
    char program[] = "vornix", source[] = "DATA.ZIP";
    char* argv[] = {program, source, nullptr};
    std::exit(run_main(run, 2, argv));
}

}  // namespace

TEST(ShortSource, ASourceThatShrinksWhileReadIsNotEncodedAsFiller) {
    // 300 blocks claimed, 250 there: found short by the read for the checks, before any part is written.
    EXPECT_EXIT(encode_and_exit(250 * 72, 300 * 72), ::testing::ExitedWithCode(3),
                "could not be read to its end\\.\n\\| DATA\\.ZIP $");
    // Whole for the checks, then 250 blocks when the parts are written: the second part cannot be
    // completed and is deleted, the first stays.
    EXPECT_EXIT(encode_and_exit(300 * 72, 300 * 72, 550 * 72), ::testing::ExitedWithCode(3),
                "could not be read to its end\\.\n\\| DATA\\.L00 DATA\\.L01 DATA\\.ZIP $");
    // Read to its end as claimed: encoded.
    EXPECT_EXIT(encode_and_exit(300 * 72, 300 * 72), ::testing::ExitedWithCode(0), "\\| DATA\\.L01 DATA\\.L02 DATA\\.ZIP $");
}

}  // namespace vx::test
