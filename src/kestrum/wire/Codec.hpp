#pragma once
// The binary and JSON forms of one reflected record, as one class per record so
// that a type list can compile them once, in its family's own unit, and declare
// them extern everywhere else (kestrum/node/TypeList.hpp). The binary members are
// defined in kestrum/wire/Serialization.hpp, the JSON ones in kestrum/wire/JsonState.hpp.
namespace cereal {
class ComposablePortableBinaryOutputArchive;
class ComposablePortableBinaryInputArchive;
class JSONOutputArchive;
class JSONInputArchive;
} // namespace cereal

namespace kestrum {

template <class T>
struct RecordCodec {
    static void save(cereal::ComposablePortableBinaryOutputArchive& ar, const T& value);
    static void load(cereal::ComposablePortableBinaryInputArchive& ar, T& value);
    static void save(cereal::JSONOutputArchive& ar, const T& value);
    static void load(cereal::JSONInputArchive& ar, T& value);
};

} // namespace kestrum
