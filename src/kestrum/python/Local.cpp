#include "kestrum/python/Local.hpp"

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>

namespace py = pybind11;

namespace kestrum::python {

bool checkSignals()
{
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    return false;
}

namespace Local {
namespace {
std::unordered_map<std::type_index, TypeBinder>& typeBinders()
{
    static std::unordered_map<std::type_index, TypeBinder> binders;
    return binders;
}
} // namespace

bool fileTypeBinder(const std::type_info& type, TypeBinder binder)
{
    return typeBinders().try_emplace(std::type_index(type), binder).second;
}

void bindFiled(py::module_& module, const std::type_info& type, const std::string& name, const std::string& neededBy)
{
    if (py::detail::get_type_info(type) != nullptr) return;
    const auto it = typeBinders().find(std::type_index(type));
    if (it == typeBinders().end())
        throw std::runtime_error("No Python class can be made for " + name + ", which " + neededBy +
                                 " needs: bind it in a type list");
    it->second(module);
}
} // namespace Local

} // namespace kestrum::python

namespace kestrum::python::detail {

namespace {
// A text the binding library owns (allocated with strdup, freed with free), replaced.
template <class Char>
void respellOwned(Char*& owned, const AliasSpellings& spellings)
{
    if (owned == nullptr) return;
    std::string text = owned;
    for (const auto& [from, to] : spellings) replaceWholeNames(text, from, to);
    char* copy = strdup(text.c_str());
    if (copy == nullptr) throw std::bad_alloc();
    std::free(const_cast<char*>(owned));
    owned = copy;
}
} // namespace

void respellSignature(py::handle function, const AliasSpellings& spellings)
{
    py::handle bound = py::detail::get_function(function);
    if (!bound || !PyCFunction_Check(bound.ptr())) return;
    auto* object = reinterpret_cast<PyCFunctionObject*>(bound.ptr());
    respellOwned(object->m_ml->ml_doc, spellings);
    py::handle self = PyCFunction_GET_SELF(bound.ptr());
    if (!self || !py::isinstance<py::capsule>(self)) return;
    const auto capsule = py::reinterpret_borrow<py::capsule>(self);
    if (!py::detail::is_function_record_capsule(capsule)) return;
    for (auto* record = capsule.get_pointer<py::detail::function_record>(); record != nullptr; record = record->next)
        respellOwned(record->signature, spellings);
}

void throwCastError(py::handle value, const std::string& expectedType, const std::string& bounds)
{
    const std::string valueType = py::str(py::type::handle_of(value));
    throw py::type_error(valueType + " could not be casted to expected type (" + expectedType + ")" + bounds);
}

void addProperty(py::handle cls, const std::string& name, py::cpp_function getter, py::cpp_function setter,
                 const char* doc)
{
    // The type pybind11's own properties have.
    py::object property = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyProperty_Type));
    py::setattr(cls, name.c_str(), property(std::move(getter), std::move(setter), py::none(), doc));
}

void addMethod(py::handle cls, const char* name, SelfFunction function)
{
    py::setattr(cls, name,
                py::cpp_function([function](py::handle self) { return function(self); }, py::name(name),
                                 py::is_method(cls), py::sibling(py::getattr(cls, name, py::none()))));
}

void addMethod(py::handle cls, const char* name, SelfTextFunction function)
{
    py::setattr(cls, name,
                py::cpp_function([function](py::handle self, const std::string& text) { function(self, text); },
                                 py::name(name), py::is_method(cls), py::sibling(py::getattr(cls, name, py::none()))));
}

void printDictionaryFailure(const char* memberName, const std::string& typeText)
{
    py::print("Failed reading dictionary member '", memberName, "'", "Value could not be casted to the expected type",
              "(", typeText, ")", " nor to a sub-dictionary.");
}

void throwEmptyRegisteredName(std::string_view typeText)
{
    throw std::invalid_argument("The type T = " + std::string(typeText) + " is registered with an empty name!" +
                                " Ensure that the correct kestrum bindings are included in the module source." +
                                " Verify the class registration and recompile the module!");
}

} // namespace kestrum::python::detail

#define KESTRUM_DETAIL_DEFINE_LOCAL_FIELDS(...) KESTRUM_DETAIL_LOCAL_FIELDS(, __VA_ARGS__)
KESTRUM_PYTHON_VALUE_TYPES(KESTRUM_DETAIL_DEFINE_LOCAL_FIELDS)

namespace kestrum::python::detail {
namespace {
// What the classes had before: the collector's own allocation and attribute store,
// and the deallocation of pybind11's instances (a Python subclass has another).
allocfunc plainAlloc = nullptr;
setattrofunc plainSetAttribute = nullptr;
destructor boundDealloc = nullptr;

bool tracked(PyObject* self)
{
#if PY_VERSION_HEX >= 0x03090000
    return PyObject_GC_IsTracked(self) != 0;
#else
    return _PyObject_GC_IS_TRACKED(self);
#endif
}

// Tracked from the moment the object holds a dictionary.
void trackWithDictionary(PyObject* self)
{
    if (tracked(self)) return;
    PyObject** dictionary = _PyObject_GetDictPtr(self);
    if (dictionary != nullptr && *dictionary != nullptr) PyObject_GC_Track(self);
}

PyObject* allocateUntracked(PyTypeObject* type, Py_ssize_t items)
{
    PyObject* self = plainAlloc(type, items);
    // Instances of Python subclasses may hold references in slots: tracked as usual.
    if (self != nullptr && type->tp_dealloc == boundDealloc) PyObject_GC_UnTrack(self);
    return self;
}

int setAttributeTracking(PyObject* self, PyObject* name, PyObject* value)
{
    const int result = plainSetAttribute(self, name, value);
    trackWithDictionary(self);
    return result;
}

// The dictionary handed out may be filled by the caller: tracked from then on.
PyObject* getDictionaryTracking(PyObject* self, void* context)
{
    PyObject* dictionary = PyObject_GenericGetDict(self, context);
    if (dictionary != nullptr && !tracked(self)) PyObject_GC_Track(self);
    return dictionary;
}

int setDictionaryTracking(PyObject* self, PyObject* value, void* context)
{
    const int result = PyObject_GenericSetDict(self, value, context);
    trackWithDictionary(self);
    return result;
}

PyGetSetDef dictionaryAccess{"__dict__", getDictionaryTracking, setDictionaryTracking, nullptr, nullptr};
} // namespace

void trackOnlyWithAttributes(pybind11::handle cls)
{
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    if (type->tp_alloc != allocateUntracked) {
        if (plainAlloc == nullptr) plainAlloc = type->tp_alloc;
        if (type->tp_alloc != plainAlloc) return; // allocated some other way: left alone
        type->tp_alloc = allocateUntracked;
    }
    if (type->tp_setattro != setAttributeTracking) {
        if (plainSetAttribute == nullptr) plainSetAttribute = type->tp_setattro;
        if (type->tp_setattro == plainSetAttribute) type->tp_setattro = setAttributeTracking;
    }
    if (boundDealloc == nullptr) boundDealloc = type->tp_dealloc;
    auto descriptor = pybind11::reinterpret_steal<pybind11::object>(PyDescr_NewGetSet(type, &dictionaryAccess));
    if (!descriptor || PyDict_SetItemString(type->tp_dict, "__dict__", descriptor.ptr()) != 0)
        throw pybind11::error_already_set();
    PyType_Modified(type);
}
} // namespace kestrum::python::detail
