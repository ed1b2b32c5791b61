/*
 * Tests the layer that turns registered C++ types and functions into Python modules, from the
 * binder registry and the module entry to signature texts, array arguments, routed standard output
 * and forks. main starts one embedded interpreter and keeps it until the tests have run, so they
 * share its lock, pybind11's type registry and the process-wide binder. The probe types are
 * registered at namespace scope; a test binds them into a new module and then reads attributes,
 * docstrings or exception texts. Order counts in places: filings in the process-wide binder
 * outlast a stage, and the end of routed output is not undone.
 */
#include <gtest/gtest.h>
#include <pybind11/embed.h>
#include <pybind11/stl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "ErrorText.hpp"
#include "device/DeviceInfo.hpp"
#include "kestrum/base/ScopeGuard.hpp"
#include "kestrum/python/BindingUnit.hpp"
#include "kestrum/python/InterpreterLock.hpp"
#include "kestrum/python/Module.hpp"
#include "kestrum/python/Signatures.hpp"
#include "kestrum/python/StandardOutput.hpp"
#include "process/Epoch.hpp"
#include "util/Output.hpp"

namespace py = pybind11;
using namespace kestrum;
using kestrum::python::Binder;

namespace probe {
// Registered without a name, so that the local and the remote addType can each be seen to refuse
// it.
struct Unnamed {
    int value = 0;
};
} // namespace probe
KESTRUM_MEMBERS(probe::Unnamed, "", (KESTRUM_MEMBER(value)), (kestrum::Constructor<>{}));

