#pragma once
// The loops that event nodes run over whole batches, written once for every
// event type. None of them allocates per event, calls through a pointer per
// event or divides per event. Selections are compacted without a branch on the
// outcome, so scattered events cost what ordered ones cost.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "graph/Drain.hpp"
#include "channel/Channel.hpp"

namespace graph::nodes::detail {

template <class E>
using SharedBatch = std::shared_ptr<std::vector<E>>;

// Takes every waiting batch out of the channel into `into` (cleared first; its
// capacity is kept from pass to pass) and returns their number of events, so
// that a pass can size its output once.
template <class E>
std::size_t takeWaiting(iris::Channel<SharedBatch<E>>& channel, std::vector<SharedBatch<E>>& into)
{
    into.clear();
    std::size_t events = 0;
    drainWaiting(channel, [&](const SharedBatch<E>& batch) {
        events += batch->size();
        into.push_back(batch);
    });
    return events;
}

// Asks for the memory a few cache lines ahead of a sequential read: batches
// come from main memory, and the prefetcher alone leaves the loop waiting.
template <class T>
inline void prefetchAhead(const T* at)
{
    __builtin_prefetch(reinterpret_cast<const char*>(at) + 1024);
}

// The same for a group of n events about to be read: one request per cache line
// of the group that lies that far ahead.
template <class T>
inline void prefetchGroup(const T* at, std::size_t n)
{
    const char* const ahead = reinterpret_cast<const char*>(at) + 1024;
    for (std::size_t offset = 0; offset < n * sizeof(T); offset += 64) __builtin_prefetch(ahead + offset);
}

// Hands out f(event) for the events first[0], first[stride], first[2 stride],
// ... vector::insert with a pair of these sizes its output once and builds each
// element in place: no zero fill, no growth. Positions are counted, so no
// pointer is ever formed past the end of the batch.
template <class In, class F, bool Strided = false>
class MappingIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::decay_t<std::invoke_result_t<const F&, const In&>>;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = value_type;

    MappingIterator(const In* first, std::size_t stride, std::size_t position, const F& f)
        : first_(first), stride_(stride), position_(position), f_(&f)
    {
    }

    value_type operator*() const
    {
        const In* at = first_ + index(position_);
        prefetchAhead(at);
        return (*f_)(*at);
    }
    value_type operator[](difference_type n) const
    {
        return (*f_)(first_[index(position_ + static_cast<std::size_t>(n))]);
    }
    MappingIterator& operator++()
    {
        ++position_;
        return *this;
    }
    MappingIterator operator++(int)
    {
        auto before = *this;
        ++position_;
        return before;
    }
    MappingIterator& operator--()
    {
        --position_;
        return *this;
    }
    MappingIterator& operator+=(difference_type n)
    {
        position_ += static_cast<std::size_t>(n);
        return *this;
    }
    MappingIterator& operator-=(difference_type n)
    {
        position_ -= static_cast<std::size_t>(n);
        return *this;
    }
    friend MappingIterator operator+(MappingIterator it, difference_type n) { return it += n; }
    friend difference_type operator-(const MappingIterator& a, const MappingIterator& b)
    {
        return static_cast<difference_type>(a.position_) - static_cast<difference_type>(b.position_);
    }
    friend bool operator==(const MappingIterator& a, const MappingIterator& b) { return a.position_ == b.position_; }
    friend bool operator<(const MappingIterator& a, const MappingIterator& b) { return a.position_ < b.position_; }

private:
    std::size_t index(std::size_t position) const { return Strided ? position * stride_ : position; }

    const In* first_;
    std::size_t stride_;
    std::size_t position_;
    const F* f_;
};

// Appends f(e) for every e of [first, last).
template <class Out, class In, class F>
void appendMapped(std::vector<Out>& out, const In* first, const In* last, const F& f)
{
    const auto count = static_cast<std::size_t>(last - first);
    out.insert(out.end(), MappingIterator<In, F>(first, 1, 0, f), MappingIterator<In, F>(first, 1, count, f));
}

// Appends f(e) for the events first, first + stride, ... that lie before last.
template <class Out, class In, class F>
void appendStrided(std::vector<Out>& out, const In* first, const In* last, std::size_t stride, const F& f)
{
    if (first >= last) return;
    const std::size_t count = (static_cast<std::size_t>(last - first) - 1) / stride + 1;
    using Iterator = MappingIterator<In, F, true>;
    out.insert(out.end(), Iterator(first, stride, 0, f), Iterator(first, stride, count, f));
}

