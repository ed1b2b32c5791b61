/*
 * Turns values into raw bytes and back for cereal, one archive class per direction. The free save
 * and load functions bring numbers, container sizes and binary blocks down to saveBinary<N> or
 * loadBinary<N>, where N is the width of one element and so the unit of byte swapping. Both
 * classes work on the stream's buffer directly and report a failure by throwing cereal::Exception,
 * not through the stream's state flags.
 */
#pragma once
// The composable little-endian binary archive. It writes no header, so archives
// that write one after another into a stream produce the bytes of one archive
// writing everything, and a reader may use a fresh archive per value.
//
// Reading is reading from the network: every container count is checked
// against the bytes left in the stream before anything is allocated, and bool
// bytes other than 0 and 1 are refused.
#include <cereal/cereal.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <istream>
#include <limits>
#include <ostream>
#include <string>
#include <type_traits>

namespace cereal {

// Relative to the machine that runs the archive, not a fixed byte order. Nothing in the output
// records the choice, so a reader has to be built with the order that matches the writer's.
enum class ByteOrder : std::uint8_t { host, reversed };

class ComposablePortableBinaryOutputArchive
    : public OutputArchive<ComposablePortableBinaryOutputArchive, AllowEmptyClassElision> {
public:
    explicit ComposablePortableBinaryOutputArchive(std::ostream& stream, ByteOrder order = ByteOrder::host)
        : OutputArchive<ComposablePortableBinaryOutputArchive, AllowEmptyClassElision>(this),
          itsStream(stream), itsHostOrder(order == ByteOrder::host)
    {
    }

    ~ComposablePortableBinaryOutputArchive() CEREAL_NOEXCEPT = default;

    // N is the width of one element and size the total in bytes, a multiple of N. In reversed
    // order, N = 4 and size = 8 send the source bytes out as 3 2 1 0 7 6 5 4, and the source
    // itself stays unchanged.
    template <std::streamsize N>
    void saveBinary(const void* data, std::streamsize size)
    {
        std::streamsize written = 0;
        if (itsHostOrder || N == 1) {
            written = itsStream.rdbuf()->sputn(static_cast<const char*>(data), size);
        } else {
            const auto* bytes = static_cast<const char*>(data);
            for (std::streamsize group = 0; group + N <= size; group += N)
                for (std::streamsize i = N - 1; i >= 0; --i)
                    written += itsStream.rdbuf()->sputn(bytes + group + i, 1);
        }
        // Also catches a size that is no multiple of N in reversed order: with N = 4 and size = 10
        // the loop writes 8 bytes and leaves out the last 2.
        if (written != size)
            throw Exception("Failed to write " + std::to_string(size) + " bytes to output stream! Wrote " +
                            std::to_string(written));
    }

private:
    std::ostream& itsStream;
    std::uint8_t itsHostOrder;
};

class ComposablePortableBinaryInputArchive
    : public InputArchive<ComposablePortableBinaryInputArchive, AllowEmptyClassElision> {
public:
    explicit ComposablePortableBinaryInputArchive(std::istream& stream, ByteOrder order = ByteOrder::host)
        : InputArchive<ComposablePortableBinaryInputArchive, AllowEmptyClassElision>(this),
          itsStream(stream), itsHostOrder(order == ByteOrder::host)
    {
    }

    ~ComposablePortableBinaryInputArchive() CEREAL_NOEXCEPT = default;

    // Reads into data first and swaps each group of N bytes in place. After a short read the bytes
    // that did arrive are already in data when the exception leaves, so the caller must not use
    // them.
    template <std::streamsize N>
    void loadBinary(void* data, std::streamsize size)
    {
        const std::streamsize got = itsStream.rdbuf()->sgetn(static_cast<char*>(data), size);
        if (got != size)
            throw Exception("Failed to read " + std::to_string(size) + " bytes from input stream! Read " +
                            std::to_string(got));
        if (!itsHostOrder && N > 1) {
            auto* bytes = static_cast<char*>(data);
            for (std::streamsize group = 0; group + N <= size; group += N) std::reverse(bytes + group, bytes + group + N);
        }
    }

    // Bytes left in the stream, or the largest value when the stream cannot tell.
    std::uint64_t bytesLeft() const
    {
        // Measuring moves the read position to the end, so it is put back afterwards. At position
        // 8 of a 20-byte buffer, cur is 8, end is 20 and the result is 12.
        auto* buf = itsStream.rdbuf();
        const auto cur = buf->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
        if (cur < 0) return std::numeric_limits<std::uint64_t>::max();
        const auto end = buf->pubseekoff(0, std::ios_base::end, std::ios_base::in);
        buf->pubseekpos(cur, std::ios_base::in);
        if (end < cur) return std::numeric_limits<std::uint64_t>::max();
        return static_cast<std::uint64_t>(end - cur);
    }

    // A container count can never exceed the bytes that would have to follow
    // it: every element of a serialized container takes at least one byte.
    void checkCount(std::uint64_t count) const
    {
        // When the stream cannot tell its length, every count passes. The count is in elements but
        // left is in bytes: 16 doubles pass with 16 bytes left, and loadBinary then throws because
        // it gets 16 of 128.
        const std::uint64_t left = bytesLeft();
        if (count > left)
            throw Exception("Invalid size " + std::to_string(count) + " in input stream: only " +
                            std::to_string(left) + " bytes left");
    }

private:
    std::istream& itsStream;
    std::uint8_t itsHostOrder;
};

using ComposableOutput = ComposablePortableBinaryOutputArchive;
using ComposableInput = ComposablePortableBinaryInputArchive;

namespace detail {
inline void checkBoolBytes(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] > 1)
            throw Exception("Invalid bool value " + std::to_string(bytes[i]) + " in input stream");
}
} // namespace detail

