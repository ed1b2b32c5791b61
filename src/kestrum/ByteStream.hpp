#pragma once
// Stream buffers over byte vectors, so archives read and write payloads in place.
#include <cstdint>
#include <istream>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <vector>

namespace kestrum {

// Appends everything written to a byte vector.
class VectorWriteBuffer : public std::streambuf {
public:
    explicit VectorWriteBuffer(std::vector<std::uint8_t>& out) : out_(out) {}

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        out_.insert(out_.end(), reinterpret_cast<const std::uint8_t*>(s), reinterpret_cast<const std::uint8_t*>(s) + n);
        return n;
    }
    int_type overflow(int_type ch) override
    {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        out_.push_back(static_cast<std::uint8_t>(ch));
        return ch;
    }

private:
    std::vector<std::uint8_t>& out_;
};

class VectorOutputStream : public std::ostream {
public:
    explicit VectorOutputStream(std::vector<std::uint8_t>& out) : std::ostream(nullptr), buf_(out) { rdbuf(&buf_); }

private:
    VectorWriteBuffer buf_;
};

// Reads a byte range without copying it; seekable so readers can tell how many bytes are left.
class ByteReadBuffer : public std::streambuf {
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