// A record copied whole, padding included: one wide move instead of one per member.
template <class T>
T rawCopy(const T& value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    T copy;
    std::memcpy(static_cast<void*>(&copy), static_cast<const void*>(&value), sizeof(T));
    return copy;
}

// make() for a selection that keeps its records as they are.
struct AsIs {
    template <class T>
    T operator()(const T& value) const
    {
        return rawCopy(value);
    }
};

// Hands out make(e) for the events of a chunk whose bits are set, in order: bit j of
// bits[w] for event first[64 w + j]. vector::insert with a pair of these, the count of
// set bits known beforehand, sizes its output once and builds each kept record in place,
// straight in the output's room. Positions are counted, so the end is never read past;
// stepping back (which an insert elsewhere than at the end would do) looks for the set
// bit before.
template <class In, class Make>
class SelectedIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::decay_t<std::invoke_result_t<const Make&, const In&>>;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = value_type;

    // At the first set bit of bits[0, words), or (atEnd) past the last of `count` of them.
    SelectedIterator(const In* first, const std::uint64_t* bits, std::size_t words, const Make& make,
                     bool atEnd = false, std::size_t count = 0)
        : first_(first), bits_(bits), words_(words), make_(&make)
    {
        if (atEnd) {
            w_ = words_;
            position_ = count;
            return;
        }
        word_ = words_ != 0 ? bits_[0] : 0;
        settle();
    }

    value_type operator*() const
    {
        return (*make_)(first_[64 * w_ + static_cast<std::size_t>(std::countr_zero(word_))]);
    }
    SelectedIterator& operator++()
    {
        word_ &= word_ - 1;
        settle();
        ++position_;
        return *this;
    }
    SelectedIterator operator++(int)
    {
        auto before = *this;
        ++*this;
        return before;
    }
    SelectedIterator& operator--()
    {
        // The highest set bit below the current one.
        std::size_t w = w_ < words_ ? w_ : words_;
        std::uint64_t below = w < words_ ? bits_[w] & ((word_ & (~word_ + 1)) - 1) : 0;
        while (below == 0 && w > 0) below = bits_[--w];
        const auto bit = static_cast<unsigned>(63 - std::countl_zero(below));
        w_ = w;
        word_ = bits_[w] & ~((std::uint64_t{1} << bit) - 1);
        --position_;
        return *this;
    }
    SelectedIterator& operator+=(difference_type n)
    {
        for (; n > 0; --n) ++*this;
        for (; n < 0; ++n) --*this;
        return *this;
    }
    SelectedIterator& operator-=(difference_type n) { return *this += -n; }
    friend SelectedIterator operator+(SelectedIterator it, difference_type n) { return it += n; }
    friend difference_type operator-(const SelectedIterator& a, const SelectedIterator& b)
    {
        return static_cast<difference_type>(a.position_) - static_cast<difference_type>(b.position_);
    }
    friend bool operator==(const SelectedIterator& a, const SelectedIterator& b) { return a.position_ == b.position_; }
    friend bool operator<(const SelectedIterator& a, const SelectedIterator& b) { return a.position_ < b.position_; }

private:
    // On to the next word with a bit set; past the last one, at the end.
    void settle()
    {
        while (word_ == 0 && w_ < words_) {
            if (++w_ < words_) word_ = bits_[w_];
        }
    }

    const In* first_;
    const std::uint64_t* bits_;
    std::size_t words_;
    std::size_t w_ = 0;
    std::uint64_t word_ = 0;
    std::size_t position_ = 0;
    const Make* make_;
};

