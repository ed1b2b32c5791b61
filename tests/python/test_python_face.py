"""What the package tells a Python user of itself: every function, constructor and method shows
its parameters by name and takes them as keywords, locally and through a proxy; the package,
its modules and its record classes say what they are; and the calls the users' pages make carry
a docstring of their own."""
import json
import pydoc
import re
import subprocess
import sys
import types

import pytest

import ostrel
import ostrelgui
from test_layers import added_families
from test_readme import USERS, page_environment, python_pages, run_page

UNNAMED = re.compile(r"\barg\d+\b")

# Made by registered names whose template arguments hold "::" (a splitter of vantor events, a
# variant of tolvane readings): not modules of a namespace of their own.
NOT_NAMESPACES = re.compile(r"^ostrel\.(std|\w+_vantor)(\.|$)")


def modules_of(module, seen=None):
    """The module and its submodules, depth first."""
    seen = {} if seen is None else seen
    seen[module.__name__] = module
    for value in vars(module).values():
        if (isinstance(value, types.ModuleType) and value.__name__.startswith(module.__name__ + ".")
                and value.__name__ not in seen):
            modules_of(value, seen)
    return seen


MODULES = modules_of(ostrel)
CLASSES = {"%s.%s" % (name, key): value for name, module in MODULES.items() for key, value in vars(module).items()
           if isinstance(value, type) and value.__module__ == name}


def callables():
    """(name, object) of every function of the package's modules, and of every method and
    constructor of its classes (ostrel and ostrelgui)."""
    for name, module in list(MODULES.items()) + [("ostrelgui", ostrelgui)]:
        for key, value in vars(module).items():
            if isinstance(value, types.BuiltinFunctionType):
                yield "%s.%s" % (name, key), value
    for name, cls in CLASSES.items():
        for key, value in vars(cls).items():
            function = getattr(value, "__func__", value)
            if isinstance(function, types.BuiltinFunctionType) or type(value).__name__ == "instancemethod":
                yield "%s.%s" % (name, key), getattr(cls, key)


def test_every_function_constructor_and_method_names_its_parameters():
    found = dict(callables())
    assert {"ostrel.setup_local_node", "ostrel.OstrelNode.__init__", "ostrel.graph.EventFilterGraph.add_filter_node",
            "ostrel.device.DeviceInfo.__init__", "ostrel.flasher.flash_firmware"} <= set(found)
    unnamed = sorted(name for name, value in found.items() if UNNAMED.search(value.__doc__ or ""))
    assert unnamed == []
    # help() renders each of them from those signatures.
    for name in ("ostrel.setup_local_node", "ostrel.OstrelNode", "ostrel.graph.EventFilterGraph",
                 "ostrel.device.DeviceInfo", "ostrel.util.tensor.Array3Int16"):
        text = pydoc.render_doc(pydoc.locate(name), renderer=pydoc.plaintext)
        assert not UNNAMED.search(text), (name, UNNAMED.findall(text))


@pytest.mark.parametrize("call, signature", [
    (ostrel.setup_local_node, "setup_local_node(sender_endpoint: str, requests_endpoint: str, nodeID: int) -> None"),
    (ostrel.open_remote_node, "open_remote_node(nodeID: int, name: str) -> None"),
    (ostrel.close_remote_node, "close_remote_node(name: str) -> None"),
    (ostrel.OstrelNode.__init__,
     "__init__(self: ostrel.OstrelNode, sender_endpoint: str, receiver_endpoint: str, nodeID: int) -> None"),
    (ostrel.graph.EventFilterGraph.add_filter_node,
     "add_filter_node(self: ostrel.graph.EventFilterGraph, name: str) -> int"),
    (ostrel.graph.EventFilterGraph.connect,
     "connect(self: ostrel.graph.EventFilterGraph, from_id: int, to_id: int) -> bool"),
])
def test_the_node_functions_and_a_graph_show_the_names_their_users_know(call, signature):
    assert call.__doc__.splitlines()[0] == signature


def test_a_keyword_that_names_no_parameter_is_refused_with_the_names_the_call_takes():
    graph = ostrel.graph.EventFilterGraph()
    assert graph.add_filter_node(name="DvsEventCrop") == 0
    with pytest.raises(TypeError) as error:
        graph.add_filter_node(node="DvsEventCrop")
    assert "(self: ostrel.graph.EventFilterGraph, name: str) -> int" in str(error.value)
    info = ostrel.device.DeviceInfo(serial_number="S-1", usb_bus_number=2, usb_device_address=5, logic_version=7,
                                    device_type_name="TestBoard")
    assert str(info) == "Bus 2 Device 5 TestBoard"
    assert ostrel.device.DeviceInfo(other=info).serial_number == "S-1"
    layer = ostrel.util.tensor.Array3Int16(fill=4, dim0=1, dim1=2, dim2=3)
    assert (layer.dimensions, layer.values) == ([1, 2, 3], [4] * 6)


