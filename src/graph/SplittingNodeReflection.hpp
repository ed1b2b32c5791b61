#pragma once
// Reflection table of the splitter on visualiser events, the one instance that
// is served remotely.
#include <string>
#include <tuple>

#include "graph/SplittingNode.hpp"
#include "kestrum/BoxedPtr.hpp"
#include "kestrum/BaseClasses.hpp"
#include "kestrum/Meta.hpp"
#include "vantor/Event.hpp"

template <>
struct kestrum::MetaHolder<graph::nodes::SplittingNode<vantor::Event>> {
    static constexpr std::tuple<> members{};
    static constexpr auto constructors = std::make_tuple(kestrum::Constructor<>{});
};
KESTRUM_FUNCTIONS(graph::nodes::SplittingNode<vantor::Event>,
                  kestrum::memberFunction("addDestination",
                                          static_cast<bool (Self::*)(const std::string&, const kestrum::BoxedPtr&)>(
                                              &Self::addDestination)),
                  kestrum::memberFunction("removeDestination", static_cast<bool (Self::*)(const kestrum::BoxedPtr&)>(
                                                                   &Self::removeDestination)),
                  kestrum::memberFunction("getInputChannel", &Self::getInput));
KESTRUM_TEMPLATE_NAME("SplittingNode", "vantor::Event", graph::nodes::SplittingNode<vantor::Event>);
KESTRUM_BASES(graph::nodes::SplittingNode<vantor::Event>, iris::NodeInterface);
