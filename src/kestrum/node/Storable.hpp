#pragma once
// The type-erased element of a store.
#include <string>
#include <typeinfo>

#include "kestrum/wire/Messages.hpp"

namespace kestrum {

class Storable {
public:
    virtual ~Storable() = default;
    // Applies one message addressed to the element. The payload is read in place.
    virtual void receiveMsg(const messages::Header& header, const Buffer& payload) = 0;
    // Whether the message (its Header and payload) may run a function declared waiting (a
    // board's delivery or reply awaited, a board brought up): the node runs such messages
    // off its dispatcher thread.
    virtual bool waits(const messages::Header&, const Buffer&) const { return false; }
    virtual std::string getHeldTypeName() const = 0;
    virtual std::string getHeldName() const = 0;
    // What tells the element from another of its name and type that another server holds
    // (StoreIdentity): a board's serial number; empty for the rest.
    virtual std::string getHeldIdentity() const { return {}; }
    // The held object, for local use by the owning process.
    virtual void* heldObject() = 0;
    virtual const std::type_info& heldType() const = 0;
};

} // namespace kestrum
