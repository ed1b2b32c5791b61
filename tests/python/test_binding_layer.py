"""Local classes and free functions made from the reflection tables (test build fixtures)."""
import gc
import json
import subprocess
import sys
import threading

import pytest

import ostrel
from ostrel import device, kestrum
from ostrel_fixtures import fixture

Layer = fixture.Layer
Pixel = fixture.Pixel
Chip = fixture.nested.Chip


def failure_line(member, type_text):
    return ("Failed reading dictionary member ' " + member + " ' Value could not be casted to the expected type ( "
            + type_text + " )  nor to a sub-dictionary.\n")


def layer_state(layer):
    return json.loads(layer.to_json())


# ---- module entry, places and names -------------------------------------------------

def test_import_prints_finished_bindings_once_then_the_package_says_what_it_is():
    out = subprocess.run([sys.executable, "-c", "import ostrel; print(ostrel.__doc__.splitlines()[0])"], check=True,
                         capture_output=True, text=True).stdout
    assert out == "finished bindings\nThe SDK of the maker's neuromorphic chips and their USB boards.\n"


def test_free_functions_are_bound_before_local_types():
    # The fixture unit files its types first; key order binds its functions first, and
    # the submodule's attributes keep the order in which they were set.
    names = [n for n in vars(fixture) if not n.startswith("__")]
    assert names.index("rescale") < names.index("nested") < names.index("Layer")
    assert names.index("channel_name") < names.index("Layer")


def test_qualified_names_become_submodules_and_classes():
    assert isinstance(fixture.nested, type(ostrel))
    assert fixture.nested.__name__ == "ostrel_fixtures.fixture.nested"
    assert sys.modules["ostrel_fixtures.fixture.nested"] is fixture.nested
    assert (Chip.__name__, Layer.__name__, device.DeviceInfo.__name__, kestrum.BoxedPtr.__name__) == (
        "Chip", "Layer", "DeviceInfo", "BoxedPtr")
    # Member types without binders of their own are bound where their own names say.
    assert fixture.Pixel is Pixel and fixture.Mode.__name__ == "Mode"
    # A record's docstring names its members as properties, in its table's order.
    assert Layer.__doc__.startswith("Layer, a record of ostrel_fixtures.fixture: small, tiny, count, big, enabled, "
                                    "ratio, label, mode, origin, corners, weights, raw_text.\n")
    assert all(cls.__doc__.startswith(cls.__name__ + ", a record of ") for cls in (Chip, Layer, device.DeviceInfo))


def test_members_and_methods_take_snake_case_names_keys_keep_reflected_names():
    layer = Layer()
    assert isinstance(Layer.raw_text, property) and not hasattr(Layer, "rawText")
    for method in ("get_origin", "origin_copy", "scaled", "refuse", "to_json", "from_json"):
        assert callable(getattr(layer, method))
    assert "rawText" in layer_state(layer)["value0"]
    assert "rawText" not in dir(Layer)


def test_hidden_members_give_no_property():
    attributes = {n for n in dir(kestrum.BoxedPtr) if not n.startswith("_")}
    assert attributes == {"is_valid", "to_json", "from_json"}
    handle = fixture.boxed_chip()
    assert handle.is_valid() is True
    assert list(json.loads(handle.to_json())["value0"]) == ["address", "pid", "type"]


# ---- constructors ---------------------------------------------------------------------

def test_one_init_per_constructor_row_and_none_without_table():
    layer = Layer()
    assert (layer.small, layer.label, layer.mode, layer.weights, layer.raw_text) == (0, "", fixture.Mode.off, [], "")
    layer = Layer(7, "seven")
    assert (layer.small, layer.label) == (7, "seven")
    for bad in ((300, "x"), ("x",), ({"small": 1},)):
        with pytest.raises(TypeError):
            Layer(*bad)
    for cls in (device.OpenedDevice, kestrum.BoxedPtr):
        with pytest.raises(TypeError, match="No constructor defined"):
            cls()


def test_device_info_constructors_str_and_identity_equality():
    empty = device.DeviceInfo()
    assert (empty.serial_number, empty.usb_bus_number, empty.usb_device_address, empty.logic_version,
            empty.device_type_name, empty.daughter_board_num) == ("", 0, 0, 0, "", 0)
    info = device.DeviceInfo("SN", -1, 4, -2, "Board")
    assert (info.usb_bus_number, info.logic_version, info.daughter_board_num) == (4294967295, -2, 0)
    assert str(info) == "Bus 4294967295 Device 4 Board"
    copy = device.DeviceInfo(info)
    assert copy.to_json() == info.to_json()
    # No "__eq__" in its method table: Python's identity comparison applies.
    assert copy != info and info == info


