/*
 * Files three corvex1 node makers under the names the event filter graph knows them by, in one
 * object built at program start.
 */
#include "corvex1/Corvex1Nodes.hpp"

#include "graph/FunctionFilter.hpp"

namespace corvex1 {

using namespace graph::nodes;

const graph::FilterNodeRegistration filterNodes{
    {"Corvex1NeuronSelect", defaultConstructibleFilter<Corvex1NeuronSelectNode<Corvex1Event>>},
    {"Corvex1EventToVantorConverter", corvex1EventToVantorConverter},
    {"Corvex1TimestampWrapEventFilter", corvex1TimestampWrapEventFilter},
};

} // namespace corvex1
