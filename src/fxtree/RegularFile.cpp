#include "fxtree/RegularFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace util {

namespace {

struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

std::optional<std::vector<std::uint8_t>> readRegularFile(const std::string& path, std::uint64_t most)
{
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0) return std::nullopt;
    struct stat kind {};
    if (::fstat(file.fd, &kind) != 0 || !S_ISREG(kind.st_mode)) return std::nullopt;

    std::vector<std::uint8_t> bytes;
    // The size only sizes the first allocation; the read decides what the file holds.
    bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>({most, static_cast<std::uint64_t>(kind.st_size),
                                                                     std::uint64_t{1} << 26})));
    std::vector<std::uint8_t> chunk(1 << 16);
    while (bytes.size() < most) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), most - bytes.size()));
        const ssize_t n = ::read(file.fd, chunk.data(), want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
    }
    return bytes;
}

} // namespace util
