/*
 * Supports the making of Python classes: it finds the binder filed for a C++ type, rewrites the
 * signatures and docstrings pybind11 has made, adds properties, methods and class documentation,
 * and changes when the garbage collector tracks instances. A signature travels as text: it is
 * split outside its brackets, respelled type by type, joined again and swapped in for the text
 * that the function's record owns. The map of filed binders and the saved type slots are shared by
 * the whole process. A binder has to be filed before bindFiled asks for its type, and a scope is
 * respelled as it stands at the call, so functions added later keep their spelling. Work on Python
 * objects needs the interpreter lock.
 */
#include "kestrum/python/Local.hpp"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace kestrum::python {

// Gives Python's pending signal handlers their turn, which CPython grants on the main thread only.
// The result is false or an exception, never true. Needs the interpreter lock.
bool checkSignals()
{
    // The handler's exception (KeyboardInterrupt after Ctrl-C, say) is already set in Python;
    // error_already_set takes it along through the C++ frames.
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    return false;
}

namespace Local {
namespace {
std::unordered_map<std::type_index, TypeBinder>& typeBinders()
{
    // Made at the first call, so a static initializer of another source file can file a binder
    // whatever order the initializers run in.
    static std::unordered_map<std::type_index, TypeBinder> binders;
    return binders;
}
} // namespace

// The first binder filed for a type stays: a second one for the same type is dropped, and the
// result is then false.
bool fileTypeBinder(const std::type_info& type, TypeBinder binder)
{
    return typeBinders().try_emplace(std::type_index(type), binder).second;
}

void bindFiled(py::module_& module, const std::type_info& type, const std::string& name, const std::string& neededBy)
{
    // A type that pybind11 already knows is left as it is. This also makes repeated calls
    // harmless: the binder stays filed after it has run, and running it again would define the
    // class twice.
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

// The spellings of signatures are kept by replacing texts that the binding library owns: each
// function record's signature and its method's docstring. pybind11 2.13 to 3.1 make both with
// strdup and free them with std::free (cpp_function::initialize_generic and destruct), so their
// replacements are made with strdup too. A release outside that range may own them otherwise,
// and the import would crash: it is read before the range is widened (pyproject.toml's with it).
static_assert(PYBIND11_VERSION_HEX >= 0x020D0000 && PYBIND11_VERSION_HEX < 0x03020000,
              "pybind11 outside 2.13 to 3.1: check that function records still allocate their signature and "
              "docstring with strdup and free them with std::free before widening this range");
// The signature is a char* and the docstring a const char*, which is why respellOwned leaves the
// character type open and casts the const away before it frees.
static_assert(std::is_same_v<decltype(py::detail::function_record::signature), char*> &&
              std::is_same_v<decltype(PyMethodDef::ml_doc), const char*>);

namespace {
// A text the binding library owns (allocated with strdup, freed with free), replaced.
template <class Char>
void respellOwned(Char*& owned, const AliasSpellings& spellings)
{
    // A function without a docstring has a null here, and std::string cannot be made from one.
    if (owned == nullptr) return;
    std::string text = owned;
    // Each pair works on the text the pairs before it left, so the order of the spellings counts:
    // with a to b and then b to c, an a ends as c.
    for (const auto& [from, to] : spellings) replaceWholeNames(text, from, to);
    // The copy is made before the old text is freed: when memory runs out, the record still owns a
    // valid text.
    char* copy = strdup(text.c_str());
    if (copy == nullptr) throw std::bad_alloc();
    std::free(const_cast<char*>(owned));
    owned = copy;
}
// The binding library's record of a bound function's overloads: the function's self, held
// in a capsule before pybind11 3 and in an object of its own type since.
py::detail::function_record* functionRecord(py::handle self)
{
    // A C function may have no self at all.
    if (!self) return nullptr;
#if PYBIND11_VERSION_MAJOR >= 3
    return py::detail::function_record_ptr_from_PyObject(self.ptr());
#else
    // The self of another library's C function may be any object, its module for example.
    if (!py::isinstance<py::capsule>(self)) return nullptr;
    const auto capsule = py::reinterpret_borrow<py::capsule>(self);
    // A capsule may hold a pointer of any kind, so it has to be known as a function record's
    // before the pointer is cast.
    if (!py::detail::is_function_record_capsule(capsule)) return nullptr;
    return capsule.get_pointer<py::detail::function_record>();
#endif
}
} // namespace

// Methods are unwrapped to the C function inside them; what is no C function, one written in
// Python for instance, is left as it is.
void respellSignature(py::handle function, const AliasSpellings& spellings)
{
    py::handle bound = py::detail::get_function(function);
    if (!bound || !PyCFunction_Check(bound.ptr())) return;
    auto* object = reinterpret_cast<PyCFunctionObject*>(bound.ptr());
    respellOwned(object->m_ml->ml_doc, spellings);
    // Overloads are chained from the first record, each with a signature of its own, while the one
    // docstring covers them all.
    for (auto* record = functionRecord(PyCFunction_GET_SELF(bound.ptr())); record != nullptr; record = record->next)
        respellOwned(record->signature, spellings);
}

namespace {
// The parts of a type or parameter list between separators outside brackets and quotes.
std::vector<std::string> splitOutside(const std::string& text, const std::string& separator)
{
    // With the separator ", " the text "dict[str, int], bool" gives "dict[str, int]" and "bool":
    // the first comma stands at depth 1 and is passed over.
    std::vector<std::string> parts;
    int depth = 0;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A closing quote ends the quoted stretch and then goes through the tests below, where it
        // matches no bracket.
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        // Angle brackets count too, for C++ type names. A closing bracket at depth 0, such as the
        // one in "->", does not take the depth below zero.
        if (c == '[' || c == '(' || c == '<') ++depth;
        else if ((c == ']' || c == ')' || c == '>') && depth > 0) --depth;
        else if (depth == 0 && text.compare(i, separator.size(), separator) == 0) {
            parts.push_back(text.substr(start, i - start));
            start = i + separator.size();
            // The loop's own increment then lands on the first character after the separator.
            i = start - 1;
        }
    }
    // The last part is added even when it is empty, so the result has at least one element and
    // callers may use front() and back() unchecked.
    parts.push_back(text.substr(start));
    return parts;
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator)
{
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : separator) + parts[i];
    return text;
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again without end.
void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Turns unions written with bars into the typing names, from the outside in: "int | str" becomes
// "Union[int, str]", "int | None" becomes "Optional[int]", and "int | str | None" becomes
// "Optional[Union[int, str]]". Only a None in the last place makes an Optional.
std::string typeAsBefore(const std::string& type)
{
    auto alternatives = splitOutside(type, " | ");
    if (alternatives.size() > 1) {
        for (auto& alternative : alternatives) alternative = typeAsBefore(alternative);
        if (alternatives.back() != "None") return "Union[" + joined(alternatives, ", ") + "]";
        // At least one alternative remains, as there were two or more.
        alternatives.pop_back();
        return "Optional[" + (alternatives.size() == 1 ? alternatives.front() : "Union[" + joined(alternatives, ", ") + "]") +
               "]";
    }
    // A plain name, or a text that does not end with its bracket, has no arguments to go into.
    const auto open = type.find('[');
    if (open == std::string::npos || type.back() != ']') return type;
    std::string name = type.substr(0, open);
    // Takes what lies between the outer brackets: "list[int]" has 9 characters and its bracket at
    // 4, which leaves the 3 of "int".
    auto arguments = splitOutside(type.substr(open + 1, type.size() - open - 2), ", ");
    if (name == "typing.Annotated") {
        // typing.Annotated[list[int], "FixedSize(3)"] was Annotated[list[int], FixedSize(3)]
        name = "Annotated";
        // The first argument is the type and the others are notes. The length test keeps a lone
        // quote character from passing as a quoted text.
        for (std::size_t i = 1; i < arguments.size(); ++i) {
            auto& note = arguments[i];
            if (note.size() >= 2 && note.front() == '"' && note.back() == '"') note = note.substr(1, note.size() - 2);
        }
        arguments.front() = typeAsBefore(arguments.front());
    } else {
        // An argument list such as the "[int | None]" of a Callable comes through here as well,
        // with an empty name, and gives "[Optional[int]]".
        for (auto& argument : arguments) argument = typeAsBefore(argument);
    }
    return name + "[" + joined(arguments, ", ") + "]";
}

// Respells the type between the colon and the default value: "x: int | None = None" becomes "x:
// Optional[int] = None".
std::string parameterAsBefore(const std::string& parameter)
{
    const auto colon = parameter.find(": ");
    // A parameter without a type, such as "*args", stays as it is.
    if (colon == std::string::npos) return parameter;
    const std::string rest = parameter.substr(colon + 2);
    const auto parts = splitOutside(rest, " = ");
    std::string text = parameter.substr(0, colon + 2) + typeAsBefore(parts.front());
    // The default is cut from the whole rest, 3 being the length of " = ", so a default that
    // contains " = " itself is kept complete.
    if (parts.size() > 1) text += " = " + rest.substr(parts.front().size() + 3);
    return text;
}

// These are replaced in the whole signature before any type is split. Otherwise the bar in the
// first two would be read as a union, and "typing.SupportsInt | typing.SupportsIndex" would end as
// a Union instead of int. A name listed with its bracket matches only where it has arguments.
const std::pair<const char*, const char*> renamedTypes[] = {
    {"typing.SupportsInt | typing.SupportsIndex", "int"},
    {"typing.SupportsFloat | typing.SupportsIndex", "float"},
    {"collections.abc.Sequence[", "list["},
    {"collections.abc.Mapping[", "dict["},
    {"collections.abc.Set[", "set["},
    {"collections.abc.Iterator", "Iterator"},
    {"collections.abc.Iterable", "Iterable"},
    {"collections.abc.Callable", "Callable"},
};
} // namespace

// Works on a record's signature, which may start at the parenthesis, and on a docstring's line
// with the name before it. "f(x: typing.SupportsInt | typing.SupportsIndex, /, y: str | None =
// None) -> str" becomes "f(x: int, y: Optional[str] = None) -> str": the types are renamed first,
// then the "/" marker is dropped and each parameter respelled.
std::string signatureAsBefore(const std::string& signature)
{
    std::string text = signature;
    for (const auto& [from, to] : renamedTypes) replaceAll(text, from, to);
    const auto open = text.find('(');
    if (open == std::string::npos) return text;
    // The parameters end at the parenthesis that closes the first one.
    int depth = 0;
    std::size_t close = std::string::npos;
    // Brackets are counted so that a default such as "(1, 2)" does not end the list early; the
    // loop stops as soon as the closing place is found.
    for (std::size_t i = open; i < text.size() && close == std::string::npos; ++i) {
        if (text[i] == '(' || text[i] == '[') ++depth;
        else if ((text[i] == ')' || text[i] == ']') && --depth == 0) close = i;
    }
    // Without a closing parenthesis only the renamed types are changed.
    if (close == std::string::npos) return text;
    std::vector<std::string> parameters;
    const std::string inside = text.substr(open + 1, close - open - 1);
    if (!inside.empty()) {
        for (const auto& parameter : splitOutside(inside, ", "))
            if (parameter != "/") parameters.push_back(parameterAsBefore(parameter));
    }
    std::string result = text.substr(0, open + 1) + joined(parameters, ", ") + ")";
    const std::string arrow = " -> ";
    // All that follows the arrow is taken as the return type; without an arrow the rest is kept
    // unchanged.
    if (text.compare(close + 1, arrow.size(), arrow) == 0) result += arrow + typeAsBefore(text.substr(close + 1 + arrow.size()));
    else result += text.substr(close + 1);
    return result;
}

namespace {
#if PYBIND11_VERSION_MAJOR >= 3
// A function's docstring: its signature lines (the first, or "N. name(...)" of overloads) rewritten,
// the rest (what the function's own documentation says) as it is.
void keepDocSpellings(char*& owned)
{
    if (owned == nullptr) return;
    std::string text;
    std::size_t start = 0;
    const std::string doc = owned;
    bool first = true;
    // The bound includes the size itself, so that an empty docstring, or the empty line after a
    // final newline, is still gone through once.
    while (start <= doc.size()) {
        auto end = doc.find('\n', start);
        if (end == std::string::npos) end = doc.size();
        std::string line = doc.substr(start, end - start);
        std::size_t number = 0;
        while (number < line.size() && std::isdigit(static_cast<unsigned char>(line[number]))) ++number;
        // For "12. add(x: int)" number is 2, and the 4 characters of "12. " are kept in front of
        // the rewritten signature.
        const bool overload = number > 0 && line.compare(number, 2, ". ") == 0;
        if (first || overload) line = line.substr(0, overload ? number + 2 : 0) + signatureAsBefore(line.substr(overload ? number + 2 : 0));
        first = false;
        text += line;
        // A newline is written only where the docstring had one, so a text in which nothing was
        // respelled compares equal below and keeps its memory.
        if (end < doc.size()) text += '\n';
        start = end + 1;
    }
    if (text == doc) return;
    char* copy = strdup(text.c_str());
    if (copy == nullptr) throw std::bad_alloc();
    std::free(owned);
    owned = copy;
}

void keepFunctionSpellings(py::handle function)
{
    py::handle bound = py::detail::get_function(function);
    if (!bound || !PyCFunction_Check(bound.ptr())) return;
    auto* records = functionRecord(PyCFunction_GET_SELF(bound.ptr()));
    // This comes before anything is freed: a C function made elsewhere may have a docstring that
    // is a constant and not a strdup copy.
    if (records == nullptr) return; // not one of the binding library's
    for (auto* record = records; record != nullptr; record = record->next) {
        if (record->signature == nullptr) continue;
        const std::string before = signatureAsBefore(record->signature);
        if (before == record->signature) continue;
        char* copy = strdup(before.c_str());
        if (copy == nullptr) throw std::bad_alloc();
        std::free(record->signature);
        record->signature = copy;
    }
    auto* object = reinterpret_cast<PyCFunctionObject*>(bound.ptr());
    auto* doc = const_cast<char*>(object->m_ml->ml_doc);
    // The call may free the docstring and put another in its place, so the pointer is written back
    // to the method's definition afterwards.
    keepDocSpellings(doc);
    object->m_ml->ml_doc = doc;
}

// Goes through a module or class and the scopes inside it. The list of scopes already seen ends
// the recursion where scopes refer to each other, and spares a class bound under two names a
// second pass.
void keepScopeSpellings(py::handle scope, std::vector<PyObject*>& seen)
{
    for (PyObject* done : seen)
        if (done == scope.ptr()) return;
    seen.push_back(scope.ptr());
    const bool isModule = PyModule_Check(scope.ptr()) != 0;
    // The dot belongs to the prefix: for a module named "a" it lets "a.b" through, but not "ab".
    const std::string prefix = isModule ? py::cast<std::string>(scope.attr("__name__")) + "." : std::string();
    const py::dict members(scope.attr("__dict__")); // a copy: a class's own is a mapping proxy
    for (const auto& [key, value] : members) {
        if (PyModule_Check(value.ptr())) {
            // Submodules of this module only, never another module it imported.
            if (isModule && py::cast<std::string>(value.attr("__name__")).rfind(prefix, 0) == 0)
                keepScopeSpellings(value, seen);
        } else if (PyType_Check(value.ptr())) {
            // Classes that have no pybind11 type behind them are passed over.
            if (py::detail::get_type_info(reinterpret_cast<PyTypeObject*>(value.ptr())) != nullptr)
                keepScopeSpellings(value, seen);
        } else if (py::isinstance(value, py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyProperty_Type)))) {
            // An accessor that the property lacks is None, which keepFunctionSpellings passes
            // over.
            for (const char* accessor : {"fget", "fset", "fdel"}) keepFunctionSpellings(value.attr(accessor));
            const py::object doc = value.attr("__doc__");
            if (py::isinstance<py::str>(doc)) {
                // The docstring belongs to a Python string here, while keepDocSpellings frees what
                // it replaces, so it is given a strdup copy to work on.
                char* text = strdup(py::cast<std::string>(doc).c_str());
                if (text == nullptr) throw std::bad_alloc();
                keepDocSpellings(text);
                const std::string kept = text;
                std::free(text);
                if (kept != py::cast<std::string>(doc)) {
                    try {
                        value.attr("__doc__") = py::str(kept);
                    } catch (const py::error_already_set&) {
                        // A property whose documentation cannot be set keeps it.
                    }
                }
            }
        } else if (py::hasattr(value, "__func__")) {
            keepFunctionSpellings(value.attr("__func__")); // a static or class method
        } else {
            // Any other member comes here, plain values included; what is no C function is left
            // alone.
            keepFunctionSpellings(value);
        }
    }
}
#endif
} // namespace