def test_the_package_its_modules_and_its_record_classes_say_what_they_are():
    assert ostrel.__doc__.startswith("The SDK of the maker's neuromorphic chips")
    assert "help()" in ostrel.__doc__ and "dir()" in ostrel.__doc__ and "to_json()" in ostrel.__doc__
    assert ostrelgui.__doc__ and ostrelgui.runVisualizer.__doc__.splitlines()[1:]
    undocumented = sorted(name for name, module in MODULES.items()
                          if not NOT_NAMESPACES.match(name) and not (module.__doc__ or "").strip())
    assert undocumented == []
    families = added_families()
    assert families and {"ostrel." + family for family in families} <= set(MODULES)
    records = {name: cls for name, cls in CLASSES.items() if hasattr(cls, "to_json")}
    assert len(records) > 200
    # Each names its members as Python spells them, and how it is saved.
    wrong = []
    for name, cls in records.items():
        properties = [key for key, value in vars(cls).items() if isinstance(value, property)]
        first = (cls.__doc__ or "").split("\n\n")[0]
        shown = (first == cls.__name__ + ", a value of " + cls.__module__ + " that Python passes on whole."
                 if not properties else first.startswith(cls.__name__ + ", a record of " + cls.__module__ + ": ")
                 and first[first.index(": ") + 2:].rstrip(".").split(", ") == properties)
        if not (shown and "to_json()" in cls.__doc__ and "from_json(text)" in cls.__doc__):
            wrong.append(name)
    assert wrong == []
    # An event of no members (all in its kind) says so, and what makes one.
    empty = [cls for cls in CLASSES.values()
             if not hasattr(cls, "to_json") and "with no members" in (cls.__doc__ or "")]
    assert empty and all(cls.__doc__ == "%s, a record of %s with no members: its kind is all it says.\n\n%s() makes "
                         "one." % (cls.__name__, cls.__module__, cls.__name__) for cls in empty)
    assert ostrel.kestrum.BoxedPtr.__doc__.startswith(
        "BoxedPtr, a value of ostrel.kestrum that Python passes on whole.\n\nIt shows no members; ")
    assert ostrel.device.DeviceInfo.__doc__.startswith(
        "DeviceInfo, a record of ostrel.device: serial_number, usb_bus_number, usb_device_address, logic_version, "
        "device_type_name, daughter_board_num.\n\n")


# Written before a page's block: the block runs with every call that passes arguments by position
# to a function, constructor or method of the package (local or a proxy's) passing them by keyword
# instead, under the names its signature gives; a call of the package whose signature names a
# parameter argN, whose arguments no signature of it takes by keyword, or whose docstring says
# nothing beside its signature, fails the block.
BY_KEYWORD = r'''
import ast as _ast, re as _re, types as _types


def _package(module):
    """Whether a module is the package's (its test build's fixtures are not)."""
    return module in ("ostrel", "ostrelgui") or module.startswith("ostrel.")


def _ours(function):
    """The signatures text of a function, constructor or method of the package, or None."""
    if isinstance(function, type):
        init = function.__init__  # a class of the package has its own, not an error's or Python's
        made = isinstance(init, _types.BuiltinFunctionType) or type(init).__name__ == "instancemethod"
        return function.__init__.__doc__ if made and _package(function.__module__) else None
    if isinstance(function, _types.MethodType) and isinstance(function.__func__, _types.BuiltinFunctionType):
        module = type(function.__self__).__module__
    elif isinstance(function, _types.BuiltinFunctionType):
        module = getattr(function, "__module__", None) or ""
    else:
        return None
    return function.__doc__ if _package(module) else None


def _split(text):
    parts, depth, part = [], 0, ""
    for c in text:
        depth += c in "[(" and 1 or c in "])" and -1 or 0
        if c == "," and depth == 0:
            parts.append(part.strip())
            part = ""
        else:
            part += c
    return parts + ([part.strip()] if part.strip() else [])


def _signatures(doc):
    lines = [line for line in doc.splitlines() if _re.match(r"^(\d+\. )?\w+\(.*\) -> ", line)]
    for line in lines:
        if "(*args, **kwargs)" in line:
            continue
        inner = line[line.index("(") + 1:line.rindex(") -> ")]
        yield [part.split(":")[0].strip() for part in _split(inner)]


def _described(function, doc):
    """Whether help() tells what the call does: its docstring's text beside the signatures, or a class's own."""
    text = [line for line in doc.splitlines() if line.strip() and line.strip() != "Overloaded function."
            and not _re.match(r"^(\d+\. )?\w+\(.*\) -> ", line)]
    return bool(text) or (isinstance(function, type) and bool(function.__doc__))


def _kw(function, /, *arguments, **keywords):
    doc = _ours(function)
    if doc is None:
        return function(*arguments, **keywords)
    if _re.search(r"\barg\d+\b", doc):
        raise AssertionError("a call of the package shows unnamed parameters: " + doc.splitlines()[0])
    if _DESCRIBED and not _described(function, doc):
        raise AssertionError("a call of the package that a page makes says nothing of itself: " + doc.splitlines()[0])
    if not arguments:
        return function(**keywords)
    for names in _signatures(doc):
        if names and names[0] == "self":
            names = names[1:]
        if len(names) != len(arguments) + len(keywords) or set(names[:len(arguments)]) & set(keywords):
            continue
        try:
            return function(**dict(zip(names, arguments)), **keywords)
        except TypeError as error:
            if "incompatible" not in str(error):
                raise
    raise AssertionError("no signature takes these arguments by keyword: %s %r" % (doc.splitlines()[0], arguments))


class _Keywords(_ast.NodeTransformer):
    def visit_Call(self, node):
        self.generic_visit(node)
        return _ast.copy_location(_ast.Call(func=_ast.Name(id="_kw", ctx=_ast.Load()), args=[node.func] + node.args,
                                            keywords=node.keywords), node)


exec(compile(_ast.fix_missing_locations(_Keywords().visit(_ast.parse(_SOURCE))), __file__, "exec"))
'''


