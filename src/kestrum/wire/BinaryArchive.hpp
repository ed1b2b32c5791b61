#pragma once
// The composable little-endian binary archive. It writes no header, so archives
// that write one after another into a stream produce the bytes of one archive
// writing everything, and a reader may use a fresh archive per value.
//
// Reading is reading from the network: every container count is checked
// against the bytes left in the stream before anything is allocated (each element
// takes at least the bytes its type says, kestrum/wire/BinaryContainers.hpp), bool bytes
// other than 0 and 1 and enumeration values that name no enumerator are refused.
//
// A record is written and read one small member at a time, so the archives keep the
// stream buffer's virtual calls off that path: they copy into the buffer's put area and
// out of its get area while these hold the bytes, and call the buffer only when not.
#include <cereal/cereal.hpp>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <istream>
#include <limits>
#include <ostream>
#include <streambuf>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "kestrum/wire/ByteStream.hpp"
#include "kestrum/meta/EnumCheck.hpp"

namespace cereal {

enum class ByteOrder : std::uint8_t { host, reversed };

namespace detail {
// The get area of any stream buffer, so that a block lying whole in memory is copied
// once, straight into its container.
struct GetArea : std::streambuf {
    static const char* next(std::streambuf& buffer) { return (buffer.*&GetArea::gptr)(); }
    static const char* end(std::streambuf& buffer) { return (buffer.*&GetArea::egptr)(); }
    static void bump(std::streambuf& buffer, int bytes) { (buffer.*&GetArea::gbump)(bytes); }
    static void advance(std::streambuf& buffer, std::uint64_t bytes)
    {
        for (; bytes > 0;) {
            const int step = static_cast<int>(std::min<std::uint64_t>(bytes, INT_MAX));
            (buffer.*&GetArea::gbump)(step);
            bytes -= static_cast<std::uint64_t>(step);
        }
    }
};

// The put area likewise, so that small values are copied in place.
struct PutArea : std::streambuf {
    static char* next(std::streambuf& buffer) { return (buffer.*&PutArea::pptr)(); }
    static char* end(std::streambuf& buffer) { return (buffer.*&PutArea::epptr)(); }
    static void bump(std::streambuf& buffer, int bytes) { (buffer.*&PutArea::pbump)(bytes); }
    static void advance(std::streambuf& buffer, std::uint64_t bytes)
    {
        for (; bytes > 0;) {
            const int step = static_cast<int>(std::min<std::uint64_t>(bytes, INT_MAX));
            (buffer.*&PutArea::pbump)(step);
            bytes -= static_cast<std::uint64_t>(step);
        }
    }
};
} // namespace detail

class ComposablePortableBinaryOutputArchive
    : public OutputArchive<ComposablePortableBinaryOutputArchive, AllowEmptyClassElision> {
public:
    explicit ComposablePortableBinaryOutputArchive(std::ostream& stream, ByteOrder order = ByteOrder::host)
        : OutputArchive<ComposablePortableBinaryOutputArchive, AllowEmptyClassElision>(this),
          itsBuffer(*stream.rdbuf()), itsHostOrder(order == ByteOrder::host)
    {
    }

    ~ComposablePortableBinaryOutputArchive() CEREAL_NOEXCEPT = default;

    template <std::streamsize N>
    void saveBinary(const void* data, std::streamsize size)
    {
        if (itsHostOrder || N == 1) {
            char* next = detail::PutArea::next(itsBuffer);
            if (next != nullptr && size > 0 && size <= INT_MAX && detail::PutArea::end(itsBuffer) - next >= size) {
                std::memcpy(next, data, static_cast<std::size_t>(size));
                detail::PutArea::bump(itsBuffer, static_cast<int>(size));
                return;
            }
        }
        saveThroughBuffer<N>(data, size);
    }

private:
    // Where the put area cannot take the bytes, or they are reversed on the way.
    template <std::streamsize N>
    [[gnu::noinline]] void saveThroughBuffer(const void* data, std::streamsize size)
    {
        std::streamsize written = 0;
        if (itsHostOrder || N == 1) {
            written = itsBuffer.sputn(static_cast<const char*>(data), size);
        } else {
            const auto* bytes = static_cast<const char*>(data);
            for (std::streamsize group = 0; group + N <= size; group += N)
                for (std::streamsize i = N - 1; i >= 0; --i)
                    written += itsBuffer.sputn(bytes + group + i, 1);
        }
        if (written != size)
            throw Exception("Failed to write " + std::to_string(size) + " bytes to output stream! Wrote " +
                            std::to_string(written));
    }

    std::streambuf& itsBuffer;
    std::uint8_t itsHostOrder;
};

class ComposablePortableBinaryInputArchive
    : public InputArchive<ComposablePortableBinaryInputArchive, AllowEmptyClassElision> {
public:
    explicit ComposablePortableBinaryInputArchive(std::istream& stream, ByteOrder order = ByteOrder::host)
        : InputArchive<ComposablePortableBinaryInputArchive, AllowEmptyClassElision>(this),
          itsBuffer(*stream.rdbuf()), itsHostOrder(order == ByteOrder::host),
          // The exact type (a final class): a type compare, where a cast would search the hierarchy.
          itsWholeInGetArea(stream.rdbuf() != nullptr && typeid(*stream.rdbuf()) == typeid(kestrum::ByteReadBuffer))
    {
    }

    ~ComposablePortableBinaryInputArchive() CEREAL_NOEXCEPT = default;

    template <std::streamsize N>
    void loadBinary(void* data, std::streamsize size)
    {
        const char* next = detail::GetArea::next(itsBuffer);
        if (next != nullptr && size > 0 && size <= INT_MAX && detail::GetArea::end(itsBuffer) - next >= size) {
            std::memcpy(data, next, static_cast<std::size_t>(size));
            detail::GetArea::bump(itsBuffer, static_cast<int>(size));
        } else {
            loadThroughBuffer(data, size);
        }
        if (!itsHostOrder && N > 1) {
            auto* bytes = static_cast<char*>(data);
            for (std::streamsize group = 0; group + N <= size; group += N) std::reverse(bytes + group, bytes + group + N);
        }
    }

    // Bytes left in the stream, or the largest value when the stream cannot tell.
    std::uint64_t bytesLeft() const
    {
        auto* buf = &itsBuffer;
        if (itsWholeInGetArea) return static_cast<std::uint64_t>(detail::GetArea::end(*buf) - detail::GetArea::next(*buf));
        const auto cur = buf->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
        if (cur < 0) return std::numeric_limits<std::uint64_t>::max();
        const auto end = buf->pubseekoff(0, std::ios_base::end, std::ios_base::in);
        buf->pubseekpos(cur, std::ios_base::in);
        if (end < cur) return std::numeric_limits<std::uint64_t>::max();
        return static_cast<std::uint64_t>(end - cur);
    }

    // A container count can never exceed what the bytes left could hold: every element
    // takes at least elementBytes (one byte when its type says no more).
    void checkCount(std::uint64_t count, std::uint64_t elementBytes = 1) const
    {
        elementBytes = std::max<std::uint64_t>(elementBytes, 1);
        const std::uint64_t left = bytesLeft();
        if (count <= left / elementBytes) return;
        if (elementBytes == 1)
            throw Exception("Invalid size " + std::to_string(count) + " in input stream: only " +
                            std::to_string(left) + " bytes left");
        throw Exception("Invalid size " + std::to_string(count) + " in input stream: elements of at least " +
                        std::to_string(elementBytes) + " bytes, only " + std::to_string(left) + " bytes left");
    }

    // Reads a container count and checks it against the bytes left.
    std::uint64_t loadCount(std::uint64_t elementBytes)
    {
        std::uint64_t count = 0;
        loadBinary<8>(&count, sizeof(count));
        checkCount(count, elementBytes);
        return count;
    }

    // Fills a vector of arithmetic values with count values from the stream, constructing
    // it from the bytes (no value-initialised elements overwritten afterwards). The count
    // has been checked against the bytes left.
    template <class T, class A>
    void loadArithmeticVector(std::vector<T, A>& out, std::uint64_t count)
    {
        static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>);
        if (count > std::numeric_limits<std::uint64_t>::max() / sizeof(T))
            throw Exception("Invalid size " + std::to_string(count) + " in input stream");
        const std::uint64_t bytes = count * sizeof(T);
        auto& buffer = itsBuffer;
        if (itsHostOrder) {
            const char* next = detail::GetArea::next(buffer);
            if (next != nullptr && static_cast<std::uint64_t>(detail::GetArea::end(buffer) - next) >= bytes &&
                reinterpret_cast<std::uintptr_t>(next) % alignof(T) == 0) {
                const T* first = reinterpret_cast<const T*>(next);
                out.assign(first, first + count);
                detail::GetArea::advance(buffer, bytes);
                return;
            }
        }
        // Not in memory as a whole, or not aligned: through a small buffer, still without
        // filling the vector first. Only a stream that knows its length reserves it all.
        out.clear();
        if (bytesLeft() != std::numeric_limits<std::uint64_t>::max()) out.reserve(count);
        alignas(T) char chunk[16384];
        static_assert(sizeof(chunk) % sizeof(T) == 0);
        for (std::uint64_t done = 0; done < bytes;) {
            const auto want = static_cast<std::streamsize>(std::min<std::uint64_t>(sizeof(chunk), bytes - done));
            const std::streamsize got = buffer.sgetn(chunk, want);
            if (got != want)
                throw Exception("Failed to read " + std::to_string(bytes) + " bytes from input stream! Read " +
                                std::to_string(done + static_cast<std::uint64_t>(got)));
            if (!itsHostOrder && sizeof(T) > 1)
                for (std::streamsize group = 0; group < want; group += sizeof(T))
                    std::reverse(chunk + group, chunk + group + sizeof(T));
            const T* first = reinterpret_cast<const T*>(chunk);
            out.insert(out.end(), first, first + want / static_cast<std::streamsize>(sizeof(T)));
            done += static_cast<std::uint64_t>(want);
        }
    }

private:
    // Where the get area does not hold the bytes asked for.
    [[gnu::noinline]] void loadThroughBuffer(void* data, std::streamsize size)
    {
        const std::streamsize got = itsBuffer.sgetn(static_cast<char*>(data), size);
        if (got != size)
            throw Exception("Failed to read " + std::to_string(size) + " bytes from input stream! Read " +
                            std::to_string(got));
    }

