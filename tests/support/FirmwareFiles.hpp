/*
 * Builds the flasher's input in memory and moves it to and from disk. Section words go through
 * bootImage to become an image, container wraps that image with a version and digest, and
 * writeFile puts the bytes at a path that a TempDir hands out. Multi-byte numbers are written low
 * byte first throughout. The file helpers throw std::runtime_error on failure, so a broken setup
 * stops a test early.
 */
#pragma once
// Files for the flasher's tests: a private temporary directory, FX3 boot images and
// firmware containers made byte by byte.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "flasher/MD5.hpp"

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// Owns one directory for its lifetime; the paths it hands out stop being valid once it is
// destroyed.
class TempDir {
public:
    TempDir()
    {
        std::string name = (std::filesystem::temp_directory_path() / "ostrel-flasher-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and name
        // holds the real path only after the call.
        if (!::mkdtemp(name.data())) throw std::runtime_error("cannot make a temporary directory");
        path_ = name;
    }
    ~TempDir()
    {
        std::error_code ignored;
        // The error_code overload does not throw on a failed removal, which matters inside a
        // destructor.
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would delete the same directory a second time, while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }
    // The names of the directory's entries.
    std::vector<std::string> entries() const
    {
        // Directory iteration has no defined order, so sort the names before comparing them with a
        // list.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
        return names;
    }

private:
    std::filesystem::path path_;
};

inline void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

inline Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    // Stream buffer iterators read raw bytes and skip no whitespace, which formatted reads would.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Bytes randomBytes(std::size_t n, unsigned seed)
{
    // The mt19937 sequence is fixed by the C++ standard, so a seed gives the same bytes on every
    // platform.
    std::mt19937 random(seed);
    Bytes bytes(n);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
}

inline void appendU32(Bytes& bytes, std::uint32_t value)
{
    // 0x12345678 is appended as 78 56 34 12.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// An FX3 boot image: "CY", control byte, type, the sections, then the terminating
// section with the entry address and the checksum (off by checksumError).
struct BootSection {
    std::uint32_t address;
    std::vector<std::uint32_t> words;
};

inline Bytes bootImage(const std::vector<BootSection>& sections, std::uint32_t entry, std::uint32_t checksumError = 0,
                       std::uint8_t control = 0x00, std::uint8_t type = 0xB0)
{
    Bytes image{'C', 'Y', control, type};
    std::uint32_t sum = 0;
    for (const auto& section : sections) {
        appendU32(image, static_cast<std::uint32_t>(section.words.size()));
        appendU32(image, section.address);
        for (const auto word : section.words) {
            appendU32(image, word);
            // Only data words are summed, not lengths or addresses, and the sum wraps at 32 bits.
            // Words 1 and 2 give checksum 3.
            sum += word;
        }
    }
    // A length of zero marks the end, so a section without words in the input would read as the
    // terminator.
    appendU32(image, 0);
    appendU32(image, entry);
    appendU32(image, sum + checksumError);
    return image;
}

inline std::vector<std::uint32_t> countingWords(std::size_t n, std::uint32_t first)
{
    std::vector<std::uint32_t> words(n);
    // The step adds one to every byte: from 0 come 0, 0x01010101, 0x02020202. Neighbouring words
    // differ, so misplaced data is noticed.
    for (std::size_t i = 0; i < n; ++i) words[i] = first + static_cast<std::uint32_t>(i) * 0x01010101u;
    return words;
}

// A firmware container as the flasher writes it: tag, type 1, size 54, version,
// image size, MD5 text of the image, image.
inline Bytes container(const std::array<std::uint16_t, 4>& version, const Bytes& image)
{
    // The 54 counts the header: 8 tag bytes, type and size, 8 for the version, 4 for the image
    // size and 32 digest characters. The image starts right after it.
    Bytes bytes{'v', 'o', 'r', 'l', 'i', 'n', 't', 'a', 1, 54};
    for (const auto number : version) {
        bytes.push_back(static_cast<std::uint8_t>(number));
        bytes.push_back(static_cast<std::uint8_t>(number >> 8));
    }
    appendU32(bytes, static_cast<std::uint32_t>(image.size()));
    MD5 md5;
    md5.init(image.data(), image.size());
    const std::string digest = md5.toStr();
    bytes.insert(bytes.end(), digest.begin(), digest.end());
    bytes.insert(bytes.end(), image.begin(), image.end());
    return bytes;
}

} // namespace testsupport
