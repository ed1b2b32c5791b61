// The bounded reader of files: what it refuses (at once, without reading), and what it
// gives of a file within its bound and of one beyond it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "util/RegularFile.hpp"

using util::BeyondBound;
using util::FileRefusal;
using util::readRegularFile;
using Bytes = std::vector<std::uint8_t>;

namespace {

class Files : public ::testing::Test {
protected:
    Files()
    {
        std::string name = (std::filesystem::temp_directory_path() / "ostrel-files-XXXXXX").string();
        if (!::mkdtemp(name.data())) throw std::runtime_error("cannot make a temporary directory");
        dir_ = name;
    }
    ~Files() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string file(const std::string& name) const { return (dir_ / name).string(); }
    std::string write(const std::string& name, const Bytes& bytes) const
    {
        std::ofstream(file(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file(name);
    }
    // A file of `size` bytes that takes no room on the disk (it reads as zeros).
    std::string sparse(const std::string& name, std::uint64_t size) const
    {
        std::ofstream(file(name), std::ios::binary);
        std::filesystem::resize_file(file(name), size);
        return file(name);
    }

    std::filesystem::path dir_;
};

Bytes counting(std::size_t n)
{
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return bytes;
}

} // namespace

// None of these is read: a FIFO without a writer would block an ordinary open for ever,
// /dev/zero would read for ever, and a file above the bound (here a terabyte) is refused
// on its size, before any byte of it is read.
TEST_F(Files, WhatIsNoRegularFileOrIsAboveTheBoundIsRefusedAtOnce)
{
    ASSERT_EQ(::mkfifo(file("pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(file("folder"));
    const struct {
        std::string path;
        FileRefusal refusal;
        std::string reason;
    } cases[] = {
        {file("pipe"), FileRefusal::notRegularFile, "is not a regular file"},
        {"/dev/zero", FileRefusal::notRegularFile, "is not a regular file"},
        {file("folder"), FileRefusal::notRegularFile, "is not a regular file"},
        {sparse("huge", std::uint64_t{1} << 40), FileRefusal::tooLarge, "is larger than 1048576 bytes"},
        {write("one-over", counting((1 << 20) + 1)), FileRefusal::tooLarge, "is larger than 1048576 bytes"},
        {file("missing"), FileRefusal::cannotOpen, "cannot be opened: No such file or directory"},
        {file("pipe") + std::string(1, '\0') + "x", FileRefusal::cannotOpen, "cannot be opened: a NUL byte in the path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        for (const BeyondBound beyond : {BeyondBound::refuse, BeyondBound::firstBytes}) {
            const auto read = readRegularFile(c.path, 1 << 20, beyond);
            if (c.refusal == FileRefusal::tooLarge && beyond == BeyondBound::firstBytes) {
                // The first bytes of a long file, never more than the bound.
                EXPECT_TRUE(read);
                EXPECT_EQ(read.bytes.size(), 1u << 20);
                continue;
            }
            EXPECT_FALSE(read);
            EXPECT_EQ(read.refusal, c.refusal);
            EXPECT_EQ(read.reason, c.reason);
            EXPECT_TRUE(read.bytes.empty());
        }
    }
}

TEST_F(Files, AFileWithinTheBoundIsReadWholeAndAPrefixReadGivesItsFirstBytes)
{
    const Bytes content = counting(70000);
    const auto path = write("image", content);
    for (const std::uint64_t most : {std::uint64_t{70000}, std::uint64_t{1} << 20}) {
        const auto read = readRegularFile(path, most);
        ASSERT_TRUE(read) << read.reason;
        EXPECT_EQ(read.bytes, content);
    }
    const auto head = readRegularFile(path, 54, BeyondBound::firstBytes);
    ASSERT_TRUE(head);
    EXPECT_EQ(head.bytes, Bytes(content.begin(), content.begin() + 54));
    EXPECT_EQ(readRegularFile(path, 69999).refusal, FileRefusal::tooLarge);

    const auto empty = readRegularFile(write("empty", {}), 0);
    EXPECT_TRUE(empty);
    EXPECT_TRUE(empty.bytes.empty());
    EXPECT_EQ(readRegularFile(write("one", {7}), 0).refusal, FileRefusal::tooLarge);
}
