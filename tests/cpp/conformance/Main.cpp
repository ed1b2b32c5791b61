// The interpreter, the module and the nodes that the conformance suite works with.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "ConformanceSuite.hpp"
#include "NodeTestSupport.hpp"
#include "kestrum/python/Module.hpp"
#include "kestrum/remote/Deadlines.hpp"

namespace py = pybind11;

namespace conformance {

namespace {
// Static because CPython keeps a pointer to a module's definition for as long as the module lives.
PyModuleDef definition;

struct Setup {
    py::module_ module;
    std::unique_ptr<kestrum::ServerNode> server;
    std::unique_ptr<kestrum::ClientNode> client;
};

// Built empty at the first call and destroyed after main has returned, when the interpreter is
// already gone; main therefore empties it by hand.
Setup& setup()
{
    static Setup instance;
    return instance;
}
} // namespace

py::module_& module()
{
    auto& self = setup();
    // A default-made module_ holds no object and tests false, so the module is made once and later
    // calls get the same one.
    if (!self.module) {
        const std::string version = std::to_string(PY_MAJOR_VERSION) + "." + std::to_string(PY_MINOR_VERSION);
        PyObject* made = kestrum::python::initModule(definition, "ostrel", version.c_str());
        if (made == nullptr) throw py::error_already_set();
        self.module = py::reinterpret_steal<py::module_>(made);
    }
    return self.module;
}

// Walks down from the module one name part at a time: "arbel::ArbelModel" is looked up as arbel,
// then ArbelModel. A missing part gives None instead of a Python error.
py::object boundClass(const std::string& registeredName)
{
    py::object scope = module();
    for (const auto& part : kestrum::splitNamespaceString(registeredName)) {
        if (!py::hasattr(scope, part.c_str())) return py::none();
        scope = scope.attr(part.c_str());
    }
    return scope;
}

py::object proxyFromRule(const std::string& registeredName)
{
    // Called for its effect: the binding rules are filed while the module is made, and the rule
    // run below needs them.
    module();
    static auto unread = std::make_shared<kestrum::MessageChannel>();
    static PyModuleDef scratchDefinition;
    py::module_ scratch = py::module_::create_extension_module("conformance_proxies", nullptr, &scratchDefinition);
    kestrum::ElementDescription element{kestrum::StoreRef{1, 0}, registeredName, "element"};
    kestrum::python::Remote::executeBindingRule(scratch, kestrum::remote::ChannelHandle(unread), element, 0);
    return scratch.attr("element");
}

Nodes nodes()
{
    auto& self = setup();
    if (!self.server) {
        // The * lets the system pick free ports, so the client has to ask the server for its
        // endpoints.
        self.server = std::make_unique<kestrum::ServerNode>("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", 1);
        self.client = std::make_unique<kestrum::ClientNode>(self.server->receiverEndpoint(),
                                                            self.server->senderEndpoint(), 2);
        if (!nodetest::requestContent(*self.client, 1, std::chrono::seconds(30)))
            throw std::runtime_error("the client node never reached the server node");
    }
    return {*self.server, *self.client};
}

} // namespace conformance

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    py::scoped_interpreter interpreter;
    // A loaded machine may answer slowly; a lost answer still ends the test.
    const kestrum::remote::ScopedDeadlines deadlines({std::chrono::seconds(20), std::chrono::seconds(20),
                                                      std::chrono::seconds(20)});
    int result = RUN_ALL_TESTS();
    // A list named where the tests are run but instantiated nowhere must not pass unseen.
    if (::testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
        std::cerr << "no conformance test matches " << ::testing::GTEST_FLAG(filter) << "\n";
        result = 1;
    }
    auto& self = conformance::setup();
    // The client goes before the server it talks to, and the module's reference is dropped while
    // the interpreter still runs. If no test built them, these steps do nothing.
    self.client.reset();
    self.server.reset();
    self.module = py::module_();
    return result;
}
