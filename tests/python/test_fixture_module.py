"""The test build's ostrel is the module a user installs: the fixture types live in a module
of their own, ostrel_fixtures, over the same shared core, and its classes work with ostrel's."""
import json
import pathlib
import shutil
import subprocess
import sys
import textwrap

import pytest

import ostrel
import ostrel_fixtures
from ostrel import camera, device, graph
from ostrel_fixtures import fixture
from servers import SERVER_ID, running_server

CLIENT_ID = 7

# Every name reachable from ostrel's namespace (submodules walked), as JSON; before and after
# the fixture module is imported, in a fresh interpreter.
NAMES = textwrap.dedent("""
    import json, sys, types
    def names(module, prefix, seen):
        out = set()
        for name, value in vars(module).items():
            out.add(prefix + name)
            if isinstance(value, types.ModuleType) and value.__name__.startswith("ostrel.") and id(value) not in seen:
                seen.add(id(value))
                out |= names(value, prefix + name + ".", seen)
        return out
    import ostrel
    before = names(ostrel, "", set())
    modules = sorted(key for key in sys.modules if key.startswith("ostrel"))
    import ostrel_fixtures
    print(json.dumps([sorted(before), sorted(names(ostrel, "", set())), modules]))
""")


def test_ostrel_has_no_fixture_names_and_gains_none_from_the_fixture_module():
    out = subprocess.run([sys.executable, "-c", NAMES], check=True, capture_output=True, text=True).stdout
    before, after, modules = json.loads(out.splitlines()[-1])
    assert "device.DeviceInfo" in before and "_emulation" in before, "the walk sees ostrel's classes"
    assert [name for name in before if "fixture" in name.lower()] == []
    assert [name for name in modules if "fixture" in name.lower()] == []
    assert after == before


def shared_objects():
    """(ostrel's file, the core library it loads, the fixture module's file)."""
    module = pathlib.Path(ostrel.__file__)
    core = module.parent / "ostrel.libs" / "libostrel_core.so"
    return module, core, pathlib.Path(ostrel_fixtures.__file__)


def symbols(path, *options):
    out = subprocess.run(["nm", "-C", "--defined-only", *options, str(path)], check=True, capture_output=True,
                         text=True).stdout
    return [line.split(" ", 2) for line in out.splitlines() if line.count(" ") >= 2]


@pytest.mark.skipif(shutil.which("nm") is None, reason="needs nm")
def test_no_fixture_symbol_is_in_ostrel_or_its_core():
    module, core, fixtures = shared_objects()
    assert core.exists()
    assert any("fixture::" in name for _, _, name in symbols(fixtures)), "the scan sees fixture symbols"
    for path in (module, core):
        assert [name for _, _, name in symbols(path) if "fixture" in name.lower()] == [], path.name


@pytest.mark.skipif(shutil.which("nm") is None, reason="needs nm")
def test_the_fixture_module_carries_no_second_copy_of_the_core():
    # An object of the core linked into the fixture module as well would give it registries
    # of its own (USB back end, boards, proxy rules, live handles): its strong definitions
    # would be the core's too. Shared inline and template code is weak and merged.
    _, core, fixtures = shared_objects()
    strong = set("TDBR")
    core_defined = {name for _, kind, name in symbols(core, "-D") if kind in strong}
    assert "kestrum::python::Local::fileTypeBinder" in " ".join(core_defined), "the scan sees the core's symbols"
    assert sorted(name for _, kind, name in symbols(fixtures, "-D") if kind in strong and name in core_defined) == []


def test_fixture_functions_and_classes_take_and_give_ostrel_classes():
    # A fixture function returns a record ostrel binds, and one takes a graph node of ostrel's.
    opened = fixture.opened_device()
    assert isinstance(opened, device.OpenedDevice)
    assert isinstance(opened.device_info, device.DeviceInfo)
    # A fixture source feeds ostrel's nodes: the boxed channels they exchange are checked
    # against the one registry of live handles.
    crop, sink = graph.nodes.DvsEventCrop(), ostrel.BufferSinkNode_camera_event_dvs_event()
    source = fixture.EventSource_camera_event_dvs_event()
    assert source.add_destination(crop.get_input_channel()) is True
    assert crop.add_destination(sink.get_input_channel()) is True
    event = camera.event.DvsEvent()
    event.x, event.y, event.timestamp = 3, 4, 5
    source.write([event])
    fixture.apply_node(crop)
    assert [(e.x, e.y, e.timestamp) for e in sink.get_events()] == [(3, 4, 5)]
    with pytest.raises(TypeError):
        fixture.apply_node(opened)


# A process mirrors the test server's store (a fixtures::Widget among its elements).
MIRROR = textwrap.dedent("""
    import sys
    if sys.argv[3] == "first":
        import ostrel_fixtures
    import ostrel
    if sys.argv[3] == "with":
        import ostrel_fixtures
    ostrel.setup_local_node(sys.argv[1], sys.argv[2], 9)
    try:
        ostrel.open_remote_node(1, "store")
        print(ostrel.store.widget.greet("ostrel"))
    except RuntimeError as e:
        print(e)
""")


def test_a_served_fixture_is_reached_through_an_ostrel_proxy(build_dir):
    with running_server(build_dir, timeout=5) as (_, pub, pull):
        # The proxy rules of fixture types are the fixture module's: ostrel alone has none. The
        # fixture module imported before ostrel files them as well.
        for fixtures, printed in (("without", "No remote binding rule has been provided for element type: "
                                               "fixtures::Widget"), ("with", "hello ostrel"),
                                  ("first", "hello ostrel")):
            out = subprocess.run([sys.executable, "-c", MIRROR, pull, pub, fixtures], check=True,
                                 capture_output=True, text=True, timeout=60).stdout
            assert out.splitlines()[-1] == printed
        ostrel.setup_local_node(pull, pub, CLIENT_ID)
        ostrel.open_remote_node(SERVER_ID, "fixture_store")
        try:
            widget = ostrel.fixture_store.widget
            assert type(widget).__name__ == "__Remote__fixtures::Widget__"
            widget.mode = ostrel_fixtures.fixtures.Mode.run
            assert widget.mode == ostrel_fixtures.fixtures.Mode.run
            # A proxy method takes and gives a value of a class ostrel binds.
            table = ostrel.util.tensor.Array2Int8(3, 2)
            table.values = [-128, 1, 2, 3, 4, 127]
            frame = widget.get_frame()
            frame.table = table
            assert isinstance(frame.table, ostrel.util.tensor.Array2Int8)
            assert frame.table.values == [-128, 1, 2, 3, 4, 127]
        finally:
            ostrel.close_remote_node("fixture_store")