    std::streambuf& itsBuffer;
    std::uint8_t itsHostOrder;
    bool itsWholeInGetArea; // a byte range whose get area is all that is left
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
        unsigned char byte = 0;
        ar.template loadBinary<1>(&byte, 1);
        detail::checkBoolBytes(&byte, 1);
        t = byte != 0;
    } else {
        ar.template loadBinary<sizeof(T)>(std::addressof(t), sizeof(t));
    }
}

// Enumerations: the underlying integer, refused when it names no enumerator. More
// specialised than cereal's own form, which it replaces for this archive.
template <class T>
inline std::enable_if_t<common_detail::is_enum<T>::value>
CEREAL_LOAD_MINIMAL_FUNCTION_NAME(ComposableInput const&, T&& t, typename common_detail::is_enum<T>::base_type const& value)
{
    using E = typename common_detail::is_enum<T>::type;
    const auto e = static_cast<E>(value);
    if (!kestrum::namesEnumerator(e)) throw Exception(kestrum::enumValueError(e));
    t = e;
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
    ar.checkCount(size);
    t.size = static_cast<std::remove_reference_t<T>>(size);
}

template <class T>
inline void CEREAL_SAVE_FUNCTION_NAME(ComposableOutput& ar, const BinaryData<T>& bd)
{
    using Element = std::remove_pointer_t<T>;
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

CEREAL_REGISTER_ARCHIVE(cereal::ComposablePortableBinaryOutputArchive)
CEREAL_REGISTER_ARCHIVE(cereal::ComposablePortableBinaryInputArchive)
CEREAL_SETUP_ARCHIVE_TRAITS(cereal::ComposablePortableBinaryInputArchive, cereal::ComposablePortableBinaryOutputArchive)