namespace probe {
// Reaches Python as the template argument of Carrier: no member of Carrier has this type, so a
// search through members alone would miss it.
struct Item {
    int value = 0;
};
// Carries its argument only as a template argument, as a node carries its event.
template <class T>
struct Carrier {
    int count = 0;
};
} // namespace probe
KESTRUM_MEMBERS(probe::Item, "probe::Item", (KESTRUM_MEMBER(value)), (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(probe::Carrier<probe::Item>, "", (KESTRUM_MEMBER(count)), (kestrum::Constructor<>{}));
// Gives the instance its Python name. The test finds the class at the top of the module as
// Carrier_probe_item: the argument's scope is folded into the name with underscores and opens no
// submodule.
KESTRUM_TEMPLATE_NAME_SNAKE("Carrier", "probe::Item", probe::Carrier<probe::Item>);

namespace probe {
// Its members are registered, but no fileBinder call is made for it, which is what the Holder test
// depends on.
struct Unfiled {
    int value = 0;
};
// Needs a class for Unfiled through its one member, so binding Holder fails as long as nothing can
// make that class.
struct Holder {
    Unfiled inner;
};
} // namespace probe
KESTRUM_MEMBERS(probe::Unfiled, "probe::Unfiled", (KESTRUM_MEMBER(value)), (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(probe::Holder, "probe::Holder", (KESTRUM_MEMBER(inner)), (kestrum::Constructor<>{}));

namespace probe {
// Served in another process: its proxies take and return records of this one.
struct Reading {
    int value = 0;
};
struct Offset {
    int by = 0;
};
struct Meter {
    Reading last;
    Reading read() const { return last; }
    void shift(const Offset&) {}
};
} // namespace probe
KESTRUM_MEMBERS(probe::Reading, "probe::Reading", (KESTRUM_MEMBER(value)), (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(probe::Offset, "probe::Offset", (KESTRUM_MEMBER(by)), (kestrum::Constructor<>{}));
// The member list is empty, so last is not registered. Reading can be found through the result of
// read alone, and Offset through the parameter of shift.
KESTRUM_METHODS(probe::Meter, "probe::Meter", (), KESTRUM_FUNCTION(read), KESTRUM_FUNCTION(shift, "next"));

namespace probe {
// A record declared once over a family tag, named by the family through an alias.
template <class F>
struct Pulse {
    int strength = 0;
};
// A tag that holds no data: it supplies the scope under which its records appear in Python.
struct Family {
    // Joined with "Pulse" by KESTRUM_TAGGED_NAME below, this gives probe::family::Pulse, the
    // spelling the signature test expects, although the C++ type is probe::Pulse<Family>.
    static constexpr const char* eventScope = "probe::family";
};
namespace family {
using Pulse = probe::Pulse<Family>;
using Pulses = std::vector<Pulse>;
} // namespace family
// Bound before any class of its records, as a family's first free function can be.
std::pair<bool, family::Pulses> echo(family::Pulses pulses) { return {true, pulses}; }
} // namespace probe
KESTRUM_TEMPLATE_MEMBERS(class F, probe::Pulse<F>, (KESTRUM_MEMBER(strength)), (kestrum::Constructor<>{}));
KESTRUM_TAGGED_NAME(class F, F::eventScope, "Pulse", probe::Pulse<F>);

namespace {
// A module definition must outlive its module.
PyModuleDef* freshDefinition()
{
    // A deque, because emplace_back leaves the elements already there in place; a vector would
    // move them as it grows and the pointers handed out earlier would dangle. Being static, it
    // outlives the modules made in the tests.
    static std::deque<PyModuleDef> definitions;
    return &definitions.emplace_back();
}

// Major and minor version from the Python headers this test is built with, for example "3.11". As
// the default argument of importError it lets the entry pass its version check.
const std::string builtVersion = std::to_string(PY_MAJOR_VERSION) + "." + std::to_string(PY_MINOR_VERSION);

// Runs the module entry and returns the ImportError text, or "" when it succeeded.
std::string importError(PyModuleDef& definition, const char* name, const std::string& version = builtVersion)
{
    // A null result means that a Python exception is pending. Otherwise the caller owns the
    // reference, which is dropped here because the tests look at the side effects alone.
    PyObject* module = kestrum::python::initModule(definition, name, version.c_str());
    if (module != nullptr) {
        Py_DECREF(module);
        return "";
    }
    // The constructor takes the pending exception over and clears it in the interpreter, so the
    // next Python call does not start with an error set. It needs one to be pending, hence the
    // null check first.
    py::error_already_set error;
    EXPECT_TRUE(error.matches(PyExc_ImportError));
    return py::str(error.value());
}

// Captures what the module entry prints through the interpreter's sys.stdout.
struct CapturedStdout {
    // The members are initialised in this order: saved needs sys, and it must hold the old stream
    // before the constructor body replaces it.
    py::object sys = py::module_::import("sys");
    py::object saved = sys.attr("stdout");
    py::object buffer = py::module_::import("io").attr("StringIO")();
    CapturedStdout() { sys.attr("stdout") = buffer; }
    // Puts the earlier stream back also when a failed assertion or an exception leaves the scope
    // early; otherwise later tests would print into a buffer that belongs to this one.
    ~CapturedStdout() { sys.attr("stdout") = saved; }
    // Reads without emptying the buffer, so a second call returns the earlier text as well and the
    // expected texts add up over a test.
    std::string text() { return buffer.attr("getvalue")().cast<std::string>(); }
};
} // namespace

TEST(Binder, RunsFunctionsInAscendingKeyOrderWhateverTheFilingOrder)
{
    Binder binder;
    std::vector<std::string> ran;
    const std::vector<std::string> filed = {
        "kestrum_bind_remote_type_OstrelNode",
        "kestrum_bind_local_type_kestrum::BoxedPtr",
        "kestrum_bind_local_type_graph::nodes::EventCounterSink<vantor::Event>",
        "kestrum_bind_local_type_OstrelNode",
        "kestrum_bind_free_function_chipa::event::mirelConfigToEvent",
        "kestrum_bind_free_function_ \"\\\"chipb::getSadcDescription\\\"\"",
        "kestrum_bind_local_type_kestrum::Box",
    };
    // The functions are stored here and run in bindModule, so ran, captured by reference, has to
    // live until then.
    for (const auto& key : filed)
        EXPECT_TRUE(binder.addBindingFunction(key, [&ran, key](py::module_&) { ran.push_back(key); }));
    py::module_ module = py::module_::create_extension_module("binder_order", nullptr, freshDefinition());
    binder.bindModule(module);
    // The order is that of the bytes of the keys. The prefixes give free, local, remote; the space
    // of a quoted key comes before any letter; the capital O of OstrelNode comes before the small
    // g and k; and kestrum::Box comes before kestrum::BoxedPtr because it is a prefix of it.
    const std::vector<std::string> expected = {
        "kestrum_bind_free_function_ \"\\\"chipb::getSadcDescription\\\"\"",
        "kestrum_bind_free_function_chipa::event::mirelConfigToEvent",
        "kestrum_bind_local_type_OstrelNode",
        "kestrum_bind_local_type_graph::nodes::EventCounterSink<vantor::Event>",
        "kestrum_bind_local_type_kestrum::Box",
        "kestrum_bind_local_type_kestrum::BoxedPtr",
        "kestrum_bind_remote_type_OstrelNode",
    };
    EXPECT_EQ(ran, expected);
}

TEST(Binder, QuotedFreeFunctionKeysSortBeforeBareOnesAndByTheirQuotedText)
{
    using kestrum::python::quotedFreeFunctionKey;
    // The name stands between backslash-quote pairs, and these between plain quotes, with a space
    // after the common prefix. That punctuation takes part in the comparison, which the cases
    // below depend on.
    EXPECT_EQ(quotedFreeFunctionKey("chipb::getSadcDescription"),
              "kestrum_bind_free_function_ \"\\\"chipb::getSadcDescription\\\"\"");
    // After the common part a letter sorts before the backslash that closes the shorter name.
    EXPECT_LT(quotedFreeFunctionKey("chipa::event::decodeContextSensitiveEventAsReadoutEvent"),
              quotedFreeFunctionKey("chipa::event::decodeContextSensitiveEvent"));
    // Here the longer name comes last: its next letter is a small s (0x73), which follows the
    // backslash (0x5C), whereas the capital A (0x41) in the pair above precedes it.
    EXPECT_LT(quotedFreeFunctionKey("chipa::event::encodeInputInterfaceEvent"),
              quotedFreeFunctionKey("chipa::event::encodeInputInterfaceEvents"));
    // A colon (0x3A) sorts before a capital E (0x45), so names inside the namespace chipa precede
    // those that merely begin with chipa.
    EXPECT_LT(quotedFreeFunctionKey("chipa::validateConfiguration"),
              quotedFreeFunctionKey("chipaEncodeInputInterfaceEvent"));
    // The bare key goes on with a c where the quoted one has its space, so quoted keys come first
    // whatever their names are.
    EXPECT_LT(quotedFreeFunctionKey("chipaEncodeInputInterfaceEvent"),
              std::string(kestrum::python::freeFunctionKeyPrefix) + "chipa::event::mirelConfigToEvent");
}

TEST(Binder, DuplicateKeyIsRefusedAndTheFirstFunctionStays)
{
    Binder binder;
    int first = 0, second = 0;
    binder.addBindingFunction("k", [&](py::module_&) { ++first; });
    try {
        binder.addBindingFunction("k", [&](py::module_&) { ++second; });
        // FAIL records the failure and returns from the test; it throws nothing, so the handler
        // below cannot take it for the refusal.
        FAIL() << "duplicate accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Binding function for \"k\" was already registered!\n");
    }
    py::module_ module = py::module_::create_extension_module("binder_dup", nullptr, freshDefinition());
    binder.bindModule(module);
    // Both counters are compared: the first function ran exactly once and the refused one did not
    // replace it or run beside it.
    EXPECT_EQ(std::make_pair(first, second), std::make_pair(1, 0));
}

TEST(Binder, ModuleHooksRunInKeyOrderAndADuplicateKeyIsRefused)
{
    Binder binder;
    std::vector<std::string> ran;
    binder.addModuleHook("b", [&](py::module_&) { ran.push_back("b"); });
    binder.addModuleHook("a", [&](py::module_&) { ran.push_back("a"); });
    try {
        binder.addModuleHook("a", [&](py::module_&) { ran.push_back("second a"); });
        FAIL() << "duplicate accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Module hook \"a\" was already registered!\n");
    }
    py::module_ module = py::module_::create_extension_module("binder_hooks", nullptr, freshDefinition());
    binder.runModuleHooks(module);
    // Filed as b, then a, and run as a, then b. The missing "second a" shows that the refused hook
    // was not kept.
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
}

TEST(Binder, ASubmoduleDocstringDocumentsANamespaceABinderMadeAndRefusesAnyOther)
{
    py::module_ module = py::module_::create_extension_module("documented", nullptr, freshDefinition());
    // Called for its side effect: walking the name makes the submodules family and family.event.
    // Spike is the last part, the name of a class to be, and nothing is made for it.
    python::Local::bindingDetails("family::event::Spike", module);
    python::documentSubmodule(module, "family::event", "The family's events.");
    EXPECT_EQ(py::str(module.attr("family").attr("event").attr("__doc__")).cast<std::string>(), "The family's events.");
    // The text goes to the last submodule of the path; the one around it stays without a
    // docstring.
    EXPECT_TRUE(module.attr("family").attr("__doc__").is_none());
    // Three ways to miss: a wrong last part below a submodule that exists, a name unknown at the
    // top, and the last part of the walk above, which was never made a submodule.
    for (const char* name : {"family::events", "other", "family::event::Spike"}) {
        try {
            python::documentSubmodule(module, name, "nothing");
            FAIL() << name << " documented";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "No submodule " + std::string(name) + " to document: no binder made it");
        }
    }
}

TEST(ModuleEntry, VersionRule)
{
    using kestrum::python::pythonVersionMatches;
    // What follows the major and minor version may be the end of the text, a dot or a plus sign,
    // as long as it does not carry the number on.
    for (const char* accepted : {"3.7", "3.7.0", "3.7.11 (main, May  9 2026) [GCC 12.2.0]", "3.7+"})
        EXPECT_TRUE(pythonVersionMatches(accepted, "3.7")) << accepted;
    // 3.70.1 begins with the characters 3.7 but goes on with a digit, so it is another minor
    // version. The last two texts are shorter than the version asked for.
    for (const char* refused : {"3.6.9", "3.70.1", "3.8.0", "3", ""})
        EXPECT_FALSE(pythonVersionMatches(refused, "3.7")) << refused;
    EXPECT_TRUE(pythonVersionMatches("3.11.7 (main)", "3.11"));
    EXPECT_FALSE(pythonVersionMatches("3.1.0", "3.11"));

    static PyModuleDef definition;
    // Even an interpreter of version 3.7 is refused here, since its version text does not begin
    // with 3.70; the message quotes that text in full.
    const std::string text = importError(definition, "wrong_version", "3.70");
    EXPECT_EQ(text, "Python version mismatch: module was compiled for Python 3.70, but the interpreter version is "
                    "incompatible: " +
                        std::string(Py_GetVersion()) + ".");
}

// The entry works on the process-wide registry, so its stages run in this order.
TEST(ModuleEntry, BindsInKeyOrderAndTurnsFailuresIntoImportError)
{
    // What is filed here stays in the binder after an import, so each stage builds on the one
    // before. The functions refer to the local ran and may run only while this test does.
    auto& binder = Binder::getInstance();
    std::vector<std::string> ran;
    using python::operator+;
    // operator+ files the function under the key and returns whether that worked. For the
    // duplicate further down it returns false, where addBindingFunction would throw.
    EXPECT_TRUE(std::string("kestrum_bind_local_type_b") + [&](py::module_&) { ran.push_back("local"); });
    EXPECT_TRUE(std::string("kestrum_bind_free_function_a") + [&](py::module_&) { ran.push_back("free"); });
    EXPECT_TRUE(python::fileModuleHook("hand-made class", [&](py::module_&) {
        ran.push_back("hook");
        py::print("hook");
    }));
    {
        static PyModuleDef definition;
        CapturedStdout out;
        EXPECT_EQ(importError(definition, "entry_ok"), "");
        // The hook's own line comes first, so the entry prints its closing line after the hooks
        // have run; the order in ran shows the hooks following the binders.
        EXPECT_EQ(out.text(), "hook\nfinished bindings\n");
        EXPECT_EQ(ran, (std::vector<std::string>{"free", "local", "hook"}));
    }
    // The first import left three names here, and the next stage has to see its own run alone.
    ran.clear();
    // The key falls between kestrum_bind_free_function_a and kestrum_bind_local_type_b, so the
    // exception comes after the free function has run and before the other type's binder would.
    binder.addBindingFunction("kestrum_bind_local_type_a", [](py::module_&) { throw std::runtime_error("T"); });
    {
        static PyModuleDef definition;
        CapturedStdout out;
        EXPECT_EQ(importError(definition, "entry_throws"), "T");
        // An import that fails reaches neither the hooks nor the closing line.
        EXPECT_EQ(out.text(), "");
        EXPECT_EQ(ran, (std::vector<std::string>{"free"})); // later binders do not run
    }
    // A duplicate filed at load time must not end the process: the import reports it.
    EXPECT_FALSE(std::string("kestrum_bind_free_function_a") + [](py::module_&) {});
    {
        static PyModuleDef definition;
        // The binder that throws "T" is still filed, yet the import reports the duplicate: the
        // failed filing takes precedence over what the binders would do.
        EXPECT_EQ(importError(definition, "entry_duplicate"),
                  "Binding function for \"kestrum_bind_free_function_a\" was already registered!\n");
    }
}

TEST(Names, SplitNamespaceString)
{
    // The text is cut at each "::", empty parts are dropped and angle brackets become underscores.
    // "a:::b" is cut at the first two colons, which leaves ":b". The cut is made inside template
    // arguments too, so ZMQStreamingNode<vantor::Event> falls into ZMQStreamingNode_vantor and
    // Event_.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"a:::b", {"a", ":b"}},
        {"a::::b", {"a", "b"}},
        {"::a", {"a"}},
        {"a::", {"a"}},
        {"A<B>", {"A_B_"}},
        {"graph::nodes::ZMQStreamingNode<vantor::Event>", {"graph", "nodes", "ZMQStreamingNode_vantor", "Event_"}},
        {"OstrelNode", {"OstrelNode"}},
        {"", {}},
        {"::::", {}},
    };
    for (const auto& [text, parts] : cases) EXPECT_EQ(splitNamespaceString(text), parts) << text;
}

TEST(Names, BindingDetailsWalksAndReusesSubmodules)
{
    py::module_ module = py::module_::create_extension_module("walk", nullptr, freshDefinition());
    // Returns the innermost submodule, made on the way where it is absent, and the last part of
    // the name, under which the caller is to bind its class.
    auto [inner, name] = python::Local::bindingDetails("a::b::C", module);
    EXPECT_EQ(name, "C");
    EXPECT_EQ(inner.attr("__name__").cast<std::string>(), "walk.a.b");
    auto [again, other] = python::Local::bindingDetails("a::b::D", module);
    // The second walk must come to the same module object; a new submodule of that name would hide
    // the classes bound in the first.
    EXPECT_TRUE(again.is(inner));
    auto [top, plain] = python::Local::bindingDetails("OstrelNode", module);
    EXPECT_TRUE(top.is(module));
    EXPECT_EQ(plain, "OstrelNode");

    // Occupies the name f with something that is not a module. The walk then has to stop with an
    // error, not step into the function or replace it.
    module.def("f", [] {});
    try {
        python::Local::bindingDetails("f::C", module);
        FAIL() << "walked into a function";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "An invalid namespace has been bound at compile time!");
    }
    // Nothing but separators splits into no parts, so there is not even a class name to return.
    // This is an invalid_argument, unlike the runtime_error for a blocked path.
    EXPECT_THROW(python::Local::bindingDetails("::", module), std::invalid_argument);
}

TEST(Local, EmptyRegisteredNameIsRefused)
{
    py::module_ module = py::module_::create_extension_module("unnamed", nullptr, freshDefinition());
    try {
        python::Local::addType<probe::Unnamed>(module);
        FAIL() << "bound a type without a name";
    } catch (const std::invalid_argument& e) {
        // With no registered name to quote, the message identifies the type by its C++ name from
        // typeName. Remote::addType refuses the same type with a runtime_error and another text.
        EXPECT_EQ(std::string(e.what()), "The type T = " + std::string(typeName<probe::Unnamed>()) +
                                             " is registered with an empty name! Ensure that the correct kestrum "
                                             "bindings are included in the module source. Verify the class "
                                             "registration and recompile the module!");
    }
}

// A binding line files the binder of its type; classes that need the type first find it there.
template <class T>
void fileBinder()
{
    // Stores the function under the type's typeid without running it. No module is named here: the
    // class is made in the module that is being bound when T is needed.
    python::Local::fileTypeBinder(typeid(T), &python::Local::addType<T>);
}

TEST(Local, MemberTypesAreBoundOnDemandInTheirOwnPlaceAndOnlyOnce)
{
    fileBinder<device::DeviceInfo>();
    py::module_ module = py::module_::create_extension_module("on_demand", nullptr, freshDefinition());
    // DeviceInfo has only been filed so far. Binding OpenedDevice, which needs it, makes both
    // classes, and both appear in the submodule device.
    python::Local::addType<device::OpenedDevice>(module);
    py::object device = module.attr("device");
    py::object info = device.attr("DeviceInfo");
    EXPECT_TRUE(py::hasattr(device, "OpenedDevice"));
    // Its own binder, running later, finds the class and changes nothing.
    python::Local::addType<device::DeviceInfo>(module);
    python::Local::addType<device::OpenedDevice>(module);
    // Compares identity, not mere presence: pybind11 refuses a second class_ for a C++ type it
    // already knows, so the repeated calls have to notice the class and return before that.
    EXPECT_TRUE(py::object(device.attr("DeviceInfo")).is(info));
    EXPECT_TRUE(py::type::of<device::DeviceInfo>().is(info));
}

TEST(Local, ATemplateArgumentIsBoundBeforeTheInstanceAndOnlyOnce)
{
    fileBinder<probe::Item>();
    py::module_ module = py::module_::create_extension_module("carried", nullptr, freshDefinition());
    // Item is not bound by hand before this line. That probe.Item exists afterwards comes from the
    // template argument and the binder filed above.
    python::Local::addType<probe::Carrier<probe::Item>>(module);
    ASSERT_TRUE(py::hasattr(module, "Carrier_probe_item"));
    py::object item = module.attr("probe").attr("Item");
    python::Local::addType<probe::Item>(module);
    python::Local::addType<probe::Carrier<probe::Item>>(module);
    EXPECT_TRUE(py::type::of<probe::Item>().is(item));
    EXPECT_TRUE(py::object(module.attr("probe").attr("Item")).is(item));
}

TEST(Local, ANeededTypeWithoutBinderIsNamedWithTheTypeThatNeedsIt)
{
    py::module_ module = py::module_::create_extension_module("unfiled", nullptr, freshDefinition());
    try {
        // Registering members is not enough to have a class made on demand: Unfiled has its
        // KESTRUM_MEMBERS line, but no binder filed under its typeid. The message names both
        // types, since Unfiled alone would not tell where it is needed.
        python::Local::addType<probe::Holder>(module);
        FAIL() << "bound a class whose member type has no binder";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No Python class can be made for probe::Unfiled, which probe::Holder needs: bind it in "
                               "a type list");
    }
}