// Takes a module, a class or a single function. Before pybind11 3 it changes nothing.
void keepSignatureSpellings(py::handle scope)
{
#if PYBIND11_VERSION_MAJOR >= 3
    if (!PyModule_Check(scope.ptr()) && !PyType_Check(scope.ptr())) return keepFunctionSpellings(scope);
    std::vector<PyObject*> seen;
    keepScopeSpellings(scope, seen);
#else
    (void)scope;
#endif
}

// Raises TypeError and does not return. The type is shown as Python prints it, and the bounds are
// added as they come, so a caller with none passes an empty text.
void throwCastError(py::handle value, const std::string& expectedType, const std::string& bounds)
{
    const std::string valueType = py::str(py::type::handle_of(value));
    throw py::type_error(valueType + " could not be casted to expected type (" + expectedType + ")" + bounds);
}

// Calls Python's own property with no deleter. The functions go in as they are: a return value
// policy, for instance, has to be on them already.
void addProperty(py::handle cls, const std::string& name, py::cpp_function getter, py::cpp_function setter,
                 const char* doc)
{
    // The type pybind11's own properties have.
    py::object property = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyProperty_Type));
    py::setattr(cls, name.c_str(), property(std::move(getter), std::move(setter), py::none(), doc));
}

// Writes one of three texts: for a type that is not saved, whatever properties are passed; for a
// saved one that shows no properties; and for one with members. The sentences on making an empty
// one and on JSON follow as the flags say.
void documentRecord(py::handle cls, const std::vector<std::string>& properties, bool madeEmpty, bool saved)
{
    const std::string name = py::str(cls.attr("__name__"));
    const std::string module = py::str(cls.attr("__module__"));
    std::string members;
    for (const auto& property : properties) members += (members.empty() ? "" : ", ") + property;
    std::string text;
    if (!saved) text = name + ", a record of " + module + " with no members: its kind is all it says.\n\n";
    else if (properties.empty())
        text = name + ", a value of " + module + " that Python passes on whole.\n\nIt shows no members; ";
    else
        text = name + ", a record of " + module + ": " + members + ".\n\n" +
               "Each member is a property that reads and takes a Python value; a dict assigned to a member that is a "
               "record sets the members it names, all of them or none. ";
    if (madeEmpty) text += name + "() makes one" + (properties.empty() ? ". " : " with its default values. ");
    if (saved)
        text += "to_json() gives its state as JSON text, and from_json(text) sets it from such text (a configuration "
                "saved to a file and loaded again, say). dir() lists what else it offers.";
    while (!text.empty() && text.back() == ' ') text.pop_back();
    cls.attr("__doc__") = py::str(text);
}

