#pragma once
// Reading firmware files: only regular files, checked on the descriptor that is read.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace util {

// The first `most` bytes of the file at path (all of it when shorter), or nothing when
// the path names no regular file or reading it fails. The file is opened without
// blocking and its kind checked on the open descriptor, so a path swapped for a FIFO or
// a device after any earlier look cannot hang the caller or read without end.
std::optional<std::vector<std::uint8_t>> readRegularFile(const std::string& path, std::uint64_t most);

} // namespace util