template <class T>
inline std::enable_if_t<std::is_arithmetic_v<T>> CEREAL_SAVE_FUNCTION_NAME(ComposableOutput& ar, const T& t)
{
    ar.template saveBinary<sizeof(T)>(std::addressof(t), sizeof(t));
}

template <class T>
inline std::enable_if_t<std::is_arithmetic_v<T>> CEREAL_LOAD_FUNCTION_NAME(ComposableInput& ar, T& t)
{
    if constexpr (std::is_same_v<T, bool>) {
        // Read into a plain byte and checked before t is set, so t keeps its old value when the
        // byte is refused.
        unsigned char byte = 0;
        ar.template loadBinary<1>(&byte, 1);
        detail::checkBoolBytes(&byte, 1);
        t = byte != 0;
    } else {
        ar.template loadBinary<sizeof(T)>(std::addressof(t), sizeof(t));
    }
}

template <class Archive, class T>
inline std::enable_if_t<std::is_same_v<Archive, ComposableOutput> || std::is_same_v<Archive, ComposableInput>>
CEREAL_SERIALIZE_FUNCTION_NAME(Archive& ar, NameValuePair<T>& t)
{
    ar(t.value);
}

template <class T>
inline void CEREAL_SAVE_FUNCTION_NAME(ComposableOutput& ar, const SizeTag<T>& t)
{
    const std::uint64_t size = static_cast<std::uint64_t>(t.size);
    ar.template saveBinary<8>(&size, sizeof(size));
}

template <class T>
inline void CEREAL_LOAD_FUNCTION_NAME(ComposableInput& ar, SizeTag<T>& t)
{
    std::uint64_t size = 0;
    ar.template loadBinary<8>(&size, sizeof(size));
    // Has to come before t.size is set, because cereal's container loaders allocate from that
    // size.
    ar.checkCount(size);
    t.size = static_cast<std::remove_reference_t<T>>(size);
}

template <class T>
inline void CEREAL_SAVE_FUNCTION_NAME(ComposableOutput& ar, const BinaryData<T>& bd)
{
    using Element = std::remove_pointer_t<T>;
    // bd.size counts bytes, so the element type supplies the width for swapping: 6 bytes of
    // uint16_t are three groups of 2. Data behind a void pointer counts as single bytes, which are
    // never swapped.
    constexpr std::streamsize width = std::is_void_v<std::remove_cv_t<Element>> ? 1 : sizeof(Element);
    ar.template saveBinary<width>(bd.data, static_cast<std::streamsize>(bd.size));
}

template <class T>
inline void CEREAL_LOAD_FUNCTION_NAME(ComposableInput& ar, BinaryData<T>& bd)
{
    using Element = std::remove_cv_t<std::remove_pointer_t<T>>;
    constexpr std::streamsize width = std::is_void_v<Element> ? 1 : sizeof(Element);
    ar.template loadBinary<width>(bd.data, static_cast<std::streamsize>(bd.size));
    if constexpr (std::is_same_v<Element, bool>) detail::checkBoolBytes(bd.data, bd.size);
}

} // namespace cereal

// Lets cereal bind registered polymorphic types to both archives and names the two as each other's
// counterpart. These macros have to stand outside any namespace.
CEREAL_REGISTER_ARCHIVE(cereal::ComposablePortableBinaryOutputArchive)
CEREAL_REGISTER_ARCHIVE(cereal::ComposablePortableBinaryInputArchive)
CEREAL_SETUP_ARCHIVE_TRAITS(cereal::ComposablePortableBinaryInputArchive, cereal::ComposablePortableBinaryOutputArchive)
