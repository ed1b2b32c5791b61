#pragma once
// Lets through the events of a chip's output variant whose member of a given
// reflected name holds one of a list of small values (for example the spikes of
// layers 0 and 3). One node serves every alternative: an event passes when its
// own alternative has a member of that name and the value is listed. Until a
// white list is set, and after reset(), every event passes.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "graph/Drain.hpp"
#include "graph/NodeDeclarations.hpp"
#include "iris/FilterInterface.hpp"
#include "kestrum/Meta.hpp"
#include "kestrum/StaticFor.hpp"

namespace graph::nodes {

namespace detail {

// The member at position I of A's table, tested against the listed values. The
// comparison is numeric: the member keeps its sign and width, so -1 or 258
// never match an entry (which lies in 0..255).
template <class A, std::size_t I>
std::function<bool(const A&)> memberValidator(const std::vector<std::uint8_t>& values)
{
    const auto& member = std::get<I>(kestrum::MetaHolder<A>::members);
    using Stored = typename std::decay_t<decltype(member)>::StoredType;
    std::bitset<256> listed;
    for (const auto v : values) listed.set(v);

    if constexpr (std::is_same_v<Stored, bool>) {
        return [member, listed](const A& event) { return listed.test(member.ref(event) ? 1 : 0); };
    } else if constexpr (std::is_integral_v<Stored> || std::is_enum_v<Stored>) {
        return [member, listed](const A& event) {
            const auto value = static_cast<std::conditional_t<std::is_enum_v<Stored>, std::underlying_type<Stored>,
                                                              std::type_identity<Stored>>::type>(member.ref(event));
            return std::cmp_greater_equal(value, 0) && std::cmp_less(value, 256) &&
                   listed.test(static_cast<std::size_t>(value));
        };
    } else {
        // Not a number: nothing can equal a listed value.
        return [](const A&) { return false; };
    }
}

// The white-list predicate on one alternative type A: the first member whose
// reflected name equals `name` exactly; none makes every event of A fail.
template <class A>
struct MemberSelectPredicate {
    static std::function<bool(const A&)> make(const std::vector<std::uint8_t>& values, const std::string& name)
    {
        std::function<bool(const A&)> predicate = [](const A&) { return false; };
        bool found = false;
        kestrum::forEachIndexed(kestrum::MetaHolder<A>::members, [&](const auto& member, auto index) {
            if (found || name != member.name) return;
            found = true;
            predicate = memberValidator<A, decltype(index)::value>(values);
        });
        return predicate;
    }
};

// On the whole variant: each event is tested by the predicate of its own
// alternative, all of them made once when the list is set.
template <class... A>
struct MemberSelectPredicate<std::variant<A...>> {
    using V = std::variant<A...>;

    static std::function<bool(const V&)> make(const std::vector<std::uint8_t>& values, const std::string& name)
    {
        auto perAlternative = std::make_tuple(MemberSelectPredicate<A>::make(values, name)...);
        return [perAlternative = std::move(perAlternative)](const V& event) {
            bool pass = false;
            kestrum::staticFor<0, sizeof...(A)>([&](auto i) {
                if (event.index() == i) pass = std::get<i>(perAlternative)(std::get<i>(event));
            });
            return pass;
        };
    }
};

} // namespace detail

template <class E>
class MemberSelectNode : public iris::FilterInterface<std::shared_ptr<std::vector<E>>, std::shared_ptr<std::vector<E>>> {
public:
    using Batch = std::shared_ptr<std::vector<E>>;
    using Predicate = std::function<bool(const E&)>;

    MemberSelectNode() = default;

    // Replaces the whole selection: these values of the member of this name.
    void setWhiteList(std::vector<std::uint8_t> values, const char* memberName)
    {
        if (memberName == nullptr) throw std::invalid_argument("setWhiteList: the member name is null");
        auto predicate = detail::MemberSelectPredicate<E>::make(values, memberName);
        std::lock_guard guard(mutex);
        predicate_ = std::move(predicate);
    }

    void reset()
    {
        std::lock_guard guard(mutex);
        predicate_ = passAll;
    }

    // Merges everything waiting into one batch and always sends it, empty or
    // not; with nothing waiting it first waits briefly, so an idle graph does
    // not send empty batches without pause.
    void apply() override
    {
        std::lock_guard guard(mutex);
        auto out = std::make_shared<std::vector<E>>();
        detail::drainOrWait(*this->inputChannel, [&](const Batch& batch) {
            for (const auto& event : *batch) {
                if (predicate_(event)) out->push_back(event);
            }
        });
        this->forwardResult(std::move(out));
    }

private:
    static bool passAll(const E&) { return true; }

    std::mutex mutex;
    Predicate predicate_ = passAll;
};

} // namespace graph::nodes

GRAPH_NODE_TEMPLATE(class E, graph::nodes::MemberSelectNode<E>, "graph::nodes::MemberSelect", E,
                    (kestrum::Constructor<>{}), KESTRUM_FUNCTION(setWhiteList), KESTRUM_FUNCTION(reset),
                    GRAPH_NODE_WIRING);