TEST(Local, ASignatureWritesAnInstanceNamedByAnAliasAsTheAliasWhileItsClassIsUnbound)
{
    py::module_ module = py::module_::create_extension_module("aliased", nullptr, freshDefinition());
    // pybind11 writes a signature when the function is defined, and no class exists for the record
    // at that point. Left to itself it would put the C++ type name into the text, so the
    // registered name must be supplied during this call.
    python::Local::addFunction(module, &probe::echo, "probe::echo", python::Local::parameterNames("pulses"));
    py::object echo = module.attr("probe").attr("echo");
    const std::string signature = "echo(pulses: list[probe::family::Pulse]) -> tuple[bool, list[probe::family::Pulse]]";
    EXPECT_EQ(echo.attr("__doc__").cast<std::string>(), signature + "\n");
    // The text of a call with wrong arguments lists the same signature.
    try {
        // An int is no list, so the call is refused before echo runs, and pybind11 lists the
        // signatures it tried in the TypeError.
        echo(1);
        FAIL() << "called with an int";
    } catch (const py::error_already_set& e) {
        EXPECT_TRUE(e.matches(PyExc_TypeError));
        EXPECT_NE(std::string(e.what()).find("(pulses: list[probe::family::Pulse])"), std::string::npos) << e.what();
    }
}

