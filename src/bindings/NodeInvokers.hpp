/*
 * Supplies hand-written Python bindings for graph-node methods that need more than a direct call.
 * Each LocalInvokers specialisation lists the C++ method names it covers in names, and its define
 * binds the one passed as reflected under the Python name passed as name. The filter nodes share
 * one implementation of their channel methods, the member filter adds its white list to it, the
 * buffer sink wraps its reads, and the filter graph turns refusals into exceptions. Where define
 * picks by name, the last branch is a plain else, so a name added to names without its own branch
 * would be bound as that last method.
 */
#pragma once
// Python forms of graph-node methods that are not plain calls of the member:
// channel handles cross Python boxed, blocking reads wait without the interpreter
// lock and end on a Python signal, the filter graph's refusals become ValueError.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <pybind11/pybind11.h>

#include "graph/BufferSinkNode.hpp"
#include "graph/CameraEventNodes.hpp"
#include "graph/ChannelHandle.hpp"
#include "graph/Corvex1Nodes.hpp"
#include "graph/EventFilterGraph.hpp"
#include "graph/EventTypeFilterNode.hpp"
#include "graph/MemberSelectNode.hpp"
#include "kestrum/BoxedPtr.hpp"
#include "kestrum/python/Local.hpp"

namespace kestrum::python::detail {

// Runs read(stop) with the interpreter lock released. stop takes the lock back for
// a moment each turn to run the signal handlers; one that raises ends the wait.
template <class Read>
auto readWithoutInterpreterLock(Read&& read)
{
    // The read calls this while the interpreter lock is released, and Python's signal handlers may
    // run only with it held, hence the acquire inside the callback.
    const std::function<bool()> stop = [] {
        pybind11::gil_scoped_acquire acquire;
        return checkSignals();
    };
    // Released until the function returns, so read must neither touch Python objects nor return
    // one. The destructor takes the lock back on a normal return and on an exception alike, before
    // pybind11 converts the result or the error.
    pybind11::gil_scoped_release release;
    return read(stop);
}

// Tests whether a value is present, not whether it is nonzero: None stays nullopt, 0 becomes a
// timeout of 0 ms and 250 one of 250 ms. Negative values pass through unchanged.
inline std::optional<std::chrono::milliseconds> timeoutFromPython(std::optional<std::int32_t> milliseconds)
{
    if (!milliseconds) return std::nullopt;
    return std::chrono::milliseconds(*milliseconds);
}

// Filter nodes take and give their input handles boxed; a box that does not
// unbox here (another process, another type, a node that is gone) is no channel.
struct FilterChannelInvokers {
    static constexpr std::array<std::string_view, 3> names{"getInputChannel", "addDestination", "removeDestination"};

    // Node has to be given explicitly, since it appears in no parameter; Class is deduced from
    // cls.
    template <class Node, class Class>
    static void define(Class& cls, std::string_view reflected, const std::string& name)
    {
        if (reflected == "getInputChannel") {
            cls.def(name.c_str(), [](const Node& node) {
                return graph::nodes::detail::boxChannelHandle(node.getInputChannel());
            });
        } else if (reflected == "addDestination") {
            // The box is unboxed anew on each call, and the node's own answer goes back to Python
            // instead of an exception, unlike the graph's addDestination below.
            cls.def(name.c_str(), [](Node& node, const BoxedPtr& channel) {
                return node.addDestination(graph::nodes::detail::unboxChannelHandle(channel));
            });
        } else {
            cls.def(name.c_str(), [](Node& node, const BoxedPtr& channel) {
                return node.removeDestination(graph::nodes::detail::unboxChannelHandle(channel));
            });
        }
    }
};

// Fixes Node for the shared channel methods, so that a specialisation can inherit a define that is
// called with Class alone, or with nothing explicit.
template <class Node>
struct FilterNodeInvokers {
    static constexpr auto names = FilterChannelInvokers::names;

    template <class Class>
    static void define(Class& cls, std::string_view reflected, const std::string& name)
    {
        FilterChannelInvokers::define<Node>(cls, reflected, name);
    }
};

} // namespace kestrum::python::detail

// Partial specialisation for every event type E, with names and define inherited. It has to be
// declared before LocalInvokers is first instantiated for such a node, or the program is
// ill-formed.
template <class E>
struct kestrum::python::LocalInvokers<graph::nodes::EventCropNode<E>>
    : kestrum::python::detail::FilterNodeInvokers<graph::nodes::EventCropNode<E>> {};
