#pragma once
// The event-graph nodes on the arbel event variants: the model's source (chip output) and
// sink (chip input), the buffer Python takes output events from, and the neuron-state
// sink. Each generic instance is compiled once, in the family's library.
#include "arbel/Event.hpp"
#include "arbel/NeuronStateSink.hpp"
#include "graph/BufferSinkNode.hpp"
#include "graph/SinkNode.hpp"
#include "graph/SourceNode.hpp"

namespace arbel::nodes {

using SourceNode = graph::nodes::BasicSourceNode<event::OutputEvent>;
using SinkNode = graph::nodes::BasicSinkNode<event::InputEvent>;
using BufferSinkNode = graph::nodes::BufferSinkNode<event::OutputEvent>;
using arbel::NeuronStateSinkNode;

} // namespace arbel::nodes

extern template class graph::nodes::BasicSourceNode<arbel::event::OutputEvent>;
extern template class graph::nodes::BasicSinkNode<arbel::event::InputEvent>;
extern template class graph::nodes::BufferSinkNode<arbel::event::OutputEvent>;
