#pragma once
// Stream buffers over byte vectors, so archives read and write payloads in place.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <istream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <vector>

namespace kestrum {

// Appends everything written to a byte vector. Writes go to a put area over the vector's
// own storage, so writers that fill the put area themselves (the binary archive) make no
// call per value: the vector is grown ahead of the bytes, and cut back to what was
// written when the buffer is flushed (pubsync) or destroyed. Until then the vector may hold
// unwritten bytes at its end, and nothing else may change it.
class VectorWriteBuffer : public std::streambuf {
public:
    explicit VectorWriteBuffer(std::vector<std::uint8_t>& out) : out_(out) {}
    VectorWriteBuffer(const VectorWriteBuffer&) = delete;
    VectorWriteBuffer& operator=(const VectorWriteBuffer&) = delete;
    ~VectorWriteBuffer() override { trim(); }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        if (n <= 0) return 0;
        const auto count = static_cast<std::size_t>(n);
        if (static_cast<std::size_t>(epptr() - pptr()) < count) {
            if (count >= maxRoom) {
                // A large block is appended as it is, not copied over zeroed room.
                trim();
                out_.insert(out_.end(), reinterpret_cast<const std::uint8_t*>(s),
                            reinterpret_cast<const std::uint8_t*>(s) + count);
                return n;
            }
            grow(count);
        }
        std::memcpy(pptr(), s, count);
        advance(count);
        return n;
    }
    int_type overflow(int_type ch) override
    {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        if (pptr() == epptr()) grow(1);
        *pptr() = traits_type::to_char_type(ch);
        advance(1);
        return ch;
    }
    int sync() override
    {
        trim();
        return 0;
    }

private:
    static constexpr std::size_t maxRoom = 64 * 1024;

    char* base() { return reinterpret_cast<char*>(out_.data()); }
    std::size_t written() { return pptr() != nullptr ? static_cast<std::size_t>(pptr() - base()) : out_.size(); }

    // At least `more` bytes of room. The room beyond the bytes is at most 64 KiB (so a short
    // append to a long vector fills little), while the vector's own capacity still doubles.
    void grow(std::size_t more)
    {
        const std::size_t used = written();
        std::size_t room = std::max(more, std::clamp<std::size_t>(used, 256, maxRoom));
        // Within the capacity taken ahead when that suffices: no move of what is written.
        if (const std::size_t spare = out_.capacity() - used; more <= spare) room = std::min(room, spare);
        if (room > out_.max_size() - used) throw std::length_error("VectorWriteBuffer: too many bytes");
        out_.resize(used + room);
        setp(base() + used, base() + out_.size());
    }
    void advance(std::size_t bytes)
    {
        for (; bytes > 0;) {
            const int step = static_cast<int>(std::min<std::size_t>(bytes, INT_MAX));
            pbump(step);
            bytes -= static_cast<std::size_t>(step);
        }
    }
    void trim()
    {
        if (pptr() == nullptr) return;
        out_.resize(written());
        setp(nullptr, nullptr);
    }

    std::vector<std::uint8_t>& out_;
};

class VectorOutputStream : public std::ostream {
public:
    explicit VectorOutputStream(std::vector<std::uint8_t>& out) : std::ostream(nullptr), buf_(out) { rdbuf(&buf_); }

private:
    VectorWriteBuffer buf_;
};

// Reads a byte range without copying it; seekable so readers can tell how many bytes are left.
// The whole range is its get area.
class ByteReadBuffer final : public std::streambuf {
public:
    ByteReadBuffer(const std::uint8_t* data, std::size_t size)
    {
        char* begin = const_cast<char*>(reinterpret_cast<const char*>(data));
        setg(begin, begin, begin + size);
    }

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override
    {
        if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
        off_type base = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? gptr() - eback() : egptr() - eback();
        const off_type target = base + off;
        if (target < 0 || target > egptr() - eback()) return pos_type(off_type(-1));
        setg(eback(), eback() + target, egptr());
        return pos_type(target);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override
    {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }
};

class ByteInputStream : public std::istream {
public:
    ByteInputStream(const std::uint8_t* data, std::size_t size) : std::istream(nullptr), buf_(data, size) { rdbuf(&buf_); }
    explicit ByteInputStream(const std::vector<std::uint8_t>& bytes) : ByteInputStream(bytes.data(), bytes.size()) {}

private:
    ByteReadBuffer buf_;
};

// A read-write string stream over a copy of the bytes, read position at the first byte.
std::stringstream sstreamFromBuffer(const std::vector<std::uint8_t>& bytes);

} // namespace kestrum
