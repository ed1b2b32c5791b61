#include "kestrum/wire/JsonState.hpp"

#include <memory>

namespace kestrum::detail {

void expectJsonObject(cereal::JSONInputArchive& ar)
{
    // Only an array or an empty object has no name at its first member; the archive tells
    // them apart only by the size it asks of an array.
    if (ar.getNodeName() != nullptr) return;
    try {
        cereal::size_type size = 0;
        ar.loadSize(size);
    } catch (const cereal::RapidJSONException&) {
        return; // an empty object: its first key is missing
    }
    throw cereal::RapidJSONException("expected a JSON object");
}

std::string saveJson(const void* value, JsonWriter write)
{
    std::ostringstream stream;
    {
        cereal::JSONOutputArchive ar(stream, cereal::JSONOutputArchive::Options(324, cereal::JSONOutputArchive::Options::IndentChar::space, 4));
        write(ar, value);
    }
    return stream.str();
}

void loadJson(const std::string& text, void* into, const JsonRead& how)
{
    std::istringstream stream(text);
    std::unique_ptr<cereal::JSONInputArchive> ar;
    try {
        ar = std::make_unique<cereal::JSONInputArchive>(stream);
    } catch (const cereal::RapidJSONException&) {
        throw cereal::Exception("invalid JSON text: expected an object holding one value");
    }
    try {
        how.read(*ar, into);
    } catch (const cereal::RapidJSONException& e) {
        // The value itself is of the wrong kind (null for a record, say).
        throw cereal::Exception("JSON value of " + how.typeText() + ": " + readableJsonError(e.what(), how.reflected));
    }
}

} // namespace kestrum::detail
