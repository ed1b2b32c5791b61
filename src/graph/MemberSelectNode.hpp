#pragma once
// Lets through the events of a chip's output variant whose member of a given
// reflected name holds one of a list of small values (for example the spikes of
// layers 0 and 3). One node serves every alternative: an event passes when its
// own alternative has a member of that name and the value is listed. The
// comparison is numeric: the member keeps its sign and width, so -1 or 258
// never match an entry (which lies in 0..255). Until a white list is set, and
// after reset(), every event passes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "graph/NodeDeclarations.hpp"
#include "graph/BatchKernels.hpp"
#include "graph/BatchPool.hpp"
#include "iris/FilterInterface.hpp"
#include "kestrum/meta/Meta.hpp"
#include "kestrum/meta/StaticFor.hpp"

namespace graph::nodes {

namespace detail {

// Where member `member` of record A lies and how wide it is; a member that is
// not a bool, an integer or an enumeration gets no field (it never matches).
template <class A, class M>
MemberField memberField(const M& member)
{
    using Stored = typename M::StoredType;
    static_assert(std::is_default_constructible_v<A>, "member offsets are taken on a default-made record");
    MemberField field;
    if constexpr (std::is_same_v<Stored, bool> || std::is_integral_v<Stored> || std::is_enum_v<Stored>) {
        using Number = typename std::conditional_t<std::is_enum_v<Stored>, std::underlying_type<Stored>,
                                                   std::type_identity<Stored>>::type;
        static const A probe{};
        field.offset = static_cast<std::uint32_t>(reinterpret_cast<const unsigned char*>(&member.ref(probe)) -
                                                  reinterpret_cast<const unsigned char*>(&probe));
        field.bits = static_cast<std::uint8_t>(8 * sizeof(Number));
        field.isSigned = !std::is_same_v<Number, bool> && std::is_signed_v<Number>;
    }
    return field;
}

// The first member of A's table whose reflected name equals `name` exactly;
// no field when there is none.
template <class A>
MemberField namedField(const std::string& name)
{
    MemberField field;
    bool found = false;
    kestrum::forEach(kestrum::MetaHolder<A>::members, [&](const auto& member) {
        if (found || name != member.name) return;
        found = true;
        field = memberField<A>(member);
    });
    return field;
}

// How a member select node reads the events of E: one kind for a plain record,
// one per alternative for a variant, each event tested by its own kind's field.
template <class E>
struct MemberSelectLayout {
    static constexpr std::size_t kinds = 1;
    static std::array<MemberField, 1> fields(const std::string& name) { return {namedField<E>(name)}; }
    static std::size_t kindOf(const E&) { return 0; }
};

template <class... A>
struct MemberSelectLayout<std::variant<A...>> {
    using V = std::variant<A...>;
    static constexpr std::size_t kinds = sizeof...(A);

    static std::array<MemberField, kinds> fields(const std::string& name)
    {
        std::array<MemberField, kinds> out{};
        kestrum::staticFor<0, kinds>([&](auto i) {
            static_assert(std::is_default_constructible_v<std::variant_alternative_t<i, V>>);
            auto field = namedField<std::variant_alternative_t<i, V>>(name);
            field.offset += static_cast<std::uint32_t>(alternativeOffset<V, i>());
            out[i] = field;
        });
        return out;
    }
    static std::size_t kindOf(const V& event) { return event.index(); }
};

} // namespace detail

// The member is found by name when the list is set; each pass then tests the
// member's bytes in place, so no function is called per event.
template <class E>
class MemberSelectNode : public iris::FilterInterface<std::shared_ptr<std::vector<E>>, std::shared_ptr<std::vector<E>>> {
    static_assert(std::is_trivially_copyable_v<E>, "events are tested and copied as raw records");
    using Layout = detail::MemberSelectLayout<E>;
    using Test = detail::FieldTest<Layout::kinds, detail::loadBytesFor<sizeof(E)>>;

public:
    using Batch = std::shared_ptr<std::vector<E>>;

    MemberSelectNode() = default;

    // Replaces the whole selection: these values of the member of this name.
    void setWhiteList(std::vector<std::uint8_t> values, const char* memberName)
    {
        if (memberName == nullptr) throw std::invalid_argument("setWhiteList: the member name is null");
        Selection selection;
        selection.passAll = false;
        selection.fields = Layout::fields(memberName);
        for (const auto v : values) selection.listed[v] = true;
        std::lock_guard guard(mutex);
        selection_ = selection;
    }
    // The form Python and remote callers reach: the name is text, so None is refused
    // before the node is.
    void setWhiteList(std::vector<std::uint8_t> values, const std::string& memberName)
    {
        setWhiteList(std::move(values), memberName.c_str());
    }

    void reset()
    {
        std::lock_guard guard(mutex);
        selection_ = Selection{};
    }

    // Merges everything waiting into one batch and always sends it, empty or
    // not. Never waits.
    void apply() override
    {
        std::lock_guard guard(mutex);
        const std::size_t total = detail::takeWaiting(*this->inputChannel, waiting_);
        auto out = outputs_.take();
        out->reserve(total);
        if (selection_.passAll) {
            for (const auto& batch : waiting_) out->insert(out->end(), batch->begin(), batch->end());
        } else {
            const auto select = [&](const auto& keep) {
                for (const auto& batch : waiting_)
                    detail::appendSelected(*out, batch->data(), batch->data() + batch->size(), keep, detail::AsIs{});
            };
            // A record's one-byte member (a polarity, a layer) is looked up as it is.
            bool done = false;
            if constexpr (Layout::kinds == 1) {
                if (detail::ByteFieldTest::fits(selection_.fields[0], sizeof(E))) {
                    const detail::ByteFieldTest test(selection_.fields[0], selection_.listed);
                    select([test](const E& event) { return test(&event); });
                    done = true;
                }
            }
            if (!done) {
                const Test test(selection_.fields, selection_.listed, sizeof(E));
                select([test](const E& event) { return test(&event, Layout::kindOf(event)); });
            }
        }
        waiting_.clear();
        this->forwardResult(std::move(out));
    }

private:
    struct Selection {
        bool passAll = true;
        std::array<detail::MemberField, Layout::kinds> fields{};
        std::array<bool, 256> listed{};
    };

    iris::NodeMutex mutex;
    Selection selection_;
    std::vector<Batch> waiting_;
    BatchPool<E> outputs_;
};

} // namespace graph::nodes

GRAPH_NODE_TEMPLATE(class E, graph::nodes::MemberSelectNode<E>, "graph::nodes::MemberSelect", E,
                    (kestrum::Constructor<>{}),
                    kestrum::memberFunction("setWhiteList", static_cast<void (Self::*)(std::vector<std::uint8_t>,
                                                                                          const std::string&)>(
                                                                &Self::setWhiteList),
                                            "values", "member_name")
                        .documented("Passes on only the events whose member member_name holds one of values."),
                    KESTRUM_FUNCTION(reset)
                        .documented("Starts the node afresh, as made."),
                    GRAPH_NODE_WIRING);
