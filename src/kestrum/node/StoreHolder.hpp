#pragma once
// The element of a store that holds one object of type T and applies messages to it.
// Usually the store is the object's only owner; an object a Python program made and
// serves stays shared with that program.
#include <memory>
#include <string>
#include <utility>

#include "kestrum/wire/ByteStream.hpp"
#include "kestrum/node/Invoker.hpp"
#include "kestrum/node/Storable.hpp"

namespace kestrum {

template <class T>
class StoreHolder final : public Storable {
public:
    StoreHolder(std::shared_ptr<T> object, MessageChannel* channel, std::string name, std::string identity = {})
        : object_(std::move(object)), channel_(channel), name_(std::move(name)), identity_(std::move(identity))
    {
    }

    void receiveMsg(const messages::Header& header, const Buffer& payload) override
    {
        ByteInputStream in(payload);
        invoker::apply(*channel_, *object_, header, in);
    }
    bool waits(const messages::Header& header, const Buffer& payload) const override
    {
        return invoker::mayWait<T>(header, payload);
    }
    std::string getHeldTypeName() const override { return nameOf<T>(); }
    std::string getHeldName() const override { return name_; }
    std::string getHeldIdentity() const override { return identity_; }
    void* heldObject() override { return object_.get(); }
    const std::type_info& heldType() const override { return typeid(T); }

private:
    std::shared_ptr<T> object_;
    MessageChannel* channel_;
    std::string name_;
    std::string identity_;
};

} // namespace kestrum
