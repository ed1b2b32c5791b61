"""Writes what Python sees of the ostrel module, as text, to the file named: every module's
attributes in the order they were made, each class's bases, members, docstrings and signatures,
each enumeration's members, and what the members of a default-made value read. Two builds that
bind the same way write the same text, so a change to how the bindings are compiled (units
split or merged) is checked with a diff:

    PYTHONPATH=build/python python3 scripts/python-view.py before.txt
"""
import enum
import inspect
import re
import sys

ADDRESS = re.compile(r" at 0x[0-9a-fA-F]+|0x[0-9a-fA-F]{6,}")


def text(value):
    return ADDRESS.sub(" at 0x...", repr(value))


def doc(value):
    found = getattr(value, "__doc__", None)
    return text(found) if isinstance(found, str) else "-"


def member_lines(owner, name, value):
    kind = type(value).__name__
    if isinstance(value, property):
        return [f"  {name}: property get {doc(value.fget)} set {doc(value.fset) if value.fset else '-'} "
                f"doc {doc(value)}"]
    if isinstance(value, (staticmethod, classmethod)):
        return [f"  {name}: {kind} {doc(value.__func__)}"]
    if callable(value):
        return [f"  {name}: {kind} {doc(value)}"]
    return [f"  {name}: {kind} {text(value)}"]


def default_reads(cls):
    """What the properties of a value made with no arguments read, where one can be made."""
    try:
        value = cls()
    except Exception as error:
        return [f"  () -> {type(error).__name__}"]
    lines = []
    for name, member in vars(cls).items():
        if isinstance(member, property):
            try:
                lines.append(f"  .{name} = {text(getattr(value, name))}")
            except Exception as error:
                lines.append(f"  .{name} raises {type(error).__name__}")
    return lines


def class_lines(path, cls, seen):
    lines = [f"class {path}: {cls.__module__}.{cls.__qualname__} bases "
             f"{[base.__module__ + '.' + base.__qualname__ for base in cls.__mro__[1:]]} doc {doc(cls)}"]
    nested = []
    for name, value in vars(cls).items():
        if name in ("__dict__", "__weakref__", "__module__"):
            continue
        lines += member_lines(cls, name, value)
        if inspect.isclass(value) and id(value) not in seen:
            seen.add(id(value))
            nested.append((f"{path}.{name}", value))
    if isinstance(cls, enum.EnumMeta):
        lines += [f"  = {member.name} {text(member.value)}" for member in cls]
    elif hasattr(cls, "__members__"):
        lines += [f"  = {name} {int(member)}" for name, member in cls.__members__.items()]
    else:
        lines += default_reads(cls)
    for inner_path, value in nested:
        lines += class_lines(inner_path, value, seen)
    return lines


def module_lines(path, module, seen):
    lines = [f"module {path}: {module.__name__} doc {doc(module)}"]
    inner = []
    for name, value in vars(module).items():
        if name in ("__builtins__", "__loader__", "__spec__", "__file__", "__cached__", "__path__"):
            continue
        lines.append(f" {name}: {type(value).__name__}")
        if inspect.ismodule(value):
            if value.__name__.startswith("ostrel") and id(value) not in seen:
                seen.add(id(value))
                inner.append((f"{path}.{name}", value))
        elif inspect.isclass(value):
            if id(value) not in seen:
                seen.add(id(value))
                lines += class_lines(f"{path}.{name}", value, seen)
            else:
                lines.append(f"  (again) {value.__module__}.{value.__qualname__}")
        elif callable(value):
            lines.append(f"  {doc(value)}")
        else:
            lines.append(f"  {text(value)}")
    for inner_path, value in inner:
        lines += module_lines(inner_path, value, seen)
    return lines


def main():
    import ostrel
    for extra in ("ostrel._emulation",):
        try:
            __import__(extra)
        except ImportError:
            pass
    lines = module_lines("ostrel", ostrel, {id(ostrel)})
    with open(sys.argv[1], "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