TEST(Remote, ARemoteOnlyTypeMakesTheClassesOfWhatItsProxiesTakeAndReturn)
{
    fileBinder<probe::Reading>();
    fileBinder<probe::Offset>();
    py::module_ module = py::module_::create_extension_module("remote_values", nullptr, freshDefinition());
    // The binders of both records must be filed before this call, because it makes their classes
    // at once: the attributes are looked up right after it.
    python::Remote::addType<probe::Meter>(module);
    py::object scope = module.attr("probe");
    EXPECT_TRUE(py::hasattr(scope, "Reading")) << "a result";
    EXPECT_TRUE(py::hasattr(scope, "Offset")) << "a parameter";
    EXPECT_FALSE(py::hasattr(scope, "Meter")) << "no local class of the served type";
}

TEST(ScopeGuard, RunsOnlyWhenTheScopeIsLeftByAnException)
{
    // The scope ends normally here, so the guard must not call its function.
    int runs = 0;
    { OnScopeFailure guard([&] { ++runs; }); }
    EXPECT_EQ(runs, 0);
    try {
        OnScopeFailure guard([&] { ++runs; });
        throw std::runtime_error("x");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(runs, 1);
    // A guard made while an exception is already in flight (in a destructor) stays quiet on a normal exit.
    struct Unwinder {
        int& runs;
        // The guard is made and destroyed while "y" unwinds the stack, yet its own scope ends
        // normally. A guard that merely asked whether some exception is in flight would run here;
        // it has to tell an exception of its own scope from an older one.
        ~Unwinder() { OnScopeFailure guard([&] { ++runs; }); }
    };
    try {
        Unwinder u{runs};
        throw std::runtime_error("y");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(runs, 1);
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Lives until RUN_ALL_TESTS has returned, and this thread holds the interpreter lock from here
    // on. A test that needs another thread to run Python code must therefore release the lock
    // itself.
    py::scoped_interpreter interpreter;
    return RUN_ALL_TESTS();
}

TEST(RemoteRules, LookupByTypeNameFirstRuleStaysAndEmptyNamesAreRefused)
{
    namespace Remote = kestrum::python::Remote;
    py::module_ module = py::module_::create_extension_module("remote_rules", nullptr, freshDefinition());
    // Runs the rule for one element and gives the text of the runtime_error it throws; an empty
    // text stands for success. The rules filed below ignore the channel, so a default-made handle
    // will do.
    const auto errorOf = [&](const ElementDescription& element) {
        return testsupport::errorText<std::runtime_error>([&] { Remote::executeBindingRule(module, {}, element, 1); }, "");
    };
    // Asked before a rule is filed: the lookup goes by the element's type name, and the error
    // repeats that name.
    EXPECT_EQ(errorOf({{1, 0}, "probe::Ruled", "x", ElementStatus::Added}),
              "No remote binding rule has been provided for element type: probe::Ruled");

    std::vector<std::string> ran;
    Remote::fileRule("probe::Ruled", [&](py::module_&, const remote::ChannelHandle&, ElementDescription element, std::shared_ptr<remote::Origin>) {
        ran.push_back("first " + element.name);
    });
    // A second rule for a name is ignored without an error, unlike a duplicate key in the Binder,
    // which throws.
    Remote::fileRule("probe::Ruled", [&](py::module_&, const remote::ChannelHandle&, ElementDescription element, std::shared_ptr<remote::Origin>) {
        ran.push_back("second " + element.name);
    });
    // A rule for the type exists by now, so this refusal is due to the element's own name. It
    // comes before the rule is called: ran holds no entry for it.
    EXPECT_EQ(errorOf({{1, 0}, "probe::Ruled", "", ElementStatus::Added}), "Trying to bind element with empty name!");
    // A status of Unchanged does not keep the rule from running.
    EXPECT_EQ(errorOf({{1, 3}, "probe::Ruled", "x", ElementStatus::Unchanged}), "");
    EXPECT_EQ(ran, std::vector<std::string>{"first x"});

    try {
        Remote::addType<probe::Unnamed>(module);
        // ADD_FAILURE goes on where FAIL would return, so the check of the rule table at the end
        // is still made.
        ADD_FAILURE() << "empty registered name accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Type = " + std::string(typeName<probe::Unnamed>()) + " registered with empty name!");
    }
    // The refusal has to come before the rule is stored; otherwise a rule would remain under the
    // empty name.
    EXPECT_EQ(Remote::rules().count(""), 0u);
}

TEST(Signatures, TheSpellingsOfPybind11ThreeAreWrittenAsPybind11TwoWritesThem)
{
    // Each pair holds a signature and the text expected for it. SupportsInt or SupportsIndex
    // becomes int, and SupportsFloat or SupportsIndex becomes float. A union with None becomes
    // Optional around the rest, so "m.A | m.B | None" turns into Optional[Union[m.A, m.B]]. The
    // comma inside std::pair<int, float> must not be taken for the end of a parameter, and the
    // default value stays.
    const std::pair<const char*, const char*> cases[] = {
        {"(arg0: typing.SupportsInt | typing.SupportsIndex) -> None", "(arg0: int) -> None"},
        {"f(self: m.X, arg0: typing.SupportsFloat | typing.SupportsIndex, arg1: typing.SupportsInt | typing.SupportsIndex "
         "| None) -> list[m.A | m.B]",
         "f(self: m.X, arg0: float, arg1: Optional[int]) -> list[Union[m.A, m.B]]"},
        {"g(arg0: collections.abc.Sequence[m.A | m.B | None]) -> None", "g(arg0: list[Optional[Union[m.A, m.B]]]) -> None"},
        {"h(arg0: collections.abc.Mapping[str, typing.SupportsInt | typing.SupportsIndex]) -> dict[str, int]",
         "h(arg0: dict[str, int]) -> dict[str, int]"},
        {"a(self: m.X) -> typing.Annotated[list[int], \"FixedSize(3)\"]", "a(self: m.X) -> Annotated[list[int], FixedSize(3)]"},
        {"name(self: object, /) -> str", "name(self: object) -> str"},
        {"__iter__(self: object) -> collections.abc.Iterator", "__iter__(self: object) -> Iterator"},
        // A C++ type the binding library names as the compiler does, and a default value.
        {"b(arg0: std::pair<int, float>, arg1: typing.SupportsInt | typing.SupportsIndex = 5) -> kestrum::BoxedPtr",
         "b(arg0: std::pair<int, float>, arg1: int = 5) -> kestrum::BoxedPtr"},
        // pybind11 2's own spellings, and overloads' first line, stay as they are.
        {"c(arg0: list[Union[m.A, m.B]]) -> Optional[int]", "c(arg0: list[Union[m.A, m.B]]) -> Optional[int]"},
        {"d(*args, **kwargs)", "d(*args, **kwargs)"},
        {"e() -> None", "e() -> None"},
    };
    for (const auto& [written, before] : cases) EXPECT_EQ(python::detail::signatureAsBefore(written), before) << written;
}

namespace probe {
// An optional member makes the property's setter take an Optional, which covers the signature of a
// function that is reached through a property.
struct Spelled {
    std::optional<int> limit;
};
} // namespace probe

TEST(Signatures, AFunctionAMethodAndAPropertyShowAndRefuseWithPybind11TwosSpellings)
{
    py::module_ module = py::module_::create_extension_module("spelled", nullptr, freshDefinition());
    // The four parameters bring out the spellings that differ: int, float, Optional, and a list of
    // a Union. The body is empty because the text alone matters.
    module.def("f", [](int, double, std::optional<int>, const std::vector<std::variant<int, std::string>>&) {});
    py::class_<probe::Spelled>(module, "Spelled")
        .def(py::init<>())
        .def("scale", [](probe::Spelled&, float by) { return std::vector<double>{by}; })
        .def_readwrite("limit", &probe::Spelled::limit);
    // Called once the module holds its function and its class, since it works on what it finds in
    // the module.
    python::detail::keepSignatureSpellings(module);

    // Shared by the docstring, which puts the function's name before it, and the TypeError, which
    // puts the overload's number before it.
    const std::string signature = "(arg0: int, arg1: float, arg2: Optional[int], arg3: list[Union[int, str]]) -> None";
    EXPECT_EQ(module.attr("f").attr("__doc__").cast<std::string>(), "f" + signature + "\n");
    try {
        // The text "x" is the one argument that does not fit; the other three match their
        // parameters, so the refusal comes from the first.
        module.attr("f")("x", 1.0, 1, py::list());
        FAIL() << "called with a text for an int";
    } catch (const py::error_already_set& e) {
        EXPECT_TRUE(e.matches(PyExc_TypeError));
        EXPECT_NE(std::string(e.what()).find("1. " + signature), std::string::npos) << e.what();
    }
    py::object spelled = module.attr("Spelled");
    EXPECT_EQ(spelled.attr("scale").attr("__doc__").cast<std::string>(),
              "scale(self: spelled.Spelled, arg0: float) -> list[float]\n");
    // The setter is a function without a name of its own, so its line begins with the parenthesis.
    EXPECT_EQ(spelled.attr("limit").attr("fset").attr("__doc__").cast<std::string>(),
              "(self: spelled.Spelled, arg0: Optional[int]) -> None\n");
}

namespace probe {
enum class Shade { dark, light };
// Shares the name dark and the number 0 with Shade, so a comparison that looked at numbers alone
// would call the two equal.
enum class Other { dark };
} // namespace probe

TEST(Signatures, AScopedEnumerationsComparisonsAnswerAndShowAsPybind11TwosDo)
{
    py::module_ module = py::module_::create_extension_module("shades", nullptr, freshDefinition());
    py::enum_<probe::Shade> shade(module, "Shade");
    shade.value("dark", probe::Shade::dark).value("light", probe::Shade::light);
    py::enum_<probe::Other>(module, "Other").value("dark", probe::Other::dark);
    // Sets the comparisons first, so that the spelling pass on the next line finds them in place.
    python::Local::detail::compareEnumerationsAsBefore(shade);
    python::detail::keepSignatureSpellings(module);
    EXPECT_EQ(shade.attr("__eq__").attr("__doc__").cast<std::string>(), "__eq__(self: object, other: object) -> bool\n");
    EXPECT_EQ(shade.attr("__ne__").attr("__doc__").cast<std::string>(), "__ne__(self: object, other: object) -> bool\n");
    const py::object dark = shade.attr("dark"), light = shade.attr("light");
    EXPECT_TRUE(dark.equal(shade.attr("dark")));
    EXPECT_FALSE(dark.equal(light));
    // shade(0) makes a new Python object for the number of dark, so equality goes by value and not
    // by identity.
    EXPECT_FALSE(dark.not_equal(shade(0)));
    // Another enumeration's value of the same number, the number itself and None are other things.
    const py::object others[] = {module.attr("Other").attr("dark"), py::int_(0), py::none()};
    for (const py::object& other : others) {
        EXPECT_FALSE(dark.equal(other)) << py::repr(other).cast<std::string>();
        EXPECT_TRUE(dark.not_equal(other)) << py::repr(other).cast<std::string>();
    }
    // pybind11 sets __hash__ to None on a class that is given an __eq__ without a hash of its own,
    // which would make the values useless as dictionary keys. Replacing the comparisons must not
    // bring that about.
    EXPECT_EQ(py::hash(dark), 0); // still hashable, by its number
}

TEST(ArrayCaster, AnArrayTakesWhatPybind11sOwnCasterTakesAndComesBackAsAList)
{
    py::module_ module = py::module_::create_extension_module("arrays", nullptr, freshDefinition());
    // The vector functions are the yardstick: they use pybind11's own conversion, and the array
    // functions beside them are held against it.
    module.def("vector", [](const std::vector<int>& values) { return values; });
    module.def("array", [](const std::array<int, 3>& values) { return values; });
    // noconvert turns implicit conversion off, which shows how integers given for floats are
    // treated in that mode.
    module.def("strict_vector", [](const std::vector<double>& values) { return values; }, py::arg("values").noconvert());
    module.def("strict", [](const std::array<double, 2>& values) { return values; }, py::arg("values").noconvert());
    // An array inside an array, with elements from 0 to 255, so that a failure of an inner length
    // or an inner value has to refuse the whole argument.
    module.def("nested", [](std::array<std::array<std::uint8_t, 2>, 2> values) { return values; });
    python::detail::keepSignatureSpellings(module);
    EXPECT_EQ(module.attr("array").attr("__doc__").cast<std::string>(),
              "array(arg0: Annotated[list[int], FixedSize(3)]) -> Annotated[list[int], FixedSize(3)]\n");

    // Serves the script as its globals: it finds the functions under m, and the lists it assigns
    // are read back from here.
    py::dict scope;
    scope["m"] = module;
    // For each input the script calls the vector and the array function. The array should give the
    // vector's result if that has the array's length, and a TypeError otherwise: [1, 2] passes as
    // a vector but not as an array of three. Mismatches go to differing; inputs the array took go
    // to taken, in the order of made.
    py::exec(R"(
def outcome(function, value):
    try:
        return repr(function(value))
    except TypeError:
        return "TypeError"

def generated():
    yield from (1, 2, 3)

# Each made anew for every call: a generator is used up by the first.
made = {"list": lambda: [1, 2, 3], "tuple": lambda: (1, 2, 3), "generator": generated, "set": lambda: {1, 2, 3},
        "frozenset": lambda: frozenset({1, 2, 3}), "range": lambda: range(3), "keys": lambda: {1: 0, 2: 0, 3: 0}.keys(),
        "values": lambda: {1: 4, 2: 5, 3: 6}.values(), "items": lambda: {1: 2, 3: 4, 5: 6}.items(),
        "map": lambda: map(int, "123"), "zip": lambda: zip([1, 2, 3]), "bytearray": lambda: bytearray(b"abc"),
        "str": lambda: "abc", "bytes": lambda: b"abc", "dict": lambda: {1: 2, 3: 4, 5: 6},
        "iterator": lambda: iter([1, 2, 3]), "None": lambda: None, "int": lambda: 3, "with None": lambda: [1, None, 3],
        "with a fraction": lambda: [1, 2.5, 3], "too large": lambda: [1, 2, 2**40], "two": lambda: [1, 2],
        "four": lambda: [1, 2, 3, 4], "empty": lambda: [], "two floats": lambda: [1.0, 2.0],
        "generated floats": lambda: (x / 2 for x in (1, 2)), "int and float": lambda: [1, 2.0]}
differing = []
taken = []
for vector, array, length in ((m.vector, m.array, 3), (m.strict_vector, m.strict, 2)):
    for name, make in made.items():
        as_vector, as_array = outcome(vector, make()), outcome(array, make())
        fits = as_vector != "TypeError" and len(eval(as_vector)) == length
        if as_array != (as_vector if fits else "TypeError"):
            differing.append((array.__name__, name, as_vector, as_array))
        if as_array != "TypeError":
            taken.append(array.__name__ + " " + name)

nested = [outcome(m.nested, value) for value in ([[1, 2], [3, 4]], ((1, 2), [3, 4]), [[1, 2], [3]], [[1, 2], [3, 300]])]
)",
             scope);
    const std::string taken = py::str(", ").attr("join")(scope["taken"]).cast<std::string>();
#if PYBIND11_VERSION_MAJOR >= 3
    // pybind11 3 takes for an array what it takes for a vector, of the array's length.
    EXPECT_EQ(py::repr(scope["differing"]).cast<std::string>(), "[]");
    // Without conversion, 3.1 takes integers for floats as it does for a vector; 3.0 takes floats alone.
    const std::string strict = PYBIND11_VERSION_MINOR >= 1 ? "strict two, strict two floats, strict int and float"
                                                           : "strict two floats";
    // Among those absent, items and zip yield tuples, 2.5 has a fraction, 2**40 does not fit a
    // 32-bit int, and two, four and empty have the wrong length.
    EXPECT_EQ(taken, "array list, array tuple, array generator, array set, array frozenset, array range, array keys, "
                     "array values, array map, array bytearray, " + strict);
#else
    // pybind11 2 takes sequences of the array's length, bytes too, and nothing else.
    EXPECT_EQ(taken, "array list, array tuple, array range, array bytearray, array bytes, strict two floats");
#endif
    // Lists and tuples may be mixed. The third value fails because its inner list [3] is too
    // short, the fourth because 300 does not fit into eight bits.
    EXPECT_EQ(py::repr(scope["nested"]).cast<std::string>(), "['[[1, 2], [3, 4]]', '[[1, 2], [3, 4]]', 'TypeError', 'TypeError']");
}

