#include "kestrum/python/Views.hpp"

#include <stdexcept>

namespace py = pybind11;

namespace kestrum::python::views {

namespace {
struct Path {
    PyObject* view = nullptr; // not owned: the view owns this path
    py::object root;          // a record that owns its storage, kept alive by the view
    std::string rootText;
    std::vector<Step> steps;
};

// Views by object, read and written under the interpreter lock. Never destroyed: a
// view may die while the interpreter finalises, after static destructors could run.
std::unordered_map<PyObject*, Path*>& paths()
{
    static auto* table = new std::unordered_map<PyObject*, Path*>();
    return *table;
}

const Path* pathOf(py::handle object)
{
    auto& table = paths();
    if (table.empty()) return nullptr;
    const auto found = table.find(object.ptr());
    return found == table.end() ? nullptr : found->second;
}

void*& valueSlot(py::handle object)
{
    return reinterpret_cast<py::detail::instance*>(object.ptr())->get_value_and_holder().value_ptr();
}

std::string pathText(const Path& path, std::size_t steps)
{
    std::string text = path.rootText;
    for (std::size_t i = 0; i < steps; ++i) text += path.steps[i].text;
    return text;
}

[[noreturn]] void throwGone(const Path& path, std::size_t step)
{
    const std::string where = pathText(path, step + 1);
    switch (path.steps[step].kind) {
    case StepKind::Index: throw py::index_error(where + " no longer exists");
    case StepKind::Key: throw py::key_error(where + " no longer exists");
    default: throw py::value_error(where + " no longer holds a value");
    }
}

void* resolve(const Path& path)
{
    char* address = static_cast<char*>(valueSlot(path.root));
    for (std::size_t i = 0; i < path.steps.size(); ++i) {
        const Step& step = path.steps[i];
        if (step.kind == StepKind::Member) {
            address += step.offset;
            continue;
        }
        address = static_cast<char*>(step.locate(address, step));
        if (address == nullptr) throwGone(path, i);
    }
    return address;
}
} // namespace

void relocate(py::handle object)
{
    if (const Path* path = pathOf(object)) valueSlot(object) = resolve(*path);
}

bool isView(py::handle object) { return pathOf(object) != nullptr; }

void* valuePointer(py::handle self) { return valueSlot(self); }

std::string keyText(py::handle key) { return py::repr(key); }

py::object makeView(py::handle self, const std::type_info& type, void* item, std::vector<Step> steps)
{
    const py::detail::type_info* info = py::detail::get_type_info(type);
    if (info == nullptr)
        throw std::runtime_error(std::string("No Python class for an item of type ") + type.name());
    auto path = std::make_unique<Path>();
    if (const Path* outer = pathOf(self)) {
        path->root = outer->root;
        path->rootText = outer->rootText;
        path->steps = outer->steps;
        path->steps.insert(path->steps.end(), std::make_move_iterator(steps.begin()),
                           std::make_move_iterator(steps.end()));
    } else {
        path->root = py::reinterpret_borrow<py::object>(self);
        path->rootText = py::str(py::type::handle_of(self).attr("__name__"));
        path->steps = std::move(steps);
    }

    // An instance that neither owns its record nor is known by its address: another
    // record that later lands at this address is never taken for it.
    auto view = py::reinterpret_steal<py::object>(py::detail::make_new_instance(info->type));
    auto* instance = reinterpret_cast<py::detail::instance*>(view.ptr());
    instance->owned = false;
    instance->get_value_and_holder(info).value_ptr() = item;

    path->view = view.ptr();
    Path* raw = path.get();
    py::capsule owner(raw, [](void* pointer) {
        auto* dying = static_cast<Path*>(pointer);
        paths().erase(dying->view);
        delete dying;
    });
    path.release();
    paths()[view.ptr()] = raw;
    py::detail::keep_alive_impl(view, owner);
    return view;
}

} // namespace kestrum::python::views
