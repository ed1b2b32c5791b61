#pragma once
// Declarations of graph nodes: Python classes derived from iris.NodeInterface,
// reached through their member functions only.
#include "iris/NodeInterface.hpp"
#include "kestrum/meta/BaseClasses.hpp"
#include "kestrum/meta/Meta.hpp"

// The wiring rows every node shows to Python and remote callers: its input handle
// and its destinations, boxed (iris::NodeInterface).
#define GRAPH_NODE_WIRING                                                                              \
    KESTRUM_NAMED_FUNCTION("getInputChannel", getBoxedInput)                                           \
        .documented("The node's input, a handle to pass to a source's add_destination."),              \
        KESTRUM_NAMED_FUNCTION("addDestination", addBoxedDestination, "channel")                       \
            .documented("Sends the node's output, from now on, also into channel (an input handle: "   \
                        "get_node_input, get_input_channel, get_plot_input)."),                        \
        KESTRUM_NAMED_FUNCTION("removeDestination", removeBoxedDestination, "channel")

// One instance of a node template, served under a name of its own.
//   GRAPH_NODE(graph::nodes::EventCropNode<camera::event::DvsEvent>, "graph::nodes::DvsEventCrop",
//              (kestrum::Constructor<>{}), KESTRUM_FUNCTION(setROI), ...);
#define GRAPH_NODE(TYPE, NAME, CONSTRUCTORS, ...)                                    \
    KESTRUM_METHODS(TYPE, NAME, CONSTRUCTORS, __VA_ARGS__);                          \
    KESTRUM_BASES(TYPE, iris::NodeInterface)

// Every instance of a node template, registered as PREFIX "_" and the snake_case name
// of the event type ARG (see KESTRUM_TEMPLATE).
//   GRAPH_NODE_TEMPLATE(class E, graph::nodes::BufferSinkNode<E>, "BufferSinkNode", E,
//                       (kestrum::Constructor<>{}), KESTRUM_FUNCTION(getEvents), ...);
#define GRAPH_NODE_TEMPLATE(PARAMS, TYPE, PREFIX, ARG, CONSTRUCTORS, ...)            \
    KESTRUM_TEMPLATE(PARAMS, TYPE, PREFIX, ARG, (), CONSTRUCTORS, __VA_ARGS__);      \
    KESTRUM_TEMPLATE_BASES(PARAMS, TYPE, iris::NodeInterface)
