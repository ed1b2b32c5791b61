/*
 * Compiles the node templates that the header declares extern for its includers.
 */
#include "arbel/ArbelNodes.hpp"

template class graph::nodes::BasicSourceNode<arbel::event::OutputEvent>;
template class graph::nodes::BasicSinkNode<arbel::event::InputEvent>;
template class graph::nodes::BufferSinkNode<arbel::event::OutputEvent>;
