/*
 * Keeps the table from registered type name to binding rule, runs the rule that an element's type
 * name selects, and compiles the proxy accessors of the common member types. A type's rule must be
 * filed before an element of it is bound, or binding throws.
 */
#include "kestrum/python/Remote.hpp"

#include "kestrum/base/PeerText.hpp"

namespace kestrum::python {

namespace Remote {

std::unordered_map<std::string, BindingRule>& rules()
{
    // Built on the first call, so a rule can be filed however early the caller runs.
    static std::unordered_map<std::string, BindingRule> registry = [] {
        std::unordered_map<std::string, BindingRule> empty;
        empty.max_load_factor(1.0f);
        return empty;
    }();
    return registry;
}

void fileRule(const std::string& name, BindingRule rule) { rules().try_emplace(name, std::move(rule)); }

void executeBindingRule(pybind11::module_& module, const remote::ChannelHandle& channel,
                        const ElementDescription& element, std::uint64_t epoch)
{
    if (element.name.empty()) throw std::runtime_error("Trying to bind element with empty name!");
    const auto rule = rules().find(element.typeName);
    if (rule == rules().end())
        throw std::runtime_error("No remote binding rule has been provided for element type: " +
                                 bounded(element.typeName));
    rule->second(module, channel, element, epoch);
}

} // namespace Remote

namespace detail {

void throwEmptyRemoteName(std::string_view typeText)
{
    throw std::runtime_error("Type = " + std::string(typeText) + " registered with empty name!");
}

} // namespace detail
} // namespace kestrum::python

// The empty first argument leaves PREFIX blank: these are the instantiations that the header's
// extern declarations refer to.
#define KESTRUM_DETAIL_DEFINE_REMOTE_FIELDS(...) KESTRUM_DETAIL_REMOTE_FIELDS(, __VA_ARGS__)
KESTRUM_PYTHON_VALUE_TYPES(KESTRUM_DETAIL_DEFINE_REMOTE_FIELDS)