void addMethod(py::handle cls, const char* name, SelfFunction function, const char* doc)
{
    // The sibling is what the class already has under this name: a function bound on the same
    // class gets this one as a further overload, and None stands for a name not yet taken.
    py::setattr(cls, name,
                py::cpp_function([function](py::handle self) { return function(self); }, py::name(name),
                                 py::is_method(cls), py::sibling(py::getattr(cls, name, py::none())), doc));
}

void addMethod(py::handle cls, const char* name, SelfTextFunction function, const char* doc)
{
    // The argument is named, so Python may also pass it as text=...; the method returns None.
    py::setattr(cls, name,
                py::cpp_function([function](py::handle self, const std::string& text) { function(self, text); },
                                 py::name(name), py::is_method(cls), py::sibling(py::getattr(cls, name, py::none())),
                                 py::arg("text"), doc));
}

void printDictionaryFailure(const char* memberName, const std::string& typeText)
{
    // Prints to Python's standard output and raises nothing, so the caller goes on. print puts a
    // space between its arguments, and a member named gain therefore shows as ' gain '.
    py::print("Failed reading dictionary member '", memberName, "'", "Value could not be casted to the expected type",
              "(", typeText, ")", " nor to a sub-dictionary.");
}

void throwEmptyRegisteredName(std::string_view typeText)
{
    // pybind11 turns this into a ValueError when it leaves a bound function.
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
// The first class given to trackOnlyWithAttributes sets all three, and the hooks below call the
// saved functions for every class. A class therefore gets a hook only where its own slot held the
// very function saved.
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
    // PyObject_GC_Track must not be given an object that is tracked already.
    if (tracked(self)) return;
    // The pointer is null for a type without room for a dictionary, and what it points to is null
    // until the object has one.
    PyObject** dictionary = _PyObject_GetDictPtr(self);
    if (dictionary != nullptr && *dictionary != nullptr) PyObject_GC_Track(self);
}

