#pragma once
// The text of an event type inside the registered names of graph nodes.
#include <string>

#include "kestrum/Meta.hpp"
#include "kestrum/TypeName.hpp"

namespace graph::nodes::detail {

// Its registered name where it has one (variants), otherwise its qualified type text.
template <class E>
std::string eventTypeText()
{
    if constexpr (kestrum::HasTemplateRegisteredName<E> || kestrum::HasStaticRegisteredName<E>)
        return kestrum::registeredName<E>();
    else
        return std::string(typeName<E>());
}

} // namespace graph::nodes::detail
