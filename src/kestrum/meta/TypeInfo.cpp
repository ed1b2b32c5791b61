/*
 * Renders a type's identity as text and compares two identities.
 */
#include "kestrum/meta/TypeInfo.hpp"

#include <cstring>

namespace kestrum::traits {

std::string TypeInfo::operator()() const
{
    return "kestrum::traits::TypeInfo {name = " + name + ", meta = " + std::to_string(meta) + "}";
}

bool operator==(const TypeInfo& a, const TypeInfo& b)
{
    // A default-constructed TypeInfo equals nothing, not even itself.
    if (a.info == nullptr || b.info == nullptr) return false;
    // Equal text suffices where the name pointers differ.
    if (a.info->name() != b.info->name() && std::strcmp(a.info->name(), b.info->name()) != 0) return false;
    return a.meta == b.meta && a.name == b.name;
}

} // namespace kestrum::traits
