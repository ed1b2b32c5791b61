#pragma once
// Binary serialization of values and reflected records. Include this only where
// values are written or read: it pulls in cereal.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <cereal/types/array.hpp>
#include <cereal/types/map.hpp>
#include <cereal/types/optional.hpp>
#include <cereal/types/set.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/tuple.hpp>
#include <cereal/types/unordered_map.hpp>
#include <cereal/types/utility.hpp>
#include <cereal/types/variant.hpp>
#include <cereal/types/vector.hpp>

#include "kestrum/wire/BinaryArchive.hpp"
#include "kestrum/wire/BinaryContainers.hpp"
#include "kestrum/wire/ByteStream.hpp"
#include "kestrum/wire/Codec.hpp"
#include "kestrum/wire/LargeValue.hpp"
#include "kestrum/meta/Meta.hpp"

namespace cereal {
class JSONInputArchive;
}

namespace kestrum {

// A value in a JSON text that does not fit its member; `path` names the key.
class JsonValueError : public cereal::Exception {
public:
    JsonValueError(std::string path, std::string reason)
        : cereal::Exception("JSON key '" + path + "': " + reason), path_(std::move(path)), reason_(std::move(reason))
    {
    }
    const std::string& path() const { return path_; }
    const std::string& reason() const { return reason_; }

private:
    std::string path_;
    std::string reason_;
};

namespace detail {
inline constexpr std::string_view missingKeyText = "JSON Parsing failed - provided NVP (";
inline constexpr std::string_view assertionText = "rapidjson internal assertion failure: ";

// A value of the wrong JSON kind fails one of RapidJSON's checks; its text says which
// kind was expected, in words. A record is an object; other compound values (containers,
// optionals, pairs) are objects or arrays.
inline std::string readableJsonError(const std::string& what, bool record)
{
    if (what.rfind(assertionText, 0) != 0) return what;
    const std::string_view check = std::string_view(what).substr(assertionText.size());
    if (check == "IsObject()") return record ? "expected a JSON object" : "expected a JSON object or array";
    if (check == "IsArray()") return "expected a JSON array";
    if (check == "IsBool()") return "expected true or false";
    if (check == "IsString()") return "expected a string";
    if (check == "IsNumber()") return "expected a number";
    if (check == "IsNull()") return "expected null";
    if (check.rfind("IsInt", 0) == 0 || check.rfind("IsUint", 0) == 0) return "expected an integer";
    return "malformed JSON value";
}

// A value read member by member, by name, must be a JSON object: the archive would read an
// array as an object whose every key is missing. Refused as a value of the wrong kind, so
// that the error names the key it was found under. Call it just after the value's node is
// started.
void expectJsonObject(cereal::JSONInputArchive& ar);
} // namespace detail

template <class Archive, class T>
void serializeMembers(Archive& ar, T& value)
{
    if constexpr (std::is_same_v<Archive, cereal::JSONInputArchive> && getNumMembers<T>() > 0)
        detail::expectJsonObject(ar);
    forEach(MetaHolder<T>::members, [&](const auto& m) {
        if constexpr (std::is_same_v<Archive, cereal::JSONInputArchive>) {
            try {
                ar(cereal::make_nvp(m.name, m.ref(value)));
            } catch (const JsonValueError& e) {
                throw JsonValueError(std::string(m.name) + "." + e.path(), e.reason());
            } catch (const std::exception& e) {
                // A missing key keeps the archive's own text: it names the key already.
                if (std::string_view(e.what()).rfind(detail::missingKeyText, 0) == 0) throw;
                using Stored = typename std::decay_t<decltype(m)>::StoredType;
                throw JsonValueError(m.name, detail::readableJsonError(e.what(), isReflected<Stored>));
            }
        } else if constexpr (wire::isBinaryArchive<Archive>) {
            wire::member(ar, m.ref(value));
        } else {
            ar(cereal::make_nvp(m.name, m.ref(value)));
        }
    });
}

// All values in argument order, as one buffer.
template <class... Ts>
std::vector<std::uint8_t> serializeToBuffer(Ts&&... values)
{
    std::vector<std::uint8_t> out;
    if constexpr (sizeof...(Ts) > 0) {
        out.reserve(static_cast<std::size_t>((std::uint64_t{0} + ... + wire::sizeOf(values))));
        VectorOutputStream stream(out);
        cereal::ComposablePortableBinaryOutputArchive ar(stream);
        ar(std::forward<Ts>(values)...);
    }
    return out;
}

// Appends the bytes of the values; the buffer is unchanged when writing fails.
template <class Byte, class... Ts>
void appendArgsToBuffer(std::vector<Byte>& buffer, Ts&&... values)
{
    static_assert(std::is_same_v<Byte, std::uint8_t>, "payload buffers hold uint8_t");
    auto& bytes = buffer;
    const std::size_t before = bytes.size();
    const auto wanted = static_cast<std::size_t>(before + (std::uint64_t{0} + ... + wire::sizeOf(values)));
    if (wanted > bytes.capacity()) bytes.reserve(std::max(wanted, 2 * bytes.capacity()));
    try {
        VectorOutputStream stream(bytes);
        cereal::ComposablePortableBinaryOutputArchive ar(stream);
        ar(std::forward<Ts>(values)...);
    } catch (...) {
        bytes.resize(before);
        throw;
    }
}

// Reads one value from the stream's position into `value`; the stream is left just behind it.
template <class T, class Stream>
void deserializeInto(Stream& stream, T& value)
{
    cereal::ComposablePortableBinaryInputArchive ar(stream);
    ar(value);
}

// One value read from the stream's position; the stream is left just behind it. A value
// that may be large is read with deserializeInto into a kestrum::Scratch instead.
template <class T, class Stream>
T deserializeElement(Stream& stream)
{
    T value{};
    deserializeInto(stream, value);
    return value;
}

// Reads a whole value from bytes into `value`, refusing bytes left over behind it.
template <class T>
void deserializeExactInto(const std::vector<std::uint8_t>& bytes, T& value)
{
    ByteInputStream stream(bytes);
    deserializeInto(stream, value);
    if (stream.rdbuf()->in_avail() > 0)
        throw cereal::Exception(std::to_string(stream.rdbuf()->in_avail()) + " unread bytes behind the value");
}

template <class T>
T deserializeExact(const std::vector<std::uint8_t>& bytes)
{
    T value{};
    deserializeExactInto(bytes, value);
    return value;
}

} // namespace kestrum

