#pragma once
// The event-graph nodes on the mirel2b event variants: the model's source (chip output)
// and sink (chip input), and the buffer, counters, type filter and member select that
// programs wire to them. The family files no named filter builders.
#include "chip/Nodes.hpp"
#include "mirel2b/Mirel2bFamily.hpp"

namespace mirel2b::nodes {

using Nodes = chip::Nodes<Family>;
using SourceNode = Nodes::Source;
using SinkNode = Nodes::Sink;
using BufferSinkNode = Nodes::Buffer;
using OutputCounter = Nodes::OutputCounter;
using InputCounter = Nodes::InputCounter;
using TypeFilterNode = Nodes::TypeFilter;
using MemberSelectNode = Nodes::MemberSelect;

} // namespace mirel2b::nodes