template <class E>
struct kestrum::python::LocalInvokers<graph::nodes::EventDecimateNode<E>>
    : kestrum::python::detail::FilterNodeInvokers<graph::nodes::EventDecimateNode<E>> {};
template <class E>
struct kestrum::python::LocalInvokers<graph::nodes::EventRescaleNode<E>>
    : kestrum::python::detail::FilterNodeInvokers<graph::nodes::EventRescaleNode<E>> {};

template <class E>
struct kestrum::python::LocalInvokers<graph::nodes::Corvex1NeuronSelectNode<E>>
    : kestrum::python::detail::FilterNodeInvokers<graph::nodes::Corvex1NeuronSelectNode<E>> {};

template <class V>
struct kestrum::python::LocalInvokers<graph::nodes::EventTypeFilterNode<V>>
    : kestrum::python::detail::FilterNodeInvokers<graph::nodes::EventTypeFilterNode<V>> {};

// The member name crosses as text: None is refused as a TypeError before the node is
// reached, which a null name would otherwise be.
template <class E>
struct kestrum::python::LocalInvokers<graph::nodes::MemberSelectNode<E>> {
    using Node = graph::nodes::MemberSelectNode<E>;
    // The channel names are repeated because this struct does not inherit FilterNodeInvokers;
    // define forwards every name but setWhiteList to the shared code.
    static constexpr std::array<std::string_view, 4> names{"setWhiteList", "getInputChannel", "addDestination",
                                                           "removeDestination"};

    template <class Class>
    static void define(Class& cls, std::string_view reflected, const std::string& name)
    {
        if (reflected == "setWhiteList") {
            // The list arrives as a fresh vector and is moved into the call; pybind11 refuses
            // elements outside 0 to 255 with a TypeError. The pointer from c_str() is valid only
            // during this call.
            cls.def(name.c_str(), [](Node& node, std::vector<std::uint8_t> values, const std::string& member) {
                node.setWhiteList(std::move(values), member.c_str());
            });
        } else {
            detail::FilterChannelInvokers::define<Node>(cls, reflected, name);
        }
    }
};

template <class E>
struct kestrum::python::LocalInvokers<graph::nodes::BufferSinkNode<E>> {
    using Node = graph::nodes::BufferSinkNode<E>;
    static constexpr std::array<std::string_view, 3> names{"getBuf", "getEventsBlocking", "getNEvents"};

    template <class Class>
    static void define(Class& cls, std::string_view reflected, const std::string& name)
    {
        using detail::readWithoutInterpreterLock;
        using detail::timeoutFromPython;
        if (reflected == "getBuf") {
            // Reads through getEvents, so both names give the same result. The warning is written
            // on every call, and the interpreter lock stays held, unlike in the two blocking reads
            // below.
            cls.def(name.c_str(), [](Node& node) {
                std::cerr << "Warning: get_buf is deprecated and will be removed in a future release, use get_events "
                             "instead.\n"
                          << std::flush;
                return node.getEvents();
            });
        } else if (reflected == "getEventsBlocking") {
            // The inner lambda may capture node and timeout by reference because it runs to its
            // end before this call returns.
            cls.def(name.c_str(), [](Node& node, std::optional<std::int32_t> timeout) {
                return readWithoutInterpreterLock(
                    [&](const auto& stop) { return node.getEventsBlocking(timeoutFromPython(timeout), stop); });
            });
        } else {
            cls.def(name.c_str(), [](Node& node, std::uint64_t count, std::optional<std::int32_t> timeout) {
                return readWithoutInterpreterLock(
                    [&](const auto& stop) { return node.getNEvents(count, timeoutFromPython(timeout), stop); });
            });
        }
    }
};

// Methods 0 to 6 answer or raise ValueError with the reason; stop releases the
// interpreter lock while it joins the graph's thread.
template <>
struct kestrum::python::LocalInvokers<graph::EventFilterGraph> {
    using Graph = graph::EventFilterGraph;
    // The order matters to the comment above, which counts positions from 0: addFilterNode is 0,
    // removeDestination 6, getNode 7 and stop 8.
    static constexpr std::array<std::string_view, 9> names{"addFilterNode",  "getNodeInput",      "connect",
                                                           "remove",         "disconnect",        "addDestination",
                                                           "removeDestination", "getNode",        "stop"};