namespace kestrum {
namespace detail {
template <class Archive>
inline constexpr bool isCodecArchive = std::is_same_v<Archive, cereal::ComposablePortableBinaryOutputArchive> ||
                                       std::is_same_v<Archive, cereal::ComposablePortableBinaryInputArchive> ||
                                       std::is_same_v<Archive, cereal::JSONOutputArchive> ||
                                       std::is_same_v<Archive, cereal::JSONInputArchive>;
} // namespace detail

template <class T>
void RecordCodec<T>::save(cereal::ComposablePortableBinaryOutputArchive& ar, const T& value)
{
    serializeMembers(ar, const_cast<T&>(value));
}

template <class T>
void RecordCodec<T>::load(cereal::ComposablePortableBinaryInputArchive& ar, T& value)
{
    serializeMembers(ar, value);
}
} // namespace kestrum

namespace cereal {
// Reflection-driven serialization of every registered record, binary and JSON alike,
// through the record's codec (compiled once per record where a type list says so).
template <class Archive, class T>
std::enable_if_t<kestrum::isReflected<T>> CEREAL_SERIALIZE_FUNCTION_NAME(Archive& ar, T& value)
{
    if constexpr (!kestrum::detail::isCodecArchive<Archive>) kestrum::serializeMembers(ar, value);
    else if constexpr (Archive::is_saving::value) kestrum::RecordCodec<T>::save(ar, value);
    else kestrum::RecordCodec<T>::load(ar, value);
}

// A registered record without any data (a command that carries nothing) has nothing to
// write or read, in every archive; the JSON archive would otherwise find no function
// for it, inside a variant for instance.
template <class Archive, class T>
std::enable_if_t<std::is_class_v<T> && std::is_empty_v<T> && !kestrum::isReflected<T> &&
                 (kestrum::HasStaticRegisteredName<T> || kestrum::NamedAsItsType<T>)>
CEREAL_SERIALIZE_FUNCTION_NAME(Archive&, T&)
{
}
} // namespace cereal
