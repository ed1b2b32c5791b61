#include "util/RegularFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <system_error>

namespace util {

namespace {

struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0) ::close(fd);
    }
};

FileRead refused(FileRefusal refusal, std::string reason) { return {{}, refusal, std::move(reason)}; }

std::string systemText(int error) { return std::error_code(error, std::generic_category()).message(); }

// Reads until `length` bytes came or the file ended: how many came, or -1.
ssize_t readUpTo(int fd, std::uint8_t* into, std::size_t length)
{
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = ::read(fd, into + got, length - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

} // namespace

FileRead readRegularFile(const std::string& path, std::uint64_t most, BeyondBound beyond)
{
    // PATH_MAX counts the terminating NUL. Checked before anything looks at the path,
    // which may be megabytes that a peer sent.
    if (path.size() >= PATH_MAX)
        return refused(FileRefusal::pathTooLong, "has a path longer than " + std::to_string(PATH_MAX - 1) + " bytes");
    if (path.find('\0') != std::string::npos)
        return refused(FileRefusal::cannotOpen, "cannot be opened: a NUL byte in the path");
    struct stat looked {};
    if (::stat(path.c_str(), &looked) != 0)
        return refused(FileRefusal::cannotOpen, "cannot be opened: " + systemText(errno));
    if (!S_ISREG(looked.st_mode)) return refused(FileRefusal::notRegularFile, "is not a regular file");
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0) return refused(FileRefusal::cannotOpen, "cannot be opened: " + systemText(errno));
    struct stat kind {};
    if (::fstat(file.fd, &kind) != 0) return refused(FileRefusal::readFailed, "cannot be read: " + systemText(errno));
    // Swapped since the look: what was opened is not what was looked at.
    if (!S_ISREG(kind.st_mode)) return refused(FileRefusal::notRegularFile, "is not a regular file");
    if (kind.st_dev != looked.st_dev || kind.st_ino != looked.st_ino)
        return refused(FileRefusal::cannotOpen, "cannot be opened: the path was swapped for another file");
    const auto size = static_cast<std::uint64_t>(std::max<off_t>(kind.st_size, 0));
    const std::string tooLarge = "is larger than " + std::to_string(most) + " bytes";
    if (size > most && beyond == BeyondBound::refuse) return refused(FileRefusal::tooLarge, tooLarge);

    FileRead read;
    read.bytes.resize(static_cast<std::size_t>(std::min(size, most)));
    const ssize_t got = readUpTo(file.fd, read.bytes.data(), read.bytes.size());
    if (got < 0) return refused(FileRefusal::readFailed, "cannot be read: " + systemText(errno));
    if (static_cast<std::size_t>(got) < read.bytes.size()) {
        // Shorter than it was at fstat.
        read.bytes.resize(static_cast<std::size_t>(got));
        return read;
    }
    // Whatever follows was written since fstat: taken while it stays within the bound.
    std::array<std::uint8_t, 4096> more{};
    for (;;) {
        const std::uint64_t room = most - read.bytes.size();
        if (room == 0 && beyond == BeyondBound::firstBytes) break;
        // One byte past the bound tells a file that grew beyond it.
        const std::size_t want = room >= more.size() ? more.size() : static_cast<std::size_t>(room) + 1;
        const ssize_t n = readUpTo(file.fd, more.data(), want);
        if (n < 0) return refused(FileRefusal::readFailed, "cannot be read: " + systemText(errno));
        if (n == 0) break;
        auto taken = static_cast<std::size_t>(n);
        if (taken > room) {
            if (beyond == BeyondBound::refuse) return refused(FileRefusal::tooLarge, tooLarge);
            taken = static_cast<std::size_t>(room);
        }
        read.bytes.insert(read.bytes.end(), more.begin(), more.begin() + static_cast<std::ptrdiff_t>(taken));
        if (static_cast<std::size_t>(n) < want) break;
    }
    return read;
}

} // namespace util
