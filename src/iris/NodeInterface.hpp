#pragma once
// A node of an event graph as the graph stores, wires and runs it. Inputs are
// handed around as the address of a type-erased handle, so nodes of different
// batch types can be wired through one interface and mismatches refused.
#include <any>
#include <memory>

#include "kestrum/Meta.hpp"

namespace iris {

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

    // Whether apply() would do something now. A graph thread with no node that
    // has work sleeps until a watched input gets a value.
    virtual bool hasWork() const { return false; }
    // Values pushed into this node's input (and changes that make waiting ones
    // usable) notify `signal`; null stops that.
    virtual void watchInput(std::shared_ptr<WorkSignal> signal) { (void)signal; }
};

} // namespace iris

// Python's base of every node class; it has nothing of its own to show.
KESTRUM_MEMBERS(iris::NodeInterface, "iris::NodeInterface", (), ());
