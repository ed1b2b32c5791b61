#pragma once
// The output-side graph nodes on the arbel event variants and the model, as Python sees
// them. The source node is reached remotely too (through the model); the buffer is a
// local class only; a program may serve its own neuron-state sink.
#include "arbel/ArbelConfigurationTypes.hpp"
#include "arbel/ArbelEventTypes.hpp"
#include "arbel/ArbelModel.hpp"
#include "arbel/ArbelNodes.hpp"
#include "kestrum/node/TypeList.hpp"

#define ARBEL_NODE_TYPES(X)                                                                            \
    X(both, graph::nodes::BasicSourceNode<arbel::event::OutputEvent>)                                  \
    X(local, graph::nodes::BufferSinkNode<arbel::event::OutputEvent>)                                  \
    X(served, arbel::NeuronStateSinkNode)

// Objects of a board that a device server holds.
#define ARBEL_MODEL_TYPES(X) X(remote, arbel::ArbelModel)

KESTRUM_DECLARE_TYPES(ARBEL_NODE_TYPES);
KESTRUM_DECLARE_TYPES(ARBEL_MODEL_TYPES);
