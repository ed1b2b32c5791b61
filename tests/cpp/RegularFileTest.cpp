// The bounded reader of files: what it refuses (at once, without reading), and what it
// gives of a file within its bound and of one beyond it.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include "ProcessState.hpp"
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

// A UNIX socket bound at path (open() cannot open one at all).
struct BoundSocket {
    explicit BoundSocket(const std::string& path) : fd(::socket(AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot bind a socket at " + path);
    }
    ~BoundSocket() { ::close(fd); }
    int fd;
};

// Whether thread `tid` of this process sleeps in openat(), as a FIFO's opener does until
// the other end is opened.
bool sleepsInOpen(pid_t tid)
{
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    std::ifstream syscall(task + "/syscall");
    long number = -1;
    return testsupport::processState(task + "/stat") == 'S' && syscall >> number && number == SYS_openat;
}

template <class Condition>
bool within(std::chrono::seconds limit, Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

Bytes counting(std::size_t n)
{
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return bytes;
}

} // namespace

// None of these is read: a FIFO without a writer would block an ordinary open for ever,
// /dev/zero would read for ever, and a file above the bound (here a terabyte) is refused
// on its size, before any byte of it is read. A path longer than the system takes is
// refused on its length, whatever it holds (PATH_MAX - 1 slashes name the root).
TEST_F(Files, WhatIsNoRegularFileOrIsAboveTheBoundIsRefusedAtOnce)
{
    ASSERT_EQ(::mkfifo(file("pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(file("folder"));
    const BoundSocket socket(file("socket"));
    const std::string tooLong = "has a path longer than " + std::to_string(PATH_MAX - 1) + " bytes";
    const struct {
        std::string path;
        FileRefusal refusal;
        std::string reason;
    } cases[] = {
        {file("pipe"), FileRefusal::notRegularFile, "is not a regular file"},
        {"/dev/zero", FileRefusal::notRegularFile, "is not a regular file"},
        {file("folder"), FileRefusal::notRegularFile, "is not a regular file"},
        {file("socket"), FileRefusal::notRegularFile, "is not a regular file"},
        {std::string(PATH_MAX - 1, '/'), FileRefusal::notRegularFile, "is not a regular file"},
        {std::string(PATH_MAX, '/'), FileRefusal::pathTooLong, tooLong},
        {std::string(8 << 20, '\x01'), FileRefusal::pathTooLong, tooLong},
        {sparse("huge", std::uint64_t{1} << 40), FileRefusal::tooLarge, "is larger than 1048576 bytes"},
        {write("one-over", counting((1 << 20) + 1)), FileRefusal::tooLarge, "is larger than 1048576 bytes"},
        {file("missing"), FileRefusal::cannotOpen, "cannot be opened: No such file or directory"},
        {file("pipe") + std::string(1, '\0') + "x", FileRefusal::cannotOpen, "cannot be opened: a NUL byte in the path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 100));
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

// A writer that waits in open() on a FIFO stays waiting while the FIFO is refused: the
// reader opens nothing but a regular file. Had it opened the FIFO, the writer would have
// gone on, and with the reader gone its byte would fail with EPIPE; here it reaches the
// reader that the test opens afterwards.
TEST_F(Files, AWriterWaitingOnAFifoStaysWaitingWhileTheReaderRefusesIt)
{
    const std::string pipe = file("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Without a reader a write raises SIGPIPE: ignored, so that the fault shows as EPIPE.
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &before), 0);

    std::atomic<pid_t> writerTid{0};
    std::atomic<bool> testOpened{false};
    bool releasedByTheTest = false;
    ssize_t written = 0;
    int writeError = 0;
    std::thread writer;
    // However the test ends, a writer still waiting is let go and joined (a thread left
    // joinable would end the whole test program), and SIGPIPE is handled as before.
    struct LetGo {
        const std::string& pipe;
        std::thread& writer;
        const struct sigaction& before;
        ~LetGo()
        {
            if (writer.joinable()) {
                const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                writer.join();
                if (reader >= 0) ::close(reader);
            }
            ::sigaction(SIGPIPE, &before, nullptr);
        }
    } letGo{pipe, writer, before};
    writer = std::thread([&] {
        writerTid = static_cast<pid_t>(::syscall(SYS_gettid));
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
        releasedByTheTest = testOpened.load();
        written = ::write(fd, "x", 1);
        writeError = errno;
        ::close(fd);
    });
    ASSERT_TRUE(within(std::chrono::seconds(20), [&] { return writerTid != 0 && sleepsInOpen(writerTid); }))
        << "the writer never waited in open()";

    const auto read = readRegularFile(pipe, 1 << 20);
    EXPECT_EQ(read.refusal, FileRefusal::notRegularFile);
    EXPECT_TRUE(sleepsInOpen(writerTid)) << "the refusal let the writer through";

    testOpened = true;
    const int fd = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    pollfd ready{fd, POLLIN, 0};
    char byte = 0;
    EXPECT_EQ(::poll(&ready, 1, 10000), 1);
    EXPECT_EQ(::read(fd, &byte, 1), 1);
    writer.join();
    ::close(fd);
    EXPECT_TRUE(releasedByTheTest);
    EXPECT_EQ(written, 1) << std::error_code(writeError, std::generic_category()).message();
    EXPECT_EQ(byte, 'x');
}