// Appends make(e) for every e of [first, last) that keep(e) accepts, in order.
// A chunk of events is tested first, 64 to a word of bits, with no store between
// the tests: had each candidate been stored where the previous outcome puts it,
// every event's loads would wait behind a store whose address hangs on the data.
// The kept ones are then built, from the bits, straight into the output, which is
// sized once for their count; a chunk kept whole goes straight from the input and one
// kept not at all is skipped. keep and make are taken by value: as locals they
// cannot alias the output, so what they hold stays in registers. keep sees the
// events in order; make sees only the kept ones.
//
// With CountFirst, each chunk is first counted (keep must then be cheap, like a
// comparison of variant indices, as it runs twice on a mixed chunk): a stream of
// one kind of event then costs a count and a copy, not the tests' bits.
template <bool CountFirst = false, class Out, class In, class Keep, class Make>
void appendSelected(std::vector<Out>& out, const In* first, const In* last, Keep keep, Make make)
{
    constexpr std::size_t group = 64;
    constexpr std::size_t chunk = std::max<std::size_t>(group, 8192 / sizeof(Out) / group * group);
    constexpr std::uint64_t ones = ~std::uint64_t{0};
    std::uint64_t bits[chunk / group];
    // The outcomes of n <= 64 events, bit j for event j, in order; eight at a time
    // into a byte by fixed shifts, then the last n % 8 one by one. The tail counts
    // from its own start, below 8: counted on from the bytes' end instead, g++ lost
    // the bound after inlining and warned of an index past any object's end.
    const auto test = [&keep](const In* e, std::size_t count) {
        const std::size_t n = count < group ? count : group;
        const std::size_t bytes = n / 8;
        std::uint64_t word = 0;
        for (std::size_t b = 0; b < bytes; ++b) {
            unsigned byte = 0;
#pragma GCC unroll 8
            for (unsigned k = 0; k < 8; ++k) byte |= unsigned{static_cast<bool>(keep(e[8 * b + k]))} << k;
            word |= std::uint64_t{byte} << (8 * b);
        }
        const In* const tail = e + 8 * bytes;
        const unsigned rest = static_cast<unsigned>(n % 8);
        unsigned bits = 0;
        for (unsigned k = 0; k < rest; ++k) bits |= unsigned{static_cast<bool>(keep(tail[k]))} << k;
        return word | std::uint64_t{bits} << (8 * bytes % group);
    };
    while (first < last) {
        const std::size_t size = std::min<std::size_t>(chunk, static_cast<std::size_t>(last - first));
        if constexpr (CountFirst) {
            std::size_t accepted = 0;
            for (const In* e = first; e < first + size; ++e) {
                prefetchAhead(e);
                accepted += static_cast<std::size_t>(static_cast<bool>(keep(*e)));
            }
            if (accepted == 0 || accepted == size) {
                if (accepted == size) appendMapped(out, first, first + size, make);
                first += size;
                continue;
            }
        }
        const std::size_t whole = size / group;
        const std::size_t words = (size + group - 1) / group;
        std::uint64_t all = ones;
        std::uint64_t any = 0;
        for (std::size_t w = 0; w < words; ++w) {
            const In* const e = first + w * group;
            const std::size_t n = w < whole ? group : size - whole * group;
            prefetchGroup(e, n);
            const std::uint64_t word = w < whole ? test(e, group) : test(e, n);
            bits[w] = word;
            all &= n == group ? word : word | (ones << n);
            any |= word;
        }
        if (all == ones) {
            appendMapped(out, first, first + size, make);
        } else if (any != 0) {
            std::size_t kept = 0;
            for (std::size_t w = 0; w < words; ++w) kept += static_cast<std::size_t>(std::popcount(bits[w]));
            using Iterator = SelectedIterator<In, Make>;
            out.insert(out.end(), Iterator(first, bits, words, make), Iterator(first, bits, words, make, true, kept));
        }
        first += size;
    }
}

// Where alternative I of a variant keeps its value, in bytes from the variant's
// start. Reading an alternative from there without looking at the index is what
// lets a selection over variants run without a branch; the bytes read for other
// alternatives are discarded.
template <class V, std::size_t I>
std::size_t alternativeOffset()
{
    static const std::size_t offset = [] {
        const V probe(std::in_place_index<I>);
        return static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(std::get_if<I>(&probe)) -
                                        reinterpret_cast<const unsigned char*>(&probe));
    }();
    return offset;
}

template <class V, std::size_t I>
inline constexpr bool rawAlternativeReadable =
    std::is_trivially_copyable_v<V> && std::is_trivially_copyable_v<std::variant_alternative_t<I, V>> &&
    std::is_default_constructible_v<std::variant_alternative_t<I, V>>;

// The bytes at alternative I's place as that alternative; meaningful only when
// the variant holds I.
template <std::size_t I, class V>
std::variant_alternative_t<I, V> rawAlternative(const V& event, std::size_t offset)
{
    std::variant_alternative_t<I, V> value;
    std::memcpy(static_cast<void*>(&value), reinterpret_cast<const unsigned char*>(&event) + offset, sizeof value);
    return value;
}

// Divides 16-bit coordinates by a coefficient in double precision and truncates
// to 32 bits. Every one of the 65536 results is kept in a table of their low 16
// bits (what a 16-bit coordinate stores), made with the division itself. For
// wider coordinates the arithmetic runs per event: a reciprocal multiplication
// where it gives the division's result for every 16-bit input (checked when
// the coefficient is set), otherwise the division.
class CoordinateDivider {
public:
    using Table = std::vector<std::uint16_t>;

