// The remote rules the arbel units file when the module is made: one per type that
// remote callers reach, none for the event records, the event variants or the buffer node.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <string>

#include "kestrum/python/Binder.hpp"
#include "kestrum/python/Module.hpp"
#include "kestrum/python/Remote.hpp"

namespace py = pybind11;

namespace {
// Must outlive the module made from it, hence not a local of the test.
PyModuleDef definition;
}

// Makes the real module once, then compares the rule registry with fixed lists of names, so a type
// that gains or loses remote access shows up here by its name.
TEST(ArbelBinder, RulesOfTheTypesRemoteCallersReach)
{
    const std::string version = std::to_string(PY_MAJOR_VERSION) + "." + std::to_string(PY_MINOR_VERSION);
    PyObject* made = kestrum::python::initModule(definition, "ostrel", version.c_str());
    // Stops the test on a failed init, since the steal below would otherwise wrap a null pointer.
    ASSERT_NE(made, nullptr);
    const auto module = py::reinterpret_steal<py::module_>(made);
    EXPECT_TRUE(kestrum::python::Binder::getInstance().registrationErrors().empty());

    // Read after initModule, because making the module is what files the rules.
    const auto& rules = kestrum::python::Remote::rules();
    for (const char* record : {"InputConfig", "ReservoirNeuron", "ReservoirConfig", "OutputNeuron", "ReadoutConfig",
                               "NeuronRange", "DebugConfig", "ArbelConfiguration"})
        EXPECT_EQ(rules.count(std::string("arbel::configuration::") + record), 1u) << record;
    EXPECT_EQ(rules.count("arbel::event::Measurement"), 1u);
    for (const char* reached : {"BasicSinkNode_arbel_event_input_event", "BasicSourceNode_arbel_event_output_event",
                                "arbel::NeuronStateSinkNode", "arbel::ArbelModel"})
        EXPECT_EQ(rules.count(reached), 1u) << reached;
    // Having no rule does not mean having no class: the buffer sink node is absent here and is
    // still found as a Python class at the end of the test.
    for (const char* none : {"arbel::event::Spike", "arbel::event::Readout", "arbel::event::CurrentMeasurement",
                             "arbel::event::InputEvent", "arbel::event::OutputEvent",
                             "BufferSinkNode_arbel_event_output_event", "arbel::OperationMode"})
        EXPECT_EQ(rules.count(none), 0u) << none;

    // The free functions and the classes they need exist after the module's init.
    const py::module_ arbel = module.attr("arbel");
    EXPECT_TRUE(py::hasattr(arbel, "validate_configuration"));
    EXPECT_TRUE(py::hasattr(arbel, "arbel_configuration_to_event"));
    EXPECT_TRUE(py::hasattr(arbel.attr("configuration"), "ArbelConfiguration"));
    EXPECT_TRUE(py::hasattr(arbel, "NeuronStateSinkNode"));
    // These node classes hang on the top module under their flat names, while NeuronStateSinkNode
    // sits in the arbel submodule.
    for (const char* node : {"BasicSinkNode_arbel_event_input_event", "BasicSourceNode_arbel_event_output_event",
                             "BufferSinkNode_arbel_event_output_event"})
        EXPECT_TRUE(py::hasattr(module, node)) << node;
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Lives until the tests have run; the test's own module handle is a local and is released
    // before it.
    py::scoped_interpreter interpreter;
    return RUN_ALL_TESTS();
}
