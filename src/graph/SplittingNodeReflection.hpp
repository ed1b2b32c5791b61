/*
 * Registers the splitter's remote wiring: a caller fetches the input handle to feed the node, and
 * adds or removes output channels by their handles. Predicates cannot be filed through this table,
 * so addDestination returns false for a name that the owning process has not set.
 */
#pragma once
// Reflection table of the splitter on visualiser events, the one instance that
// is served remotely.
#include <string>
#include <tuple>

#include "graph/NodeDeclarations.hpp"
#include "graph/SplittingNode.hpp"
#include "kestrum/wire/BoxedPtr.hpp"
#include "kestrum/meta/Meta.hpp"
#include "vantor/Event.hpp"

// The casts choose the overloads that take a BoxedPtr handle; the node's others take a std::any
// pointer.
GRAPH_NODE(graph::nodes::SplittingNode<vantor::Event>, "SplittingNode_vantor::Event", (kestrum::Constructor<>{}),
           kestrum::memberFunction("addDestination",
                                   static_cast<bool (Self::*)(const std::string&, const kestrum::BoxedPtr&)>(
                                       &Self::addDestination),
                                   "predicate", "channel")
               .documented("Passes the events for which predicate holds ('passthrough', 'col_lower_100', "
                           "'col_greater_100') into channel."),
           kestrum::memberFunction("removeDestination",
                                   static_cast<bool (Self::*)(const kestrum::BoxedPtr&)>(&Self::removeDestination),
                                   "channel"),
           kestrum::memberFunction("getInputChannel", &Self::getInput)
               .documented("The node's input, a handle to pass to a source's add_destination."));