    CoordinateDivider();
    explicit CoordinateDivider(double divisor);

    double divisor() const { return divisor_; }
    bool multiplies() const { return multiplies_; }
    double reciprocal() const { return reciprocal_; }
    // 65536 entries: the low 16 bits of divide(v, divisor) at index v.
    const Table& lowBits() const { return *lowBits_; }

    // The defining arithmetic.
    static std::int32_t divide(std::uint32_t value, double divisor)
    {
        return static_cast<std::int32_t>(static_cast<double>(value) / divisor);
    }

private:
    double divisor_ = 1.0;
    double reciprocal_ = 1.0;
    bool multiplies_ = true;
    std::shared_ptr<const Table> lowBits_;
};

// Where one integer member lies in an event's bytes: its offset from the start
// of the event object, its width in bits (0: nothing to read) and its sign.
struct MemberField {
    std::uint32_t offset = 0;
    std::uint8_t bits = 0;
    bool isSigned = false;
};

// Tests one integer member of each event against a list of values 0..255 by
// its numeric value (negative and wider values never match). N describes the
// event kinds: 1 for a plain record, the number of alternatives for a variant,
// each with its own field (or none). Resolved once per batch, then branch-free:
// a member's bits are compared with its kind's limit (256; 128 for a signed
// byte, whose other values are negative; 0 for a kind without the member) and
// looked up in a table of one byte per value.
template <std::size_t N, std::size_t LoadBytes>
class FieldTest {
public:
    FieldTest(const std::array<MemberField, N>& fields, const std::array<bool, 256>& listed, std::size_t objectSize)
    {
        for (std::size_t v = 0; v < 256; ++v) listed_[v] = listed[v] ? 1 : 0;
        for (std::size_t k = 0; k < N; ++k) {
            const auto& f = fields[k];
            if (f.bits == 0 || f.bits > 8 * LoadBytes || f.offset + f.bits / 8 > objectSize) continue; // limit 0
            const std::size_t start = std::min<std::size_t>(f.offset, objectSize - LoadBytes);
            start_[k] = static_cast<std::uint32_t>(start);
            shift_[k] = static_cast<std::uint32_t>(8 * (f.offset - start));
            mask_[k] = f.bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << f.bits) - 1;
            // A signed member's negative values have their top bit set: at or past the limit.
            limit_[k] = f.isSigned && f.bits <= 8 ? std::uint64_t{1} << (f.bits - 1) : 256;
        }
    }

    bool operator()(const void* object, std::size_t kind) const
    {
        using Load = std::conditional_t<
            LoadBytes == 8, std::uint64_t,
            std::conditional_t<LoadBytes == 4, std::uint32_t, std::conditional_t<LoadBytes == 2, std::uint16_t, std::uint8_t>>>;
        Load raw;
        std::memcpy(&raw, static_cast<const unsigned char*>(object) + start_[kind], sizeof raw);
        const std::uint64_t value = (static_cast<std::uint64_t>(raw) >> shift_[kind]) & mask_[kind];
        return (value < limit_[kind]) & (listed_[value & 255] != 0);
    }

private:
    std::array<std::uint8_t, 256> listed_{};
    std::array<std::uint32_t, N> start_{};
    std::array<std::uint32_t, N> shift_{};
    std::array<std::uint64_t, N> mask_{};
    std::array<std::uint64_t, N> limit_{};
};

// The same for a plain record whose member is one byte: the byte itself indexes the
// table (a signed byte's negative values, 128-255 as bytes, are never listed).
class ByteFieldTest {
public:
    // Whether the field is one that this test reads.
    static bool fits(const MemberField& field, std::size_t objectSize)
    {
        return field.bits == 8 && field.offset < objectSize;
    }

    ByteFieldTest(const MemberField& field, const std::array<bool, 256>& listed) : offset_(field.offset)
    {
        for (std::size_t v = 0; v < 256; ++v) listed_[v] = listed[v] && (!field.isSigned || v < 128) ? 1 : 0;
    }

    bool operator()(const void* object) const
    {
        unsigned char byte;
        std::memcpy(&byte, static_cast<const unsigned char*>(object) + offset_, 1);
        return listed_[byte] != 0;
    }

private:
    std::array<std::uint8_t, 256> listed_{};
    std::size_t offset_;
};

// The widest power-of-two load that fits an object of this size (at most 8 bytes).
template <std::size_t Size>
inline constexpr std::size_t loadBytesFor = Size >= 8 ? 8 : Size >= 4 ? 4 : Size >= 2 ? 2 : 1;

} // namespace graph::nodes::detail