// CPython's usual allocation hands out objects that are already tracked. Instances of the bound
// classes are taken off again, so the collector does not visit them while they have no dictionary;
// a failed allocation is passed on as null.
PyObject* allocateUntracked(PyTypeObject* type, Py_ssize_t items)
{
    PyObject* self = plainAlloc(type, items);
    // Instances of Python subclasses may hold references in slots: tracked as usual.
    if (self != nullptr && type->tp_dealloc == boundDealloc) PyObject_GC_UnTrack(self);
    return self;
}

int setAttributeTracking(PyObject* self, PyObject* name, PyObject* value)
{
    // A write that ends in a property's setter makes no dictionary, so the object stays untracked;
    // a new attribute makes one, and tracking starts right after it.
    const int result = plainSetAttribute(self, name, value);
    trackWithDictionary(self);
    return result;
}

// The dictionary handed out may be filled by the caller: tracked from then on.
PyObject* getDictionaryTracking(PyObject* self, void* context)
{
    // Makes the dictionary if the object has none yet. Later writes into it do not pass
    // setAttributeTracking, so this is the last moment to start tracking.
    PyObject* dictionary = PyObject_GenericGetDict(self, context);
    if (dictionary != nullptr && !tracked(self)) PyObject_GC_Track(self);
    return dictionary;
}

