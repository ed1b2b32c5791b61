#pragma once
// Proxy of one data member of a remote object (get by a Call with command get, set by
// a Set), or of a whole property value at the end of a path (index all ones).
#include <cstdint>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "kestrum/node/RemoteCall.hpp"
#include "kestrum/meta/TypeInfo.hpp"
#include "kestrum/remote/Deadlines.hpp"
#include "kestrum/remote/Element.hpp"
#include "kestrum/remote/RPCFuture.hpp"

namespace kestrum::remote {

class Member : public Element {
public:
    Member(const Element& element, traits::TypeInfo typeInfo, std::uint64_t index)
        : Element(element), index_(index), typeInfo_(std::move(typeInfo))
    {
    }
    Member(ChannelHandle channel, StoreRef ref, traits::TypeInfo typeInfo, std::uint64_t index)
        : Element(std::move(channel), ref), index_(index), typeInfo_(std::move(typeInfo))
    {
    }

    // Reads the value; waits for the answer until the member-read deadline. Sent with an epoch,
    // the request goes out only while no loss of the connection has come after it (Element::send).
    template <class T>
    T get(std::uint64_t epoch = 0) const
    {
        auto bytes = fetch(traits::getTypeInfo<T>(), epoch);
        return readAnswer<T>(bytes);
    }

    // The same, the value on the heap (a record too large for the caller's stack).
    template <class T>
    std::unique_ptr<T> getBoxed(std::uint64_t epoch = 0) const
    {
        auto bytes = fetch(traits::getTypeInfo<T>(), epoch);
        return readBoxedAnswer<T>(bytes);
    }

    // Writes the value; nothing confirms it. The epoch as for get.
    template <class T>
    void set(const T& value, std::uint64_t epoch = 0) const
    {
        checkType(traits::getTypeInfo<T>());
        store(serializeToBuffer(value), epoch);
    }

    // Throws std::runtime_error unless T is the member's declared type exactly.
    template <class T>
    void rtcheck() const
    {
        checkType(traits::getTypeInfo<T>());
    }
    void checkType(const traits::TypeInfo& given) const;

    // The bytes of the member's value, read as `given` (checked first); the wait and its
    // errors are those of RPCFuture::get.
    std::stringstream fetch(const traits::TypeInfo& given, std::uint64_t epoch = 0) const;
    // fetch in two steps: the read is sent now, and its answer waited for by the caller
    // (PendingAnswer::take), on the thread it chooses.
    PendingAnswer request(const traits::TypeInfo& given, std::uint64_t epoch = 0) const;
    // Sends a Set of the value's bytes; the type is checked by the caller.
    void store(Buffer value, std::uint64_t epoch = 0) const;

    // "kestrum::remote::Member{ type = <TypeInfo text>, id = <index>, ref = <StoreRef text>}"
    std::string operator()() const
    {
        std::ostringstream text;
        text << "kestrum::remote::Member{ type = " << typeInfo_() << ", id = " << index_
             << ", ref = " << getReference()() << "}";
        return text.str();
    }

    std::uint64_t index() const { return index_; }
    const traits::TypeInfo& typeInfo() const { return typeInfo_; }

private:
    std::uint64_t index_;
    traits::TypeInfo typeInfo_;
};

} // namespace kestrum::remote
