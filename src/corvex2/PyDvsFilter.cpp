/*
 * Gives Python a set-like class over the filter that lives inside a DVS interface, so changes made
 * from Python reach the configuration itself. Each method takes the Python object, lets filterOf()
 * find the current filter behind it, and then works on that reference. Printing, pop and remove
 * are free functions on the plain C++ type, which the bound methods call.
 */
#include "corvex2/PyDvsFilter.hpp"

#include "kestrum/python/Binder.hpp"
#include "kestrum/python/Views.hpp"

namespace py = pybind11;

namespace corvex2 {

namespace {
using Pixel = util::Vec2<std::uint32_t>;

// A filter read through a chip of a list is a view: found again before every use.
Corvex2DvsFilter& filterOf(py::handle self)
{
    kestrum::python::views::relocate(self);
    // The reference serves one call; keeping it for later would skip the relocation.
    return py::cast<Corvex2DvsFilter&>(self);
}
} // namespace

std::string Corvex2DvsFilterPyStr(const Corvex2DvsFilter& filter)
{
    std::string text = "{";
    // The text holds just the brace before the first pixel, so the size test puts separators
    // between pixels only; an empty filter gives "{}".
    for (const Pixel& pixel : filter) text += (text.size() > 1 ? ", " : "") + pixel.toString();
    return text + "}";
}

Pixel Corvex2DvsFilterPyPop(Corvex2DvsFilter& filter)
{
    if (filter.empty()) throw py::key_error("pop from an empty set");
    // Copied before the erase, which destroys the element that begin() refers to.
    Pixel first = *filter.begin();
    filter.erase(filter.begin());
    return first;
}

void Corvex2DvsFilterPyRemove(Corvex2DvsFilter& filter, const Pixel& pixel)
{
    if (filter.erase(pixel) == 0) throw py::key_error(pixel.toString());
}

py::object Corvex2DvsFilterPyClass(py::module_& module)
{
    py::class_<Corvex2DvsFilter> cls(module, "Corvex2DvsFilter");
    // The methods take a bare handle, not a filter reference, because relocation needs the Python
    // object and must come before the cast.
    cls.def(
        "__contains__", [](py::handle self, const Pixel& pixel) { return filterOf(self).count(pixel) != 0; },
        py::arg("pixel"));
    // Copies of the pixels as they are now: changing the set while iterating is safe.
    cls.def("__iter__", [](py::handle self) {
        py::list pixels;
        for (const Pixel& pixel : filterOf(self)) pixels.append(py::cast(pixel));
        return py::iter(pixels);
    });
    cls.def("__len__", [](py::handle self) { return filterOf(self).size(); });
    cls.def("__str__", [](py::handle self) { return Corvex2DvsFilterPyStr(filterOf(self)); });
    cls.def("add", [](py::handle self, const Pixel& pixel) { filterOf(self).insert(pixel); }, py::arg("pixel"));
    cls.def("clear", [](py::handle self) { filterOf(self).clear(); });
    // The erase count is ignored, so a missing pixel passes silently, where remove raises
    // KeyError.
    cls.def("discard", [](py::handle self, const Pixel& pixel) { filterOf(self).erase(pixel); }, py::arg("pixel"));
    cls.def("pop", [](py::handle self) { return Corvex2DvsFilterPyPop(filterOf(self)); });
    cls.def(
        "remove", [](py::handle self, const Pixel& pixel) { Corvex2DvsFilterPyRemove(filterOf(self), pixel); },
        py::arg("pixel"));
    return cls;
}

} // namespace corvex2

KESTRUM_PYTHON_MODULE_HOOK("corvex2::Corvex2DvsFilter",
                           [](pybind11::module_& module) { corvex2::Corvex2DvsFilterPyClass(module); });