def by_keyword(block, described):
    """A page's block as the file that runs it with its calls of the package made by keyword (and, where
    `described`, each saying what it does)."""
    return "_SOURCE = %r\n_DESCRIBED = %r\n" % (block, described) + BY_KEYWORD


@pytest.mark.long
@pytest.mark.parametrize("page", python_pages())
def test_each_pages_python_blocks_run_with_their_calls_made_by_keyword(page, build_dir, tmp_path):
    """The pages' blocks, as the pages' own test runs them, print the same lines with every call of the
    package that passes arguments made by keyword: local records, the node functions, the emulated
    boards, and the device server's boards, graphs and nodes through their proxies. Each call of the
    package that a users' page makes tells what it does in its docstring."""
    environment = page_environment(build_dir, tmp_path)
    test_build = any((build_dir / "python").glob("ostrel_fixtures*"))
    # The contributors' pages call the test build's fixtures, whose rows tell nothing of themselves.
    run_page(page, tmp_path, environment, test_build, written=lambda block: by_keyword(block, page in USERS))


SERVED = """
import json, re, sys, types
import ostrel
node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", 1)
node.serve("graph", ostrel.graph.EventFilterGraph())
node.serve("counter", ostrel.EventCounterSink_camera_event_dvs_event())
ostrel.setup_local_node(node.receiver_endpoint(), node.sender_endpoint(), 2)
ostrel.open_remote_node(1, "server")

def signatures(cls):
    found = {}
    for key, value in vars(cls).items():
        function = getattr(value, "__func__", value)
        if (isinstance(function, types.BuiltinFunctionType) or type(value).__name__ == "instancemethod") and \\
                not key.startswith("_p"):
            line = getattr(cls, key).__doc__.splitlines()[0]
            found[key] = re.sub(r": [^,()]+(\\[[^]]*\\])?", "", line[line.index("(") + 1:line.rindex(") -> ")])
    return found

pairs = [("graph", ostrel.graph.EventFilterGraph), ("counter", ostrel.EventCounterSink_camera_event_dvs_event),
         ("DeviceController", None)]
print(json.dumps({name: [signatures(type(getattr(ostrel.server, name))), local and signatures(local)]
                  for name, local in pairs}))
"""


def test_a_proxys_methods_show_the_parameters_of_the_local_classs():
    result = subprocess.run([sys.executable, "-c", SERVED], capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    found = json.loads(result.stdout.splitlines()[-1])
    for name in ("graph", "counter"):
        proxy, local = found[name]
        shared = set(proxy) & set(local) - {"__init__"}
        assert len(shared) >= 3, (name, proxy, local)
        assert {key: proxy[key] for key in shared} == {key: local[key] for key in shared}, name
    proxy, _ = found["DeviceController"]
    assert proxy["open_device"] == "self, device_info, name" and proxy["close_device"] == "self, name"
    assert all(not UNNAMED.search(text) for text in proxy.values())