# ---- properties -------------------------------------------------------------------------

CAST_ERRORS = [
    # (property, refused value, expected type text and bounds)
    ("small", 300, "unsigned char), integer bounds [0,255]"),
    ("small", -1, "unsigned char), integer bounds [0,255]"),
    ("small", "a", "unsigned char), integer bounds [0,255]"),
    ("tiny", 128, "signed char), integer bounds [-128,127]"),
    ("count", 2 ** 32, "unsigned int), integer bounds [0,4294967295]"),
    ("big", 2 ** 63, "), integer bounds [-9223372036854775808,9223372036854775807]"),
    ("enabled", "yes", "bool), integer bounds [0,1]"),
    ("ratio", "a", "double)"),
    ("mode", 1, "fixture::Mode)"),
    ("origin", "a", "fixture::Pixel)"),
    ("raw_text", 5, "<unsigned char>)"),  # names the stored type, not the accessor's
]


@pytest.mark.parametrize("name,value,expected", CAST_ERRORS)
def test_unconvertible_values_raise_type_error_and_leave_member(name, value, expected):
    layer = Layer(9, "keep")
    before = layer.to_json()
    with pytest.raises(TypeError) as error:
        setattr(layer, name, value)
    text = str(error.value)
    assert text.startswith(str(type(value)) + " could not be casted to expected type (") and text.endswith(expected)
    assert text.count("(") == 1
    assert layer.to_json() == before


def test_a_dict_given_to_a_member_without_member_table_is_a_type_error():
    layer = Layer(9, "keep")
    for name, expected in (("small", "unsigned char), integer bounds [0,255]"), ("weights", "std::vector<")):
        with pytest.raises(TypeError, match="^<class 'dict'> could not be casted to expected type "):
            setattr(layer, name, {"x": 1})
        with pytest.raises(TypeError) as error:
            setattr(layer, name, {})
        assert expected in str(error.value)
    assert (layer.small, layer.weights) == (9, [])


def test_properties_write_through_and_boundaries_are_accepted():
    layer = Layer()
    for name, value in (("small", 255), ("small", 0), ("tiny", -128), ("count", 4294967295), ("big", -2 ** 63),
                        ("enabled", True), ("ratio", 0.5), ("label", "ab"), ("mode", fixture.Mode.burst),
                        ("weights", [1, 2]), ("raw_text", "xy")):
        setattr(layer, name, value)
        assert getattr(layer, name) == value
    assert layer_state(layer)["value0"]["rawText"] == [ord("x"), ord("y")]


def test_lists_are_copies_records_are_views():
    layer = Layer()
    layer.weights = [1, 2]
    layer.weights.append(3)
    assert layer.weights == [1, 2]
    layer.origin.x = 5
    layer.corners[1].y = 6
    assert (layer.origin.x, layer.corners[1].y) == (5, 6)
    layer.corners[0] = Pixel(9, 9)  # replaces an item of the returned list only
    assert layer.corners[0].x == 0


def test_assigning_a_record_copies_it():
    layer = Layer()
    pixel = Pixel(1, 2)
    layer.origin = pixel
    pixel.x = 100
    assert (layer.origin.x, layer.origin.y) == (1, 2)


def test_nested_views_keep_their_owner_alive():
    chip = Chip()
    chip.layer.label = "inner"
    origin = chip.layer.origin
    corner = chip.layer.corners[1]
    by_method = chip.layer.get_origin()
    del chip
    gc.collect()
    origin.x = 42
    corner.y = 43
    assert by_method.x == 42  # the method's reference and the property view are one field
    owner_state = json.loads(origin.to_json())["value0"]
    assert owner_state == {"x": 42, "y": 0}
    assert corner.y == 43


def test_vector_items_are_views_of_their_owner():
    chip = Chip()
    chip.layers = [Layer(1, "a"), Layer(2, "b")]
    items = chip.layers
    items[1].small = 3
    items[1].origin.x = 4
    assert (chip.layers[1].small, chip.layers[1].origin.x) == (3, 4)
    chip.layers = []
    with pytest.raises(IndexError, match=r"^Chip\.layers\[0\] no longer exists$"):
        items[0].small = 3
    assert chip.layers == []


def test_enumeration_read_refers_to_the_field():
    layer = Layer()
    mode = layer.mode
    layer.mode = fixture.Mode.on
    assert mode == fixture.Mode.on
    assert [(m.name, int(m)) for m in fixture.Mode.__members__.values()] == [("off", 0), ("on", 1), ("burst", 5)]
    assert not hasattr(fixture, "off")


