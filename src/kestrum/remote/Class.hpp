#pragma once
// Proxy of one whole remote object of a reflected type T: one Member per row of T's
// member table and one MemberFunction per row of its function table, filed under the
// reflected names. Indices are row positions, members and functions counted apart;
// where a table repeats a name the first row keeps the entry and the later row's
// position is given to nobody. Building a proxy sends nothing.
#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "kestrum/meta/Meta.hpp"
#include "kestrum/meta/StaticFor.hpp"
#include "kestrum/meta/TypeInfo.hpp"
#include "kestrum/remote/Element.hpp"
#include "kestrum/remote/Member.hpp"
#include "kestrum/remote/MemberFunction.hpp"

namespace kestrum::remote {

template <class T>
class Class : public Element {
public:
    using MemberMap = std::unordered_map<std::string, Member>;
    using MethodMap = std::unordered_map<std::string, MemberFunction>;

    Class(ChannelHandle channel, StoreRef ref, std::shared_ptr<Origin> origin = nullptr)
        : Element(std::move(channel), ref, std::move(origin))
    {
        bindMembersAndMethods();
    }
    // The object that function `functionIndex` of the parent's target hands out by reference; `hops`
    // as for Element.
    template <class... Args>
    Class(const Element& parent, std::uint64_t functionIndex, const std::tuple<Args...>& arguments,
          std::shared_ptr<const Hops> hops = nullptr)
        : Element(parent, functionIndex, arguments, std::move(hops))
    {
        bindMembersAndMethods();
    }
    Class(const Class&) = default;
    Class(Class&& other) noexcept
        : Element(std::move(other)), memberMap_(std::exchange(other.memberMap_, {})),
          methodMap_(std::exchange(other.methodMap_, {}))
    {
    }

    const MemberMap& memberMap() const { return memberMap_; }
    const MethodMap& methodMap() const { return methodMap_; }

private:
    void bindMembersAndMethods()
    {
        // Names and signatures only: a proxy never refers to the served type's functions.
        const Element& self = *this;
        staticFor<0, getNumMembers<T>()>([&](auto index) {
            using Stored = typename MemberRow<T, index>::StoredType;
            memberMap_.try_emplace(memberName<T, index>, self, traits::getTypeInfo<Stored>(), index());
        });
        staticFor<0, getNumMemberFunctions<T>()>([&](auto index) {
            using Row = FunctionRow<T, index>;
            methodMap_.try_emplace(functionName<T, index>, self, traits::getTypeInfo<typename Row::Result>(),
                                   traits::getTypeInfo<typename Row::Params>(), index());
        });
    }

    MemberMap memberMap_;
    MethodMap methodMap_;
};

} // namespace kestrum::remote
