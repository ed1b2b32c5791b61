#pragma once
// JSON state of reflected values. Every file that reads or writes JSON includes
// this header, so RapidJSON's macros and the integer rules below are the same
// everywhere.
#include <istream>
#include <ostream>

namespace kestrum::detail {
[[noreturn]] inline void throwRapidJsonAssertion(const char* what);
}

#ifdef CEREAL_ARCHIVES_JSON_HPP_
#error "include kestrum/wire/JsonState.hpp before cereal's JSON archive"
#endif
// cereal's settings, with its exception raised through a function so that the stream
// adapters below can be declared before cereal's header; the thrown exception and its
// text are cereal's own.
#define RAPIDJSON_ASSERT_THROWS
#define RAPIDJSON_ASSERT(x)                                                                        \
    if (!(x)) {                                                                                    \
        ::kestrum::detail::throwRapidJsonAssertion("rapidjson internal assertion failure: " #x);   \
    }
#define RAPIDJSON_WRITE_DEFAULT_FLAGS kWriteNanAndInfFlag
#define RAPIDJSON_PARSE_DEFAULT_FLAGS kParseFullPrecisionFlag | kParseNanAndInfFlag
#include <rapidjson/istreamwrapper.h>
#include <rapidjson/ostreamwrapper.h>

RAPIDJSON_NAMESPACE_BEGIN
// cereal's JSON archives reach their streams through these adapters one character per
// call. The library's own adapters make each call a formatted-stream call with its
// sentry, which was most of the time a large configuration took to write or read; these
// go straight to the stream buffer's inline fast path. The characters are the same, so
// the text written and the texts accepted are too.
template <>
class BasicOStreamWrapper<std::ostream> {
public:
    using Ch = char;
    explicit BasicOStreamWrapper(std::ostream& stream) : stream_(stream), buffer_(stream.rdbuf()) {}
    BasicOStreamWrapper(const BasicOStreamWrapper&) = delete;
    BasicOStreamWrapper& operator=(const BasicOStreamWrapper&) = delete;

    void Put(Ch c)
    {
        if (buffer_ == nullptr || std::ostream::traits_type::eq_int_type(buffer_->sputc(c), std::ostream::traits_type::eof()))
            fail();
    }
    void Flush() { stream_.flush(); }

    // Not a read stream.
    Ch Peek() const { RAPIDJSON_ASSERT(false); return 0; }
    Ch Take() { RAPIDJSON_ASSERT(false); return 0; }
    size_t Tell() const { RAPIDJSON_ASSERT(false); return 0; }
    Ch* PutBegin() { RAPIDJSON_ASSERT(false); return 0; }
    size_t PutEnd(Ch*) { RAPIDJSON_ASSERT(false); return 0; }

private:
    // As a failed put: the stream turns bad and writes nothing more.
    void fail()
    {
        stream_.setstate(std::ios_base::badbit);
        buffer_ = nullptr;
    }

    std::ostream& stream_;
    std::streambuf* buffer_;
};

// The end of the stream (or a stream that cannot be read) reads as the character 0, as
// the parser expects.
template <>
class BasicIStreamWrapper<std::istream> {
public:
    using Ch = char;
    explicit BasicIStreamWrapper(std::istream& stream)
        : stream_(stream), buffer_(stream.good() ? stream.rdbuf() : nullptr), count_(0)
    {
    }
    BasicIStreamWrapper(const BasicIStreamWrapper&) = delete;
    BasicIStreamWrapper& operator=(const BasicIStreamWrapper&) = delete;

    Ch Peek() const
    {
        if (buffer_ == nullptr) return '\0';
        const auto c = buffer_->sgetc();
        if (RAPIDJSON_LIKELY(!traits::eq_int_type(c, traits::eof()))) return traits::to_char_type(c);
        atEnd(std::ios_base::eofbit);
        return '\0';
    }
    Ch Take()
    {
        if (buffer_ == nullptr) return '\0';
        const auto c = buffer_->sbumpc();
        if (RAPIDJSON_LIKELY(!traits::eq_int_type(c, traits::eof()))) {
            ++count_;
            return traits::to_char_type(c);
        }
        atEnd(std::ios_base::eofbit | std::ios_base::failbit);
        return '\0';
    }
    size_t Tell() const { return count_; }

    Ch* PutBegin() { RAPIDJSON_ASSERT(false); return 0; }
    void Put(Ch) { RAPIDJSON_ASSERT(false); }
    void Flush() { RAPIDJSON_ASSERT(false); }
    size_t PutEnd(Ch*) { RAPIDJSON_ASSERT(false); return 0; }

    // For encoding detection: the next four characters, left unread; null when fewer remain.
    const Ch* Peek4() const
    {
        if (buffer_ == nullptr) return nullptr;
        int read = 0;
        for (; read < 4; ++read) {
            const auto c = buffer_->sbumpc();
            if (traits::eq_int_type(c, traits::eof())) break;
            peekBuffer_[read] = traits::to_char_type(c);
        }
        for (int i = read - 1; i >= 0; --i) buffer_->sputbackc(peekBuffer_[i]);
        return read == 4 ? peekBuffer_ : nullptr;
    }

private:
    using traits = std::istream::traits_type;

    // As the stream's own reads would leave it at the end; nothing is read after.
    void atEnd(std::ios_base::iostate state) const
    {
        stream_.setstate(state);
        buffer_ = nullptr;
    }

    std::istream& stream_;
    mutable std::streambuf* buffer_;
    size_t count_;
    mutable Ch peekBuffer_[4] = {};
};
RAPIDJSON_NAMESPACE_END

#include <cereal/archives/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "kestrum/wire/Serialization.hpp"
#include "kestrum/meta/TypeName.hpp"

namespace kestrum::detail {
// Integers are read wide and range-checked, never wrapped into their member.
template <class T>
void loadJsonInteger(cereal::JSONInputArchive& ar, T& value)
{
    using Wide = std::conditional_t<std::is_unsigned_v<T> && sizeof(T) == 8, std::uint64_t, std::int64_t>;
    Wide wide{};
    try {
        ar.loadValue(wide);
    } catch (const cereal::RapidJSONException&) {
        throw cereal::Exception("expected an integer in [" + std::to_string(+std::numeric_limits<T>::min()) + ", " +
                                std::to_string(+std::numeric_limits<T>::max()) + "] for " +
                                std::string(typeName<T>()));
    }
    bool fits = true;
    if constexpr (std::is_signed_v<Wide> && std::is_unsigned_v<T>) fits = wide >= 0 && static_cast<std::uint64_t>(wide) <= std::numeric_limits<T>::max();
    else if constexpr (sizeof(T) < sizeof(Wide)) fits = wide >= std::numeric_limits<T>::min() && wide <= std::numeric_limits<T>::max();
    if (!fits)
        throw cereal::Exception("value " + std::to_string(wide) + " is out of range [" +
                                std::to_string(+std::numeric_limits<T>::min()) + ", " +
                                std::to_string(+std::numeric_limits<T>::max()) + "] for " +
                                std::string(typeName<T>()));
    value = static_cast<T>(wide);
}
} // namespace kestrum::detail

namespace cereal {
// The library's values that records hold and that are read by member name: map entries and
// optionals (records and arrays check themselves as they read their members).
template <class Key, class Value>
inline void prologue(JSONInputArchive& ar, MapItem<Key, Value> const&)
{
    ar.startNode();
    kestrum::detail::expectJsonObject(ar);
}
template <class T>
inline void prologue(JSONInputArchive& ar, std::optional<T> const&)
{
    ar.startNode();
    kestrum::detail::expectJsonObject(ar);
}

#define KESTRUM_JSON_INTEGER(TYPE)                                                                 \
    inline void CEREAL_LOAD_FUNCTION_NAME(JSONInputArchive& ar, TYPE& value)                       \
    {                                                                                              \
        kestrum::detail::loadJsonInteger(ar, value);                                               \
    }
KESTRUM_JSON_INTEGER(char)
KESTRUM_JSON_INTEGER(signed char)
KESTRUM_JSON_INTEGER(unsigned char)
KESTRUM_JSON_INTEGER(short)
KESTRUM_JSON_INTEGER(unsigned short)
KESTRUM_JSON_INTEGER(int)
KESTRUM_JSON_INTEGER(unsigned int)
KESTRUM_JSON_INTEGER(long)
KESTRUM_JSON_INTEGER(unsigned long)
KESTRUM_JSON_INTEGER(long long)
KESTRUM_JSON_INTEGER(unsigned long long)
#undef KESTRUM_JSON_INTEGER

// Enumerations: the underlying integer, refused when it names no enumerator (as in the
// binary archive).
template <class T>
inline std::enable_if_t<common_detail::is_enum<T>::value>
CEREAL_LOAD_MINIMAL_FUNCTION_NAME(JSONInputArchive const&, T&& t, typename common_detail::is_enum<T>::base_type const& value)
{
    using E = typename common_detail::is_enum<T>::type;
    const auto e = static_cast<E>(value);
    if (!kestrum::namesEnumerator(e)) throw Exception(kestrum::enumValueError(e));
    t = e;
}

// long long is a distinct type from int64_t here; write it as a number like every other integer.
inline void CEREAL_SAVE_FUNCTION_NAME(JSONOutputArchive& ar, const long long& value)
{
    ar.saveValue(static_cast<std::int64_t>(value));
}
inline void CEREAL_SAVE_FUNCTION_NAME(JSONOutputArchive& ar, const unsigned long long& value)
{
    ar.saveValue(static_cast<std::uint64_t>(value));
}
} // namespace cereal

namespace kestrum {

namespace detail {
inline void throwRapidJsonAssertion(const char* what) { throw cereal::RapidJSONException(what); }
} // namespace detail

template <class T>
void RecordCodec<T>::save(cereal::JSONOutputArchive& ar, const T& value)
{
    serializeMembers(ar, const_cast<T&>(value));
}

template <class T>
void RecordCodec<T>::load(cereal::JSONInputArchive& ar, T& value)
{
    serializeMembers(ar, value);
}

namespace detail {
// The archive work of a whole JSON text, with the value's type erased: compiled once in
// JsonState.cpp, not again in every unit that reads or writes a state.
using JsonWriter = void (*)(cereal::JSONOutputArchive& ar, const void* value);
using JsonReader = void (*)(cereal::JSONInputArchive& ar, void* value);

std::string saveJson(const void* value, JsonWriter write);

// How a value of one type is read, and named in the error of a value of the wrong kind.
struct JsonRead {
    JsonReader read;
    std::string (*typeText)();
    bool reflected;
};
// Reads the whole text into `into`; `into` may be left half read when this throws.
void loadJson(const std::string& text, void* into, const JsonRead& how);

template <class T>
void writeJsonValue(cereal::JSONOutputArchive& ar, const void* value)
{
    ar(*const_cast<T*>(static_cast<const T*>(value)));
}

template <class T>
void readJsonValue(cereal::JSONInputArchive& ar, void* value)
{
    ar(*static_cast<T*>(value));
}

template <class T>
std::string jsonTypeText()
{
    return nameOf<T>();
}
} // namespace detail

template <class T>
std::string saveStateToJSON(const T& value)
{
    return detail::saveJson(&value, &detail::writeJsonValue<T>);
}

// Deepest nesting of arrays and objects a JSON text may have. The parser descends
// recursively, so a text nested without end would overflow the reading thread's stack;
// records never nest anywhere near this deep.
inline constexpr std::size_t maxJsonDepth = 256;

namespace detail {
// Refuses a text whose arrays and objects nest deeper than maxJsonDepth (brackets inside
// strings do not count).
inline void checkJsonDepth(std::string_view text)
{
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxJsonDepth)
                throw cereal::Exception("JSON text nests deeper than " + std::to_string(maxJsonDepth) + " levels");
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
}
} // namespace detail

// All or nothing: the target changes only when the whole text was read.
template <class T>
void loadStateFromJSON(T& target, const std::string& text)
{
    detail::checkJsonDepth(text);
    static constexpr detail::JsonRead how{&detail::readJsonValue<T>, &detail::jsonTypeText<T>, isReflected<T>};
    if constexpr (std::is_copy_constructible_v<T> && std::is_move_assignable_v<T>) {
        // The copy of a large record (a whole chip) lives on the heap.
        Scratch<T> copy(std::in_place, target);
        detail::loadJson(text, &*copy, how);
        target = std::move(*copy);
    } else {
        detail::loadJson(text, &target, how);
    }
}

} // namespace kestrum
