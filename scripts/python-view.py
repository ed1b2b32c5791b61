"""Prints what Python sees of every bound type, so that two builds can be compared with diff.

    PYTHONPATH=build/python python3 scripts/python-view.py > view.txt

In the order they were made, for every module and class of ostrel, ostrel_fixtures and ostrelgui: names, docstrings, the
signatures and docstrings of methods and properties, the TypeError text of a call with too many
arguments, and, for every class that can be made without arguments, the value of each member
read from a new object (long values shortened), the text of a wrong assignment, and the members
of enumerations. Addresses are masked.
"""
import enum
import importlib
import re
import sys
import types

ROOTS = ("ostrel", "ostrel_fixtures", "ostrelgui")
ADDRESS = re.compile(r" at 0x[0-9a-fA-F]+")


def clean(text):
    return ADDRESS.sub(" at 0x?", str(text))


def shown(value, limit=400):
    text = clean(repr(value))
    if len(text) > limit:
        text = text[:limit] + f"... ({len(text)} characters)"
    return text


def described(value):
    # Enumeration values by name and number; lists of records by their classes.
    if isinstance(value, list):
        kinds = sorted({type(v).__qualname__ for v in value})
        return f"list of {len(value)} {kinds}: {shown(value)}"
    kind = type(value)
    if hasattr(kind, "__members__") and not isinstance(value, enum.Enum):
        return f"{kind.__qualname__}.{getattr(value, 'name', '?')} = {shown(int(value))}"
    return f"{kind.__qualname__}: {shown(value)}"


def wrong_call(function):
    try:
        function(*([object()] * 17))
    except TypeError as error:
        return clean(error)
    except Exception as error:  # noqa: BLE001 - what it raises is what is compared
        return f"{type(error).__name__}: {clean(error)}"
    return "accepted"


def modules(root):
    seen = []

    def walk(module):
        if module in seen:
            return
        seen.append(module)
        for value in vars(module).values():
            if isinstance(value, types.ModuleType) and value.__name__.startswith(module.__name__ + "."):
                walk(value)

    walk(root)
    return seen


def is_bound_function(value):
    return type(value).__name__ in ("builtin_function_or_method", "instancemethod")


def dump_function(out, prefix, name, function, called):
    out.append(f"{prefix}{name}.__doc__ = {clean(function.__doc__)!r}")
    doc = function.__doc__ or ""
    if called and "*args" not in doc.split("\n")[0]:
        out.append(f"{prefix}{name}(17 objects) -> {wrong_call(function)!r}")


def dump_class(out, prefix, cls, done):
    if cls in done:
        out.append(f"{prefix}{cls.__qualname__}: seen before")
        return
    done.add(cls)
    out.append(f"{prefix}class {cls.__module__}.{cls.__qualname__}({', '.join(b.__qualname__ for b in cls.__bases__)})")
    out.append(f"{prefix}  __doc__ = {clean(cls.__doc__)!r}")
    if hasattr(cls, "__members__"):
        for member, value in cls.__members__.items():
            out.append(f"{prefix}  member {member} = {shown(int(value))} {shown(value)} {clean(str(value))!r}")
    properties = []
    for name, value in vars(cls).items():
        if name in ("__dict__", "__weakref__", "__module__"):
            continue
        if isinstance(value, property):
            properties.append(name)
            out.append(f"{prefix}  property {name}: {clean(value.__doc__)!r}")
            for accessor in ("fget", "fset"):
                function = getattr(value, accessor)
                if function is not None:
                    dump_function(out, prefix + "    ", accessor, function, True)
        elif isinstance(value, (staticmethod, classmethod)):
            dump_function(out, prefix + "  ", name, value.__func__, name not in ("__new__",))
        elif is_bound_function(value):
            dump_function(out, prefix + "  ", name, getattr(value, "__func__", value), name != "__init__")
        elif isinstance(value, type):
            dump_class(out, prefix + "  ", value, done)
        elif not callable(value) and not name.startswith("__"):
            out.append(f"{prefix}  attribute {name} = {shown(value)}")
    if properties and not hasattr(cls, "__members__"):
        try:
            instance = cls()
        except Exception as error:  # noqa: BLE001
            out.append(f"{prefix}  {cls.__qualname__}() -> {type(error).__name__}: {clean(error)[:200]}")
            return
        for name in properties:
            try:
                value = getattr(instance, name)
            except Exception as error:  # noqa: BLE001
                out.append(f"{prefix}  .{name} -> {type(error).__name__}: {clean(error)}")
                continue
            out.append(f"{prefix}  .{name} = {described(value)}")
            if vars(cls)[name].fset is None:
                continue
            try:
                setattr(instance, name, value)
                out.append(f"{prefix}  .{name} = itself -> {described(getattr(instance, name))}")
            except Exception as error:  # noqa: BLE001
                out.append(f"{prefix}  .{name} = itself -> {type(error).__name__}: {clean(error)}")
            others = [m for m in getattr(type(value), "__members__", {}).values() if m != value]
            if others:
                # An enumeration read from a record refers to its field: a later write shows.
                try:
                    setattr(instance, name, others[0])
                    out.append(f"{prefix}  .{name} read before writing {others[0]!s} -> {value!s}")
                except Exception as error:  # noqa: BLE001
                    out.append(f"{prefix}  .{name} = {others[0]!s} -> {type(error).__name__}: {clean(error)}")
            try:
                setattr(instance, name, [object()])
                out.append(f"{prefix}  .{name} = [object()] -> accepted")
            except Exception as error:  # noqa: BLE001
                out.append(f"{prefix}  .{name} = [object()] -> {type(error).__name__}: {clean(error)}")


def main():
    out = []
    done = set()
    for root in ROOTS:
        for module in modules(importlib.import_module(root)):
            out.append(f"module {module.__name__}: {clean(module.__doc__)!r}")
            for name, value in vars(module).items():  # in the order they were made
                if isinstance(value, type):
                    dump_class(out, "  ", value, done)
                elif is_bound_function(value):
                    dump_function(out, "  ", name, value, True)
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