TEST(ArrayCaster, ASequenceWhoseLengthShrinksWhileItIsReadIsRefusedNotReadPastItsEnd)
{
    // The array's length can be checked once and the items read afterwards, with Python code
    // running in between. The Shrinking class uses that gap: it reports its full length at the
    // first question and one less from then on.
    py::module_ module = py::module_::create_extension_module("shrinking", nullptr, freshDefinition());
    module.def("numbers", [](const std::array<int, 3>& values) { return values; });
    module.def("texts", [](const std::array<std::string, 2>& values) { return values; });
    py::dict scope;
    scope["m"] = module;
    py::exec(R"(
class Shrinking:
    """Its length drops by one once it has been asked for."""
    def __init__(self, items):
        self.items, self.asked = items, 0
    def __len__(self):
        self.asked += 1
        return len(self.items) - (self.asked > 1)
    def __getitem__(self, index):
        if index >= len(self):
            raise IndexError(index)
        return self.items[index]

def outcome(function, value):
    try:
        return repr(function(value))
    except Exception as error:
        return type(error).__name__

outcomes = [outcome(m.numbers, Shrinking([10, 20, 30])), outcome(m.texts, Shrinking(["a", "b"])),
            outcome(m.texts, Shrinking(["a", "b", "c"]))]
)",
             scope);
    // The three numbers pass the length check, then index 2 meets a length of 2 and raises. The
    // two texts fail the same way at index 1. Three texts for an array of two fail at the length
    // check itself, hence the TypeError. The IndexError reaches the caller as it is.
    EXPECT_EQ(py::repr(scope["outcomes"]).cast<std::string>(), "['IndexError', 'IndexError', 'TypeError']");
}

