#pragma once
// A node of an event graph as the graph stores, wires and runs it. Inputs are
// handed around as the address of a type-erased handle, so nodes of different
// batch types can be wired through one interface and mismatches refused.
#include <any>
#include <cstdint>
#include <exception>
#include <memory>

#include "kestrum/wire/BoxedPtr.hpp"
#include "kestrum/meta/Meta.hpp"

namespace iris {

// Input handles cross Python and processes boxed; only the process that boxed a
// handle, and only while its node lives, gets it back.
inline kestrum::BoxedPtr boxInput(const std::any* handle) { return kestrum::makeBoxedPtr(handle); }

// Null for a handle of another process, of another type, or of a node that is gone.
inline const std::any* unboxInput(const kestrum::BoxedPtr& boxed) noexcept
{
    try {
        return boxed.get<const std::any*>();
    } catch (const std::exception&) {
        return nullptr;
    }
}
class WorkSignal;

class NodeInterface {
public:
    NodeInterface() = default;
    NodeInterface(const NodeInterface&) = delete;
    NodeInterface& operator=(const NodeInterface&) = delete;
    virtual ~NodeInterface() = default;

    // One processing pass.
    virtual void apply() = 0;
    // The address of this node's input handle, valid while the node lives.
    virtual const std::any* getInputChannel() const = 0;
    // Sends this node's output to `other` (false when `other` cannot take it).
    virtual bool connectTo(NodeInterface& other) = 0;
    virtual bool disconnectFrom(NodeInterface& other) = 0;
    virtual bool addDestination(const std::any* channel) = 0;
    virtual bool removeDestination(const std::any* channel) = 0;

    // The wiring that Python and remote callers reach (GRAPH_NODE_WIRING): the input
    // handle boxed, destinations by boxed handle; a box that does not unbox here is
    // no channel and is refused.
    kestrum::BoxedPtr getBoxedInput() const { return boxInput(getInputChannel()); }
    bool addBoxedDestination(const kestrum::BoxedPtr& channel) { return addDestination(unboxInput(channel)); }
    bool removeBoxedDestination(const kestrum::BoxedPtr& channel) { return removeDestination(unboxInput(channel)); }
    // Whether apply() would do something now. A graph thread with no node that
    // has work sleeps until a watched input gets a value.
    virtual bool hasWork() const { return false; }
    // Values pushed into this node's input (and changes that make waiting ones
    // usable) notify `signal`; null stops that.
    virtual void watchInput(std::shared_ptr<WorkSignal> signal) { (void)signal; }
    // Events this node let go since it was made: refused at its full input, or, for
    // a node that sends them on elsewhere, not taken there.
    virtual std::uint64_t getDroppedEvents() const { return 0; }
};

} // namespace iris

// Python's base of every node class.
KESTRUM_METHODS(iris::NodeInterface, "iris::NodeInterface", (),
                KESTRUM_FUNCTION(getDroppedEvents)
                    .documented("The events the node let go since it was made: refused at its full input, or, for a "
                                "node that sends them on elsewhere, not taken there."));