def test_unknown_attribute_is_kept_on_the_instance_only():
    layer = Layer()
    layer.rawText = "camel"
    assert layer.rawText == "camel" and layer.raw_text == ""


# ---- dict assignment ------------------------------------------------------------------

def test_dict_assignment_applies_present_keys_only(capsys):
    chip = Chip()
    # Keys are reflected names; the field takes the stored type (accessors are bypassed).
    chip.layer = {"small": 4, "origin": {"x": 1}, "rawText": [104, 105], "raw_text": "no member", "nothing": 1}
    assert (chip.layer.small, chip.layer.origin.x, chip.layer.origin.y, chip.layer.raw_text) == (4, 1, 0, "hi")
    chip.layer = {}
    assert chip.layer.small == 4
    chip.layer = {"origin": [("y", 8)]}  # anything dict() takes
    assert chip.layer.origin.y == 8
    assert capsys.readouterr().out == ""


def test_failed_dict_assignment_restores_everything_and_prints_innermost_first(capsys):
    chip = Chip()
    chip.layer = {"small": 1, "label": "old", "origin": {"x": 2, "y": 3}}
    before = chip.to_json()
    with pytest.raises(TypeError, match="'int' object is not iterable"):  # dict(300)
        chip.layer = {"small": 5, "label": "new", "origin": {"x": 7, "y": 300}}
    assert chip.to_json() == before
    assert capsys.readouterr().out == failure_line("y", "unsigned char") + failure_line("origin", "fixture::Pixel")


def test_failed_dict_assignment_second_key(capsys):
    opened = fixture.opened_device()
    before = opened.to_json()
    with pytest.raises(TypeError, match="'int' object is not iterable"):  # dict(-1)
        opened.device_info = {"serial_number": "changed", "usb_bus_number": -1}
    assert opened.to_json() == before
    assert capsys.readouterr().out == failure_line("usb_bus_number", "unsigned int")
    with pytest.raises(TypeError, match=r"^<class 'int'> could not be casted to expected type \(device::DeviceInfo\)$"):
        opened.device_info = 5


def test_sub_dict_that_dict_refuses_raises_its_python_error(capsys):
    layer = Layer()
    with pytest.raises(TypeError, match="fixture::Pixel"):
        layer.origin = 5  # neither a Pixel nor a dict: no dict form, no line
    with pytest.raises(TypeError, match="not iterable"):
        Chip().layer = {"origin": 7}
    assert capsys.readouterr().out == failure_line("origin", "fixture::Pixel")


DICT_ITEMS = [
    ("small", "abc", "unsigned char"),  # a ValueError, as dict("abc") raises
    ("small", 300, "unsigned char"),
    ("small", [1, 2], "unsigned char"),
    ("small", None, "unsigned char"),
    ("count", 2.5, "unsigned int"),
    ("origin", "ab", "fixture::Pixel"),
    ("origin", 7, "fixture::Pixel"),
]


@pytest.mark.parametrize("key,item,type_text", DICT_ITEMS)
def test_a_dict_item_neither_convertible_nor_dict_like_raises_what_dict_raises(key, item, type_text, capsys):
    with pytest.raises(Exception) as expected:
        dict(item)
    chip = Chip()
    chip.layer = {"small": 1, "label": "old"}
    before = chip.to_json()
    with pytest.raises(type(expected.value)) as error:
        chip.layer = {"small": 4, "label": "new", "origin": {"x": 3}, key: item}
    assert str(error.value) == str(expected.value)
    assert chip.to_json() == before
    assert capsys.readouterr().out == failure_line(key, type_text)


@pytest.mark.parametrize("item", [{"a": 1}, [("a", 1)], {}])
def test_a_dict_like_item_for_a_member_without_members_is_a_type_error(item, capsys):
    chip = Chip()
    before = chip.to_json()
    with pytest.raises(TypeError, match=r"^<class '(dict|list)'> could not be casted to expected type \(unsigned char\)"):
        chip.layer = {"small": item}
    assert chip.to_json() == before
    assert capsys.readouterr().out == failure_line("small", "unsigned char")


def test_opened_device_info_view_survives_its_owner():
    opened = fixture.opened_device()
    info = opened.device_info
    info.serial_number = "new"
    assert opened.device_info.serial_number == "new"
    opened.device_info = {"serial_number": "dict"}
    assert info.serial_number == "dict" and info.usb_bus_number == 1
    del opened
    gc.collect()
    assert str(info) == "Bus 1 Device 2 Board"


# ---- JSON ---------------------------------------------------------------------------------