namespace {
// What no interpreter takes: where the buffer over sys.stdout falls back to.
std::stringbuf& fallbackForTests()
{
    // Its text adds up over the tests, so a line that fell back in one of them would show in the
    // checks of the later ones too.
    static std::stringbuf buffer;
    return buffer;
}

std::ostream& routed()
{
    // Made once, on first use, and shared by all threads, while each test puts another object at
    // sys.stdout. The buffer must therefore look sys.stdout up again as it writes and cannot keep
    // the object it met first.
    static std::ostream out(&python::pythonStandardOutput(&fallbackForTests()));
    return out;
}
} // namespace

TEST(StandardOutput, LinesOfEveryThreadReachSysStdoutInTheirOrder)
{
    CapturedStdout out;
    routed() << "first: " << 1 << '\n' << std::flush; // this thread holds the interpreter lock
    std::thread other([] { routed() << "from a thread of its own\n" << std::flush; });
    {
        // Lets the other thread take the lock and write while this one joins it, so its line is in
        // place before the last one is printed.
        const py::gil_scoped_release released;
        other.join();
    }
    routed() << "last, not ended" << std::flush; // a line's rest goes out at the flush
    EXPECT_EQ(out.text(), "first: 1\nfrom a thread of its own\nlast, not ended");
    EXPECT_EQ(fallbackForTests().str(), "");
}