int setDictionaryTracking(PyObject* self, PyObject* value, void* context)
{
    // The new dictionary has to be in place before the check, which looks at what the object
    // holds.
    const int result = PyObject_GenericSetDict(self, value, context);
    trackWithDictionary(self);
    return result;
}

// Each class's descriptor keeps a pointer to this one entry, so it has to live as long as the
// classes do.
PyGetSetDef dictionaryAccess{"__dict__", getDictionaryTracking, setDictionaryTracking, nullptr, nullptr};
} // namespace

// Puts the hooks into a bound class's type slots and gives it a "__dict__" of its own. Calling it
// again for the same class leaves the slots as they are and only renews the descriptor.
void trackOnlyWithAttributes(pybind11::handle cls)
{
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    // A class may have inherited the hook from a bound base. Saving the hook itself as the plain
    // allocation would make it call itself without end.
    if (type->tp_alloc != allocateUntracked) {
        if (plainAlloc == nullptr) plainAlloc = type->tp_alloc;
        if (type->tp_alloc != plainAlloc) return; // allocated some other way: left alone
        type->tp_alloc = allocateUntracked;
    }
    // Guarded in the same way; a class with another attribute store keeps that one, but still gets
    // the rest.
    if (type->tp_setattro != setAttributeTracking) {
        if (plainSetAttribute == nullptr) plainSetAttribute = type->tp_setattro;
        if (type->tp_setattro == plainSetAttribute) type->tp_setattro = setAttributeTracking;
    }
    if (boundDealloc == nullptr) boundDealloc = type->tp_dealloc;
    // The class's dictionary takes a reference of its own, so this one may go at the end of the
    // scope.
    auto descriptor = pybind11::reinterpret_steal<pybind11::object>(PyDescr_NewGetSet(type, &dictionaryAccess));
    if (!descriptor || PyDict_SetItemString(type->tp_dict, "__dict__", descriptor.ptr()) != 0)
        throw pybind11::error_already_set();
    // The entry was written straight into the type's dictionary, behind the back of CPython's
    // attribute cache, which has to be told.
    PyType_Modified(type);
}
} // namespace kestrum::python::detail

namespace kestrum::python::Local::detail {
// Makes two values equal only if they have the same enumeration type and the same number: a value
// of number 1 equals neither the int 1 nor another enumeration's value of number 1.
void compareEnumerationsAsBefore(py::handle cls)
{
#if PYBIND11_VERSION_MAJOR >= 3
    const auto same = [](const py::object& a, const py::object& b) {
        // The types are compared first, so an operand such as None gives False and is never
        // converted to an int, which would raise.
        return py::type::handle_of(a).is(py::type::handle_of(b)) && py::int_(a).equal(py::int_(b));
    };
    // Set without a sibling, it replaces the comparison the class had instead of joining its
    // overloads. Unlike class_::def, setattr does not set "__hash__" to None along with "__eq__".
    py::setattr(cls, "__eq__",
                py::cpp_function([same](const py::object& a, const py::object& b) { return same(a, b); },
                                 py::name("__eq__"), py::is_method(cls), py::arg("other")));
    py::setattr(cls, "__ne__",
                py::cpp_function([same](const py::object& a, const py::object& b) { return !same(a, b); },
                                 py::name("__ne__"), py::is_method(cls), py::arg("other")));
#else
    (void)cls;
#endif
}
} // namespace kestrum::python::Local::detail
