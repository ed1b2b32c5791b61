// Fixture records of the test build. Types are filed before the functions here,
// yet the functions are bound first.
#include "FixtureTypes.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_TYPES(FIXTURE_TYPES);
KESTRUM_BIND_TYPES(ROW_FIXTURE_TYPES);
KESTRUM_BIND_FREE_FUNCTION(fixture::rescale, &fixture::rescale);
KESTRUM_BIND_FREE_FUNCTION(fixture::channelName, &fixture::channelName);
KESTRUM_BIND_FREE_FUNCTION(fixture::openedDevice, &fixture::openedDevice);
KESTRUM_BIND_FREE_FUNCTION(fixture::boxedChip, &fixture::boxedChip);
KESTRUM_BIND_FREE_FUNCTION(fixture::applyNode, &fixture::applyNode);

namespace {
// A class made by hand, as a family adds one the generated bindings cannot make.
struct HandMade {
    int answer() const { return 42; }
};
} // namespace

KESTRUM_PYTHON_MODULE_HOOK("fixture::HandMade", [](pybind11::module_& module) {
    namespace py = pybind11;
    py::module_ scope = module.attr("fixture");
    const bool generatedFirst = py::hasattr(scope, "Pixel") && py::hasattr(scope.attr("deep"), "Config");
    py::class_<HandMade>(scope, "HandMade").def(py::init<>()).def("answer", &HandMade::answer);
    scope.attr("HandMade").attr("made_after_generated_classes") = generatedFirst;
});
