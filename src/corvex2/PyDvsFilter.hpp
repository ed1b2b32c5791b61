#pragma once
// The DVS filter set as Python sees it: the class "Corvex2DvsFilter", a small set of
// pixels held in place in its DVS interface. Every unit that converts the set to Python
// includes this header, so none of them turns it into a Python set copy.
#include <string>

#include "kestrum/python/Pybind11.hpp"

#include "corvex2/Corvex2DvsInterface.hpp"

PYBIND11_MAKE_OPAQUE(corvex2::Corvex2DvsFilter)

namespace corvex2 {

// Registers the class on the module and returns it.
pybind11::object Corvex2DvsFilterPyClass(pybind11::module_& module);

// "{(5,0), (3,1)}": the pixels in set order.
std::string Corvex2DvsFilterPyStr(const Corvex2DvsFilter& filter);
// The first pixel, taken out; KeyError "pop from an empty set" when there is none.
util::Vec2<std::uint32_t> Corvex2DvsFilterPyPop(Corvex2DvsFilter& filter);
// KeyError "(x,y)" when no pixel has this one's key.
void Corvex2DvsFilterPyRemove(Corvex2DvsFilter& filter, const util::Vec2<std::uint32_t>& pixel);

} // namespace corvex2
