#pragma once
// Field checks of a run of events on their bytes. Each byte of the run's events keeps its
// largest value, one vector maximum per event over the whole event, which leaves the
// integer units to the encoding beside it; the run fits when no byte passes the largest
// value its member allows there (0xFF where no checked member lies: padding, a variant's
// index, unchecked members). Byte by byte is exact for a member of one byte with any
// largest value, and for a wider member whose largest value is all ones below some bit
// (a field's width): such a value fits exactly when each of its bytes does.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace util::bytes {

// Sixteen bytes, compared and maximised lane by lane (GCC's and Clang's vector extension).
typedef unsigned char Lanes __attribute__((vector_size(16)));

// The bytes of an object of sixteen bytes, as they lie in memory.
template <class T>
Lanes of(const T* object)
{
    static_assert(sizeof(T) == sizeof(Lanes) && std::is_trivially_copyable_v<T>);
    Lanes bytes;
    std::memcpy(&bytes, static_cast<const void*>(object), sizeof bytes);
    return bytes;
}

inline Lanes max(Lanes a, Lanes b) { return a > b ? a : b; }
inline Lanes min(Lanes a, Lanes b) { return a < b ? a : b; }

// Non-zero when any lane is.
inline std::uint64_t any(Lanes lanes)
{
    std::uint64_t halves[2];
    std::memcpy(halves, &lanes, sizeof halves);
    return halves[0] | halves[1];
}

// Non-zero when a lane that `mask` selects is 0.
inline std::uint64_t anyZero(Lanes lanes, Lanes mask) { return any((lanes == Lanes{}) & mask); }

// Non-zero when a byte of `seen` passes its limit.
inline std::uint64_t over(Lanes seen, const Lanes& limits) { return any(seen > limits); }

// Whether byte by byte is exact for a member of `size` bytes whose values go up to `largest`.
constexpr bool exactByBytes(std::size_t size, std::uint64_t largest)
{
    return size == 1 || (largest & (largest + 1)) == 0;
}

// The limits of an object: every byte free until limit() sets the bytes of a member.
class Limits {
public:
    explicit Limits(const void* object) : base_(static_cast<const unsigned char*>(object)) { bytes_.fill(0xFF); }

    // The member at `member` takes values up to `largest`: one byte, or all ones below a bit.
    template <class V>
    void limit(const V& member, std::uint64_t largest)
    {
        static_assert(std::is_unsigned_v<V>, "fields hold unsigned values");
        if (!exactByBytes(sizeof(V), largest)) throw std::logic_error("a member's limit is not exact byte by byte");
        const auto at = static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(&member) - base_);
        for (std::size_t b = 0; b < sizeof(V); ++b) {
            // Byte b of the member in memory holds its bits from `low` up.
            const std::size_t low = 8 * (std::endian::native == std::endian::little ? b : sizeof(V) - 1 - b);
            bytes_[at + b] = static_cast<unsigned char>(largest >> low);
        }
    }

    // The member at `member` never takes `value` (a hole below its largest value), for
    // holes() and holeMask(): one byte.
    void refuse(const std::uint8_t& member, std::uint8_t value)
    {
        const auto at = static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(&member) - base_);
        holes_[at] = value;
        holeMask_[at] = 0xFF;
    }
    Lanes holes() const { return toLanes(holes_); }
    Lanes holeMask() const { return toLanes(holeMask_); }

    Lanes lanes() const { return toLanes(bytes_); }

private:
    static Lanes toLanes(const std::array<unsigned char, sizeof(Lanes)>& bytes)
    {
        Lanes out;
        std::memcpy(&out, bytes.data(), sizeof out);
        return out;
    }

    const unsigned char* base_;
    std::array<unsigned char, sizeof(Lanes)> bytes_;
    std::array<unsigned char, sizeof(Lanes)> holes_{};
    std::array<unsigned char, sizeof(Lanes)> holeMask_{};
};

} // namespace util::bytes
