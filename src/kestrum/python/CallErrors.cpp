/*
 * Makes two Python exception classes and has pybind11 raise them for the C++ failures
 * ConnectionLost and CallTimedOut. defineCallErrors creates both through defineError, keeps them
 * in the file's two pointers and only then registers the translator, which reads those pointers
 * when such a failure reaches Python. Other exceptions pass through it unchanged.
 */
#include "kestrum/python/CallErrors.hpp"

#include <exception>
#include <string>

#include "kestrum/remote/RPCFuture.hpp"

namespace py = pybind11;

namespace kestrum::python {

namespace {
// Owned for the life of the process: never let go of after the interpreter has ended.
PyObject* connectionLostType = nullptr;
PyObject* callTimeoutType = nullptr;

PyObject* defineError(py::module_& module, const char* name, PyObject* builtIn, const char* doc)
{
    // PyErr_NewExceptionWithDoc needs a dotted name and takes the part before the last dot as
    // __module__: in a module pkg, pkg.CallTimeoutError.
    const std::string fullName = py::str(module.attr("__name__")).cast<std::string>() + "." + name;
    // A RuntimeError first: what is raised is the same RuntimeError as ever, now also of its kind.
    py::tuple bases = py::make_tuple(py::handle(PyExc_RuntimeError), py::handle(builtIn));
    PyObject* type = PyErr_NewExceptionWithDoc(fullName.c_str(), doc, bases.ptr(), nullptr);
    if (!type) throw py::error_already_set();
    // Borrowing adds a reference for the module's attribute; the one the creation returned stays
    // with the caller's pointer, so deleting the attribute cannot free the class.
    module.attr(name) = py::reinterpret_borrow<py::object>(type);
    return type;
}
} // namespace

void defineCallErrors(py::module_& module)
{
    connectionLostType = defineError(
        module, "ConnectionLostError", PyExc_ConnectionError,
        "Raised by a remote call whose server or node went before its answer came: the connection to the "
        "server was lost, the call could not be sent, its node or the mirror it went through was closed (by "
        "another setup_local_node, or close_remote_node), or the program's end gave it up (its board stopped "
        "answering, or Ctrl-C ended the program). A RuntimeError and a ConnectionError; its text says which, and "
        "whether the call was sent.");
    callTimeoutType = defineError(
        module, "CallTimeoutError", PyExc_TimeoutError,
        "Raised by a remote call whose own deadline passed without an answer, and by open_remote_node when "
        "the store's content did not come in time. A RuntimeError and a TimeoutError. A board's own "
        "time-out, answered by the server, stays a RuntimeError.");
    py::register_exception_translator([](std::exception_ptr error) {
        try {
            // An exception of another type leaves the lambda as it came, and pybind11 hands it to
            // the translators registered before this one.
            if (error) std::rethrow_exception(error);
        } catch (const ConnectionLost& lost) {
            PyErr_SetString(connectionLostType, lost.what());
        } catch (const CallTimedOut& late) {
            PyErr_SetString(callTimeoutType, late.what());
        }
    });
}

} // namespace kestrum::python
