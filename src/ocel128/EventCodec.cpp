#include "ocel128/EventCodec.hpp"

namespace ocel128::event::detail {

void throwUnknownInputHead() { throw std::runtime_error("unknown input event head"); }

void throwNotFilterValue() { throw std::runtime_error("event is not filter value"); }

} // namespace ocel128::event::detail