def test_json_round_trip_covers_every_member():
    source = Chip()
    source.id = 3
    source.layer = {"small": 200, "tiny": -5, "count": 7, "big": -2 ** 40, "enabled": True, "ratio": 0.1,
                    "label": "L", "origin": {"x": 1, "y": 2}, "weights": [4, 5]}
    source.layer.mode = fixture.Mode.burst
    source.layer.raw_text = "r"
    source.layer.corners[1].x = 9
    source.layers = [Layer(1, "a")]
    target = Chip()
    target.from_json(source.to_json())
    assert target.to_json() == source.to_json()
    assert (target.layer.mode, target.layer.raw_text, target.layer.corners[1].x, target.layers[0].label) == (
        fixture.Mode.burst, "r", 9, "a")


@pytest.mark.parametrize("change,message", [
    (lambda s: s["value0"]["layer"].__setitem__("small", 300), "layer.small.*300"),
    (lambda s: s["value0"]["layer"].pop("label"), "label"),
    (lambda s: s["value0"]["layer"].__setitem__("enabled", 1), "layer.enabled.: expected true or false"),
    (lambda s: s["value0"]["layer"].__setitem__("mode", 2), "layer.mode.: value 2 names no enumerator of fixture::Mode"),
])
def test_failed_from_json_leaves_the_object_unchanged(change, message):
    source = Chip()
    source.id = 1
    source.layer.small = 2
    state = json.loads(source.to_json())
    state["value0"]["id"] = 99  # read before the failure
    change(state)
    target = Chip()
    target.layer.label = "kept"
    before = target.to_json()
    with pytest.raises(RuntimeError, match=message):
        target.from_json(json.dumps(state))
    assert target.to_json() == before
    with pytest.raises(RuntimeError):
        target.from_json("not json")
    assert target.to_json() == before


# ---- methods and free functions -------------------------------------------------------------

@pytest.mark.parametrize("text,message", [
    ("[" * 300000, "JSON text nests deeper than 256 levels"),
    ('{"a":' * 300000, "JSON text nests deeper than 256 levels"),
    ('{"value0": null}', "JSON value of fixture::nested::Chip: expected a JSON object"),
    ('{"value0": {"id": 1}}', "JSON Parsing failed - provided NVP (layer) not found"),
    ('{"value0": {"id": 1, "layer": null}}', "JSON key 'layer': expected a JSON object"),
    ('{"value0": {"id": 1, "layer": {"small": 1, "tiny": 2}}}', "JSON Parsing failed - provided NVP (count) not found"),
])
def test_from_json_errors_are_exact_and_the_same_on_a_small_thread(text, message):
    outcome = []

    def load():
        try:
            Chip().from_json(text)
        except RuntimeError as e:
            outcome.append(str(e))

    previous = threading.stack_size(256 * 1024)
    try:
        thread = threading.Thread(target=load)
        thread.start()
        thread.join()
    finally:
        threading.stack_size(previous)
    assert outcome == [message]
    with pytest.raises(RuntimeError) as error:
        Chip().from_json(text)
    assert str(error.value) == message


def test_methods_return_copies_references_and_raise():
    layer = Layer(2, "m")
    layer.weights = [1, 2]
    assert layer.scaled(3) == [3, 6]
    copy = layer.origin_copy()
    copy.x = 50
    assert layer.origin.x == 0
    layer.get_origin().y = 60
    assert layer.origin.y == 60
    assert str(layer) == "m:2"
    layer.refuse(10)
    with pytest.raises(ValueError, match="value 11 is above 10"):
        layer.refuse(11)
    with pytest.raises(TypeError):
        layer.scaled(-1)


def test_eq_row_gives_value_equality():
    assert Pixel(1, 2) == Pixel(1, 2)
    assert Pixel(1, 2) != Pixel(2, 1)
    # Another type is refused, as a proxy refuses it, not compared by identity.
    for other in (5, None, "(1, 2)", Layer()):
        with pytest.raises(TypeError):
            Pixel(1, 2) == other
        with pytest.raises(TypeError):
            Pixel(1, 2) != other
    with pytest.raises(TypeError, match="unhashable"):
        hash(Pixel(1, 2))
    layer = Layer()
    assert layer != Layer() and layer == layer  # no "__eq__" row


def test_a_module_hook_adds_a_hand_made_class_once_the_generated_ones_exist():
    assert fixture.HandMade.made_after_generated_classes is True
    assert fixture.HandMade().answer() == 42


def test_free_functions():
    assert fixture.rescale(1.0, 2.0, 4.0, 8.0) == (0.25, 0.25)
    assert fixture.channel_name(1) == "low"
    assert fixture.channel_name(64) is None
    with pytest.raises(TypeError):
        fixture.channel_name(-1)