    template <class Class>
    static void define(Class& cls, std::string_view reflected, const std::string& name);
};

// The class is a full specialisation, so only the member's own template header is written here; as
// a template it can be defined in a header without inline.
template <class Class>
void kestrum::python::LocalInvokers<graph::EventFilterGraph>::define(Class& cls, std::string_view reflected,
                                                                      const std::string& name)
{
    // The graph answers only yes or no; whether it runs tells which refusal it was,
    // asked after the call as the texts say.
    const auto refuse = [](const Graph& graph, const char* running, const std::string& otherwise) {
        // Throws on both paths, so the return statements after a call to refuse are never reached
        // and only complete the lambdas. With a stopped graph, adding "Foo" that the graph does
        // not accept gives "Unknown type: Foo".
        throw std::invalid_argument(graph.isRunning() ? std::string(running) : otherwise);
    };
    // Formats a connection for the messages: 3 and 7 give "3 -> 7".
    const auto edge = [](std::uint64_t from, std::uint64_t to) {
        return std::to_string(from) + " -> " + std::to_string(to);
    };
    if (reflected == "addFilterNode") {
        // The bound lambdas outlive this call of define, so refuse and edge are captured by copy;
        // a reference capture would dangle.
        cls.def(name.c_str(), [refuse](Graph& graph, const std::string& node) -> std::uint64_t {
            // Checks that an id came back, not its value, so an id of 0 would still count as
            // success.
            if (const auto id = graph.addFilterNode(node)) return *id;
            refuse(graph, "Cannot add node while graph is running!", "Unknown type: " + node);
            return 0;
        });
    } else if (reflected == "getNodeInput") {
        cls.def(name.c_str(), [](const Graph& graph, std::uint64_t id) {
            auto boxed = graph.getNodeInput(id);
            // A zero address is the mark of a missing node. The running state is not consulted, so
            // the message is the same either way.
            if (boxed.address == 0) throw std::invalid_argument("Node " + std::to_string(id) + " doesn't exist!");
            return boxed;
        });
    } else if (reflected == "connect") {
        // Python sees True or a ValueError, never False; the same holds for remove, disconnect and
        // the two destination methods.
        cls.def(name.c_str(), [refuse, edge](Graph& graph, std::uint64_t from, std::uint64_t to) {
            if (graph.connect(from, to)) return true;
            refuse(graph, "Cannot connect nodes while graph is running!", "Cannot create connection " + edge(from, to));
            return false;
        });
    } else if (reflected == "remove") {
        cls.def(name.c_str(), [refuse](Graph& graph, std::uint64_t id) {
            if (graph.remove(id)) return true;
            refuse(graph, "Cannot remove node while graph is running!", "Cannot remove node " + std::to_string(id));
            return false;
        });
    } else if (reflected == "disconnect") {
        cls.def(name.c_str(), [refuse, edge](Graph& graph, std::uint64_t from, std::uint64_t to) {
            if (graph.disconnect(from, to)) return true;
            refuse(graph, "Cannot disconnect nodes while graph is running!", "Cannot disconnect " + edge(from, to));
            return false;
        });
    } else if (reflected == "addDestination") {
        // The box goes to the graph still boxed, unlike in the filter nodes' own methods. It is
        // moved away by the call, so the refusal text cannot use it.
        cls.def(name.c_str(), [refuse](Graph& graph, std::uint64_t id, BoxedPtr channel) {
            if (graph.addDestination(id, std::move(channel))) return true;
            refuse(graph, "Cannot add destination to node while graph is running!", "Cannot add destination!");
            return false;
        });
    } else if (reflected == "removeDestination") {
        cls.def(name.c_str(), [refuse](Graph& graph, std::uint64_t id, BoxedPtr channel) {
            if (graph.removeDestination(id, std::move(channel))) return true;
            refuse(graph, "Cannot remove destination to node while graph is running!", "Cannot remove destination!");
            return false;
        });
    } else if (reflected == "getNode") {
        // Shared with the graph: the node stays valid in Python after it is removed
        // from the graph or the graph is gone.
        cls.def(name.c_str(), [](const Graph& graph, std::uint64_t id) { return graph.getSharedNode(id); });
    } else {
        // If the graph's thread needed the interpreter lock to finish, joining it with the lock
        // held would deadlock.
        cls.def(name.c_str(), [](Graph& graph) {
            pybind11::gil_scoped_release release;
            return graph.stop();
        });
    }
}