TEST(StandardOutput, AThreadJoinedWhileItsLineWaitsForTheLockEndsAndItsLineFollows)
{
    CapturedStdout out;
    // This thread holds the interpreter lock while it waits for the other to end, as a node
    // destroyed from Python waits for a call of its that prints: the other does not wait for good.
    std::thread other([] { routed() << "printed while the lock was held\n" << std::flush; });
    other.join();
    // Nothing can have been written yet, because this thread has not let go of the lock since the
    // line was printed. The other thread gave up waiting and left its line behind.
    EXPECT_EQ(out.text(), "");
    // The line is written once the lock is let go.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (out.text().empty() && std::chrono::steady_clock::now() < deadline) {
        // The lock is free during the sleep alone; it is taken back before the loop condition
        // calls into Python again. If the line never comes, the deadline ends the loop and the
        // comparison below reports it.
        const py::gil_scoped_release released;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(out.text(), "printed while the lock was held\n");
    EXPECT_EQ(fallbackForTests().str(), "");
}

TEST(StandardOutput, AThreadThatPrintsManyLinesWhileTheLockIsHeldWaitsOnceNotForEachLine)
{
    CapturedStdout out;
    // A node destroyed from Python while its call prints a board's lines one after the other
    // (six as a board opens): the writer cannot write any of them while this
    // thread holds the lock, and waiting again for each would hold the node's destruction for
    // seconds, past its clients' heartbeat.
    constexpr int lines = 6;
    // Written by the other thread and read after join, which orders the two accesses.
    std::chrono::steady_clock::duration took{};
    std::thread other([&took] {
        const auto start = std::chrono::steady_clock::now();
        for (int line = 0; line < lines; ++line) util::printWhole(routed(), "line ", line, '\n');
        took = std::chrono::steady_clock::now() - start;
    });
    other.join();
    // One wait plus some slack fits below this bound, whereas a wait for each of the six lines
    // would take twice as long as it allows.
    EXPECT_LT(took, 3 * python::handOverWait) << "waited for each line";
    std::string expected;
    for (int line = 0; line < lines; ++line) expected += "line " + std::to_string(line) + "\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits for the whole text, since the lines may arrive over several turns of the loop and the
    // first one alone proves nothing.
    while (out.text() != expected && std::chrono::steady_clock::now() < deadline) {
        const py::gil_scoped_release released;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(out.text(), expected); // all of them, in their order, once the lock is let go
    EXPECT_EQ(fallbackForTests().str(), "");
}

TEST(StandardOutput, WhatWaitsForTheWriterIsBoundedAndTheLinesLeftOutAreCountedWhereTheyWere)
{
    CapturedStdout out;
    // sys.stdout takes nothing meanwhile (this thread holds the lock, as a pipe that nobody reads
    // holds the writer inside its write): twice the bound's lines are printed.
    constexpr std::size_t lineBytes = 100;
    const std::size_t lines = 2 * python::heldOutputBytes / lineBytes;
    const auto line = [](std::size_t number) {
        std::string text = "line " + std::to_string(number);
        return text + std::string(lineBytes - 1 - text.size(), '.') + '\n';
    };
    std::chrono::steady_clock::duration took{};
    std::thread other([&] {
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t number = 0; number < lines; ++number) util::writeWhole(routed(), line(number));
        took = std::chrono::steady_clock::now() - start;
    });
    other.join();
    // Lines that find the store full must be dropped without a wait of their own, or the printing
    // thread would be held up for longer the more it prints.
    EXPECT_LT(took, 3 * python::handOverWait);
    // The earliest lines are the ones kept, and they are kept whole. A bound of 1000 bytes, for
    // example, would keep 10 of 20 lines and count the other 10.
    const std::size_t kept = python::heldOutputBytes / lineBytes;
    std::string expected;
    for (std::size_t number = 0; number < kept; ++number) expected += line(number);
    expected += "[" + std::to_string(lines - kept) +
                " lines of output left out here: standard output did not take the lines in time]\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Compares lengths, not texts: wrong output that is long enough ends the wait at once and
    // shows in the comparison below, with no need to sit out the deadline.
    while (out.text().size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
        const py::gil_scoped_release released;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(out.text(), expected);
    // Once the writer took what it held, lines are taken again.
    util::writeWhole(routed(), "after\n");
    // Checked without releasing the lock: this thread holds it, so its own line has arrived by the
    // time the call returns.
    EXPECT_EQ(out.text(), expected + "after\n");
    EXPECT_EQ(fallbackForTests().str(), "");
}

TEST(StandardOutput, FromTheExitOnLinesGoToTheProcesssOwnOutput)
{
    CapturedStdout out;
    routed() << "before the exit\n" << std::flush;
    // Works on the whole process and is not undone, so a test that expects its lines at sys.stdout
    // has to run before this one.
    python::endPythonStandardOutput();
    routed() << "at the exit\n" << std::flush;
    std::thread other([] { routed() << "and from another thread\n" << std::flush; });
    other.join(); // with the lock held: nothing waits for it any more
    EXPECT_EQ(out.text(), "before the exit\n");
    // The exact text also shows that the line printed before the end was not written a second time
    // to the fallback.
    EXPECT_EQ(fallbackForTests().str(), "at the exit\nand from another thread\n");
}

namespace heldFork {
// A thread that takes the interpreter lock with no thread state of Python's is given one. Making
// it takes the interpreter's lock on its list of thread states; Python before 3.12 takes that lock
// again in a child of os.fork before it resets it, so a child forked meanwhile hangs for good. A
// fork waits for such a thread instead: here the thread is held inside the allocation of its state
// until the fork has found it there. Python 3.13 holds that lock across the fork: there the fork
// must not wait for the thread (it would wait for good).
std::atomic<bool> holding{false};
// Lets the held thread go on. Either the fork sets it through the hook, when it finds itself
// waiting, or the test does after the fork.
std::atomic<bool> go{false};
// Set by the hook alone, so it tells a fork that waited from one that went ahead.
std::atomic<bool> forkWaited{false};
// Per thread, because the allocator is replaced for the whole process: the forking thread and
// others must still be able to allocate while one is held.
thread_local bool holdNextAllocation = false;
// The allocator in force before the test. The replacements forward to it, so it must be filled
// before they are installed.
PyMemAllocatorEx previous{};

// The flag is cleared first, so just one allocation is held. The thread then announces itself and
// waits for go; if go is already set, the wait returns at once and no wake-up can be missed.
void holdHere()
{
    if (!holdNextAllocation) return;
    holdNextAllocation = false;
    holding.store(true);
    holding.notify_all();
    go.wait(false);
}
void* heldMalloc(void*, std::size_t size)
{
    holdHere();
    return previous.malloc(previous.ctx, size);
}
// Held like malloc, so the test does not depend on which of the two the interpreter uses for a
// thread state.
void* heldCalloc(void*, std::size_t count, std::size_t size)
{
    holdHere();
    return previous.calloc(previous.ctx, count, size);
}
// Realloc and free do not hold. As all four functions hand out and take back blocks of the
// previous allocator, a block obtained before the swap may be freed after it and the other way
// round.
void* passedRealloc(void*, void* pointer, std::size_t size) { return previous.realloc(previous.ctx, pointer, size); }
void passedFree(void*, void* pointer) { previous.free(previous.ctx, pointer); }
} // namespace heldFork

TEST(InterpreterHeld, AForkWaitsForAThreadThatMakesItsThreadStateAndTheChildEnds)
{
    using namespace heldFork;
    PyMemAllocatorEx held{nullptr, heldMalloc, heldCalloc, passedRealloc, passedFree};
    PyMem_GetAllocator(PYMEM_DOMAIN_RAW, &previous);
    // The raw domain may be used without the interpreter lock, and a thread that has no thread
    // state yet must allocate its state there.
    PyMem_SetAllocator(PYMEM_DOMAIN_RAW, &held);
    // Called when a fork starts to wait for other threads. It notes the wait and frees the held
    // thread, without which the fork would wait for good. It captures nothing and works on the
    // atomics at namespace scope.
    process::detail::forkAwaitsOthers.store([] {
        forkWaited.store(true);
        go.store(true);
        go.notify_all();
    });
    std::thread taker([] {
        // Set right before the lock is asked for, so that the allocation held is the one made on
        // the way to it.
        holdNextAllocation = true;
        const python::InterpreterHeld lock;
    });
    // Returns once the thread is inside its allocation; a fork made earlier would miss the moment
    // under test. Waiting with the interpreter lock held is no obstacle, because the thread does
    // not have that lock yet.
    holding.wait(false);
    // Goes through Python's os.fork and not the system call, so that the interpreter's own steps
    // before and after a fork take part.
    const pid_t child = py::module_::import("os").attr("fork")().cast<pid_t>();
    // Getting here shows that os.fork returned in the child. _exit leaves at once, without exit
    // handlers or destructors, so the child does not run the remaining tests.
    if (child == 0) ::_exit(0);
    process::detail::forkAwaitsOthers.store(nullptr);
    go.store(true); // where the fork did not wait
    go.notify_all();
    int status = 0;
    {
        // The thread still needs the interpreter lock after its state is made; joining it with the
        // lock held would never end.
        const py::gil_scoped_release released;
        taker.join();
        // The child's end, as an event; one that has not ended within 20 s hangs.
        const int ended = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
        ASSERT_GE(ended, 0) << std::strerror(errno);
        // The descriptor becomes readable when the child ends, which gives a wait with a time
        // limit; waitpid offers none.
        pollfd wait{ended, POLLIN, 0};
        int ready = 0;
        do ready = ::poll(&wait, 1, 20000);
        while (ready < 0 && errno == EINTR);
        ::close(ended);
        // A result of 0 means the time ran out. The child is killed so that the waitpid below,
        // which waits without limit, can return.
        if (ready == 0) ::kill(child, SIGKILL);
        EXPECT_NE(ready, 0) << "the child hangs";
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // Put back after the thread has been joined, so that no thread is still inside the replaced
    // functions.
    PyMem_SetAllocator(PYMEM_DOMAIN_RAW, &previous);
#if PY_VERSION_HEX < 0x030C0000
    // Required before Python 3.12 alone; for later versions the test asks no more than that the
    // child ends.
    EXPECT_TRUE(forkWaited.load()) << "the fork was made while a thread was making its thread state";
#endif
    // A child killed after the time limit ended by a signal, so it fails here as well.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
