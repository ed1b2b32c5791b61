#pragma once
// The one reader of the files the system reads (firmware images, bit files): only
// regular files, checked on the descriptor that is read, and never more than a bound.
#include <cstdint>
#include <string>
#include <vector>

namespace util {

// Why a file was not read.
enum class FileRefusal : std::uint8_t {
    none,
    cannotOpen,     // missing, not permitted, a path with a NUL byte, swapped while opened
    notRegularFile, // a directory, a FIFO, a device, a socket
    tooLarge,       // longer than the bound
    readFailed,
    pathTooLong,    // longer than the system takes (PATH_MAX)
};

// What a read gave: the bytes, or why there are none and a text for a log line.
struct FileRead {
    std::vector<std::uint8_t> bytes;
    FileRefusal refusal = FileRefusal::none;
    // "is not a regular file", "is larger than 524288 bytes", "cannot be opened: No such file or directory",
    // "has a path longer than 4095 bytes"
    std::string reason;

    explicit operator bool() const { return refusal == FileRefusal::none; }
};

// What to do with a file longer than the bound.
enum class BeyondBound : std::uint8_t {
    refuse,    // the file is refused (tooLarge)
    firstBytes // its first `most` bytes are the result
};

// The file at path, at most `most` bytes of it. Nothing but a regular file is opened: a
// FIFO, a device or a socket is refused on a look at the path, since opening one acts
// (it releases a FIFO's waiting writer; a device's open may be the effect). The open
// does not block, and the descriptor must be the file that was looked at and still a
// regular one, so a path swapped in between cannot hang the caller or read without
// end. The buffer is sized by the file; a file whose size is above the bound is
// refused before anything is read, and one that grows past the bound while it is read
// is refused too.
FileRead readRegularFile(const std::string& path, std::uint64_t most, BeyondBound beyond = BeyondBound::refuse);

} // namespace util
