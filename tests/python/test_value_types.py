"""Pairs and N-dimensional arrays in Python: their classes, and array members of records as nested lists."""
import gc
import itertools
import json

import pytest

import ostrel
from ostrel_fixtures import fixture
from ostrel.util import tensor

ConvLayer = fixture.values.ConvLayer
Network = fixture.values.Network

INCONSISTENT = "Input vector dimensions are not consistent."

VEC2_CLASSES = {
    # class name: (element type text, bounds)
    "Vec2_unsigned_char": ("unsigned char", (0, 255)),
    "Vec2_bool": ("bool", (0, 1)),
    "Vec2_int": ("int", (-2147483648, 2147483647)),
    "Vec2_unsigned_int": ("unsigned int", (0, 4294967295)),
}

ARRAY_CLASSES = {
    # class name: (rank, element range or None for bool)
    "Array2Int8": (2, (-128, 127)),
    "Array4Int8": (4, (-128, 127)),
    "Array4Bool": (4, None),
    "Array1Int16": (1, (-32768, 32767)),
    "Array1Bool": (1, None),
    "Array3Int16": (3, (-32768, 32767)),
    "Array3Bool": (3, None),
}

# Array members of the fixture layer: (property, dict key, class name)
ARRAY_MEMBERS = [
    ("weights", "weights", "Array4Int8"),
    ("weights_kill_bit", "weightsKillBit", "Array4Bool"),
    ("biases", "biases", "Array1Int16"),
    ("biases_kill_bit", "biasesKillBit", "Array1Bool"),
    ("neurons_initial_value", "neuronsInitialValue", "Array3Int16"),
    ("neurons_value_kill_bit", "neuronsValueKillBit", "Array3Bool"),
    ("synapses", "synapses", "Array2Int8"),
]

KEY_OF = {prop: key for prop, key, _ in ARRAY_MEMBERS}
CLASS_OF = {prop: name for prop, _, name in ARRAY_MEMBERS}


def state(obj):
    return json.loads(obj.to_json())["value0"]


def failure_line(member, type_text):
    return ("Failed reading dictionary member ' " + member + " ' Value could not be casted to the expected type ( "
            + type_text + " )  nor to a sub-dictionary.\n")


def nested(shape, value):
    """A rectangular nested list of the given shape whose items come from value(flat index)."""
    counter = itertools.count()

    def level(k):
        if k == len(shape) - 1:
            return [value(next(counter)) for _ in range(shape[k])]
        return [level(k + 1) for _ in range(shape[k])]

    return level(0)


# ---- where the classes come from --------------------------------------------------------

def test_value_classes_are_made_on_demand_where_their_names_say():
    for name in VEC2_CLASSES:
        cls = getattr(ostrel, name)
        assert cls.__module__ == "ostrel" and cls.__name__ == name
    for name in ARRAY_CLASSES:
        cls = getattr(tensor, name)
        assert cls.__module__ == "ostrel.util.tensor"
        assert cls.__doc__.startswith(name + ", a record of ostrel.util.tensor: dimensions, offsets, values.\n")


# ---- Vec2 -------------------------------------------------------------------------------

@pytest.mark.parametrize("cls,args,text", [
    ("Vec2_unsigned_char", (), "(0,0)"),
    ("Vec2_unsigned_char", (65, 66), "(65,66)"),
    ("Vec2_unsigned_char", (200, 7), "(200,7)"),
    ("Vec2_bool", (True, False), "(1,0)"),
    ("Vec2_bool", (), "(0,0)"),
    ("Vec2_int", (-1, 2), "(-1,2)"),
    ("Vec2_int", (-2147483648, 2147483647), "(-2147483648,2147483647)"),
    ("Vec2_unsigned_int", (4294967295, 0), "(4294967295,0)"),
])
def test_vec2_constructors_and_text(cls, args, text):
    value = getattr(ostrel, cls)(*args)
    assert str(value) == text
    assert (value.x, value.y) == (args or (0, 0))
    if cls == "Vec2_bool":
        assert type(value.x) is bool


@pytest.mark.parametrize("name", VEC2_CLASSES)
def test_vec2_bounds_are_refused_not_wrapped(name):
    type_text, (low, high) = VEC2_CLASSES[name]
    cls = getattr(ostrel, name)
    value = cls(low, high)
    # Vec2_bool takes any number by its truth; its bounds only show in the text.
    for bad in (low - 1, high + 1) if name != "Vec2_bool" else ():
        with pytest.raises(TypeError, match="incompatible constructor arguments"):
            cls(bad, low)
        with pytest.raises(TypeError) as error:
            value.x = bad
        assert str(error.value) == (f"<class 'int'> could not be casted to expected type ({type_text}), "
                                    f"integer bounds [{low},{high}]")
    for bad in ("a", [1], 2.5 if name != "Vec2_bool" else "2.5"):
        with pytest.raises(TypeError, match=rf"could not be casted to expected type \({type_text}\), integer bounds"):
            value.x = bad
    assert (value.x, value.y) == (low, high)


def test_vec2_bool_takes_truth_values_and_int_takes_bools():
    flags = ostrel.Vec2_bool(True, True)
    for value, stored in ((None, False), (2, True), (0.0, False), (1, True)):
        flags.x = value
        assert flags.x is stored and flags.y is True
    pair = ostrel.Vec2_int()
    pair.x = True
    assert (pair.x, pair.y) == (1, 0)


def test_vec2_has_identity_equality_and_dynamic_attributes():
    a, b = ostrel.Vec2_int(1, 2), ostrel.Vec2_int(1, 2)
    assert a != b and a == a
    a.note = "kept"
    assert (a.note, a.x, a.y) == ("kept", 1, 2)
    assert "object at 0x" in repr(a)


def test_a_dict_given_to_a_coordinate_is_a_type_error():
    value = ostrel.Vec2_unsigned_int(3, 4)
    with pytest.raises(TypeError, match=r"^<class 'dict'> could not be casted to expected type \(unsigned int\)"):
        value.x = {}
    assert str(value) == "(3,4)"


def test_vec2_json_round_trip_and_key_rules():
    value = ostrel.Vec2_unsigned_char(3, 4)
    assert json.loads(value.to_json()) == {"value0": {"x": 3, "y": 4}}
    assert value.to_json().index('"x"') < value.to_json().index('"y"')
    copy = ostrel.Vec2_unsigned_char()
    copy.from_json(value.to_json())
    assert str(copy) == "(3,4)"
    for text, expected in (('{"value0": {"y": 2, "x": 1, "z": 9}}', "(1,2)"),
                           ('{"other": {"x": 5, "y": 6}}', "(5,6)")):
        copy.from_json(text)
        assert str(copy) == expected
    flags = ostrel.Vec2_bool(True, False)
    assert json.loads(flags.to_json()) == {"value0": {"x": True, "y": False}}


@pytest.mark.parametrize("cls,text,message", [
    ("Vec2_unsigned_char", '{"value0": {"x": 5}}', r"JSON Parsing failed - provided NVP \(y\) not found"),
    ("Vec2_unsigned_char", '{"value0": {"x": 300, "y": 1}}', "300 is out of range"),  # never cut to 44
    ("Vec2_unsigned_int", '{"value0": {"x": -1, "y": 1}}', "x"),
    ("Vec2_int", '{"value0": {"x": 1, "y": 2147483648}}', "y"),
    ("Vec2_bool", '{"value0": {"x": true, "y": 1}}', "y.: expected true or false"),
    ("Vec2_int", '[1, 2]', "expected a JSON object"),
])
def test_vec2_from_json_failures_change_nothing(cls, text, message):
    value = getattr(ostrel, cls)(False, True) if cls == "Vec2_bool" else getattr(ostrel, cls)(7, 8)
    before = str(value)
    with pytest.raises(RuntimeError, match=message):
        value.from_json(text)
    assert str(value) == before


# ---- Vec2 members of records --------------------------------------------------------------

def test_vec2_member_reads_are_views_that_keep_the_record_alive():
    layer = ConvLayer()
    stride = layer.stride
    stride.x = 3
    assert state(layer)["stride"] == {"x": 3, "y": 0}
    hop = layer.hop
    del layer
    gc.collect()
    hop.y = -5
    assert str(hop) == "(0,-5)"


def test_vec2_member_assignment_copies_and_refuses_other_types():
    layer = ConvLayer()
    pair = ostrel.Vec2_unsigned_int(4294967295, 1)
    layer.size = pair
    pair.x = 0
    assert str(layer.size) == "(4294967295,1)"
    for value, member, name in (((1, 2), "stride", "Vec2_unsigned_char"), (pair, "hop", "Vec2_int"),
                                (None, "mirror", "Vec2_bool"), ([1, 2], "size", "Vec2_unsigned_int")):
        with pytest.raises(TypeError) as error:
            setattr(layer, member, value)
        assert str(error.value) == f"{type(value)} could not be casted to expected type ({name})"
    assert str(layer.size) == "(4294967295,1)" and str(layer.hop) == "(0,0)"


def test_vec2_member_takes_a_dict_all_or_nothing(capsys):
    layer = ConvLayer()
    layer.stride = ostrel.Vec2_unsigned_char(1, 2)
    layer.stride = {"x": 9}
    layer.stride = {"y": 8, "q": 1}
    layer.stride = {}
    assert str(layer.stride) == "(9,8)"
    with pytest.raises(TypeError, match=r"^<class 'list'> could not be casted to expected type \(Vec2_bool\)$"):
        layer.mirror = [("y", 1)]  # a property takes a dict itself, not what dict() would take
    assert capsys.readouterr().out == ""
    # What dict() raises for an item that neither converts nor is dict-like; a dict for a number is a TypeError.
    for bad, refused, error in (({"x": 7, "y": 300}, "y", TypeError), ({"x": 7, "y": "ab"}, "y", ValueError),
                                ({"x": {}, "y": 1}, "x", TypeError)):
        with pytest.raises(error):
            layer.stride = bad
        assert str(layer.stride) == "(9,8)"
        assert capsys.readouterr().out == failure_line(refused, "unsigned char")


# ---- array classes --------------------------------------------------------------------------

@pytest.mark.parametrize("name,args,dimensions,offsets,values", [
    ("Array4Int8", (), [0, 0, 0, 0], [0, 0, 0, 0], []),
    ("Array4Int8", ([0, 0, 0, 0],), [0, 0, 0, 0], [0, 0, 0, 1], []),
    ("Array4Int8", (1, 2, 1, 2), [1, 2, 1, 2], [4, 2, 2, 1], [0] * 4),
    ("Array1Int16", (3,), [3], [1], [0, 0, 0]),
    ("Array1Int16", (7, 3), [3], [1], [7, 7, 7]),
    ("Array1Int16", ((3,),), [3], [1], [0, 0, 0]),
    ("Array2Int8", (2, 3), [2, 3], [3, 1], [0] * 6),
    ("Array2Int8", (2, 3, 4), [3, 4], [4, 1], [2] * 12),
    ("Array2Int8", (-128, 1, 1), [1, 1], [1, 1], [-128]),
    ("Array2Int8", (2, 0), [2, 0], [0, 1], []),
    ("Array4Bool", (True, 1, 1, 1, 2), [1, 1, 1, 2], [2, 2, 2, 1], [True, True]),
    ("Array3Bool", (1, 2, 1), [1, 2, 1], [2, 1, 1], [False, False]),
    ("Array1Bool", (True, 2), [2], [1], [True, True]),
    ("Array3Int16", (-32768, 1, 1, 2), [1, 1, 2], [2, 2, 1], [-32768, -32768]),
])
def test_array_constructors(name, args, dimensions, offsets, values):
    array = getattr(tensor, name)(*args)
    assert (array.dimensions, array.offsets, array.values) == (dimensions, offsets, values)


@pytest.mark.parametrize("name,args", [
    ("Array2Int8", (1,)),               # too few extents
    ("Array2Int8", (-1, 2)),            # negative extent
    ("Array2Int8", (128, 1, 1)),        # fill out of range, not wrapped
    ("Array1Int16", (40000, 1)),
    ("Array1Int16", (2 ** 64,)),
    ("Array2Int8", ([1, 2, 3],)),       # a sequence of the wrong length
    ("Array2Int8", (1.5, 2)),
    ("Array4Int8", ("ab",)),
])
def test_array_constructor_arguments_that_fit_no_overload(name, args):
    with pytest.raises(TypeError, match="incompatible constructor arguments"):
        getattr(tensor, name)(*args)


def test_array_shapes_whose_count_does_not_fit_32_bits_are_refused():
    with pytest.raises(ValueError, match="element count must fit 32 bits"):
        tensor.Array4Int8(2 ** 20, 2 ** 20, 2 ** 20, 1)
    with pytest.raises(ValueError, match="element count must fit 32 bits"):
        tensor.Array1Bool(True, 2 ** 32)


def test_array_properties_replace_one_member_and_hand_out_copies():
    array = tensor.Array2Int8(2, 3)
    array.dimensions = [5, 5]
    assert (array.dimensions, array.offsets, array.values) == ([5, 5], [3, 1], [0] * 6)
    array.values = [1]
    assert state(array)["values"] == [1]
    array.dimensions.append(9)
    array.values[0] = 7
    assert (array.dimensions, array.values) == ([5, 5], [1])
    flags = tensor.Array4Bool(True, 1, 1, 1, 2)
    flags.values = [0, 1, 2, None]
    assert flags.values == [False, True, True, False]
    array.values = ()
    assert array.values == []


def test_array_property_type_errors_name_the_member_type():
    array = tensor.Array4Int8(1, 1, 1, 2)
    before = array.to_json()
    cases = [
        ("dimensions", [1, 2, 3], "std::array<"),
        ("offsets", {"x": 1}, "std::array<"),
        ("values", [1000], "std::vector<signed char"),
        ("values", [-129], "std::vector<signed char"),
        ("values", [1.0], "std::vector<signed char"),
        ("values", None, "std::vector<signed char"),
        ("values", "ab", "std::vector<signed char"),
        ("dimensions", [1, 1, 1, -1], "std::array<"),
    ]
    for member, value, type_start in cases:
        with pytest.raises(TypeError) as error:
            setattr(array, member, value)
        prefix = f"{type(value)} could not be casted to expected type ({type_start}"
        assert str(error.value).startswith(prefix) and str(error.value).endswith(")"), member
        assert "integer bounds" not in str(error.value)
    assert array.to_json() == before
    with pytest.raises(TypeError, match=r"std::vector<short"):
        tensor.Array1Int16(1).values = [32768]


def test_array_json_form_and_round_trip():
    array = tensor.Array2Int8(1, 2, 3)
    assert state(array) == {"dimensions": {"value0": 2, "value1": 3}, "offsets": {"value0": 3, "value1": 1},
                            "values": [1, 1, 1, 1, 1, 1]}
    flags = tensor.Array1Bool(True, 2)
    flags.values = [True, False]
    assert state(flags)["values"] == [True, False]
    for source in (tensor.Array3Int16(), tensor.Array3Int16(-7, 2, 1, 3), flags):
        target = type(source)()
        target.from_json(source.to_json())
        assert (target.dimensions, target.offsets, target.values) == (source.dimensions, source.offsets,
                                                                      source.values)
    # Entries of dimensions and offsets are read by position, whatever their keys.
    target = tensor.Array2Int8()
    target.from_json('{"v": {"dimensions": {"a": 1, "b": 2}, "offsets": [2, 1, 9], "values": [-128, 127]}}')
    assert (target.dimensions, target.offsets, target.values) == ([1, 2], [2, 1], [-128, 127])


@pytest.mark.parametrize("text,message", [
    ('{"value0": {"dimensions": [1, 2], "offsets": [2, 1]}}', r"NVP \(values\) not found"),
    ('{"value0": {"dimensions": [1, 2], "offsets": [2, 1], "values": [200, 1]}}', "200 is out of range"),
    ('{"value0": {"dimensions": [1], "offsets": [2, 1], "values": [1, 2]}}', "dimensions"),
    ('{"value0": {"dimensions": [1, 2], "offsets": [2, 1], "values": [1]}}', "need 2 values, found 1"),
    ('{"value0": {"dimensions": [1, 2], "offsets": [-2, 1], "values": [1, 2]}}', "offsets"),
])
def test_array_from_json_failures_change_nothing(text, message):
    array = tensor.Array2Int8(5, 1, 1)
    before = array.to_json()
    with pytest.raises(RuntimeError, match=message):
        array.from_json(text)
    assert array.to_json() == before


# ---- array members of records as nested lists --------------------------------------------------

def element(class_name):
    """Items of a nested list for the class: bools, or signed values reaching both bounds."""
    _, limits = ARRAY_CLASSES[class_name]
    if limits is None:
        return lambda i: i % 3 == 1
    low, high = limits
    return lambda i: (low, high, -1, 0, 1)[i % 5]


@pytest.mark.parametrize("prop,key,class_name", ARRAY_MEMBERS)
def test_nested_lists_round_trip_in_row_major_order(prop, key, class_name):
    rank = ARRAY_CLASSES[class_name][0]
    shape = (2, 3, 1, 4)[:rank]
    value = element(class_name)
    items = nested(shape, value)
    layer = ConvLayer()
    setattr(layer, prop, items)
    assert getattr(layer, prop) == items
    member = state(layer)[key]
    count = 1
    for extent in shape:
        count *= extent
    strides = [1] * rank
    for k in range(rank - 2, -1, -1):
        strides[k] = strides[k + 1] * shape[k + 1]
    assert list(member["dimensions"].values()) == list(shape)
    assert list(member["offsets"].values()) == strides
    assert member["values"] == [value(i) for i in range(count)]
    if ARRAY_CLASSES[class_name][1] is None:
        assert all(type(v) is bool for v in member["values"])


def test_rank_two_list_gives_row_major_array_and_a_fresh_list_each_read():
    layer = ConvLayer()
    layer.synapses = [[1, 2, 3], [4, 5, 6]]
    assert state(layer)["synapses"] == {"dimensions": {"value0": 2, "value1": 3},
                                        "offsets": {"value0": 3, "value1": 1}, "values": [1, 2, 3, 4, 5, 6]}
    first = layer.synapses
    first[0][0] = 99
    first.append([7, 8, 9])
    assert layer.synapses == [[1, 2, 3], [4, 5, 6]] and layer.synapses is not layer.synapses


@pytest.mark.parametrize("prop,items,dimensions,offsets", [
    ("synapses", [[], []], [2, 0], [0, 1]),
    ("synapses", [], [0, 0], [0, 1]),
    ("neurons_initial_value", [[[]]], [1, 1, 0], [0, 0, 1]),
    ("neurons_value_kill_bit", [[]], [1, 0, 0], [0, 0, 1]),
    ("weights", [], [0, 0, 0, 0], [0, 0, 0, 1]),
    ("weights_kill_bit", [[[], []]], [1, 2, 0, 0], [0, 0, 0, 1]),
])
def test_empty_levels_give_zero_extents_and_the_same_list_back(prop, items, dimensions, offsets):
    layer = ConvLayer()
    rank = ARRAY_CLASSES[CLASS_OF[prop]][0]
    setattr(layer, prop, nested((1,) * rank, lambda i: 1))
    setattr(layer, prop, items)
    member = state(layer)[KEY_OF[prop]]
    assert (list(member["dimensions"].values()), list(member["offsets"].values()), member["values"]) == (
        dimensions, offsets, [])
    assert getattr(layer, prop) == items
    # The JSON form of the empty array reads back as itself.
    other = ConvLayer()
    other.from_json(layer.to_json())
    assert getattr(other, prop) == items


def test_an_empty_flat_list_gives_an_array_without_values():
    layer = ConvLayer()
    layer.biases = [1, 2]
    layer.biases = []
    member = state(layer)["biases"]
    assert (list(member["dimensions"].values()), list(member["offsets"].values()), member["values"]) == ([0], [1], [])
    assert layer.biases == []


def test_a_default_array_member_lists_as_empty():
    layer = ConvLayer()
    assert [getattr(layer, prop) for prop, _, _ in ARRAY_MEMBERS] == [[]] * len(ARRAY_MEMBERS)


@pytest.mark.parametrize("prop,items", [
    ("synapses", [[1, 2], [3]]),
    ("synapses", [[], [1]]),
    ("synapses", [[1], []]),
    ("neurons_initial_value", [[[1, 2], [3, 4]], [[5, 6]]]),
    ("neurons_initial_value", [[[1, 2], [3, 4]], [[5, 6], [7]]]),
    ("neurons_value_kill_bit", [[[True]], [[]]]),
    ("weights", [[[[1, 2, 3]]], [[[1, 2, 3], [4, 5, 6]]]]),
    ("weights", [[[[1, 2, 3]], [[1, 2]]]]),
    ("weights_kill_bit", [[[[True], [False]], [[True]]]]),
])
def test_ragged_lists_are_refused_and_the_member_kept(prop, items):
    layer = ConvLayer()
    rank = ARRAY_CLASSES[CLASS_OF[prop]][0]
    setattr(layer, prop, nested((1,) * rank, lambda i: 1))
    before = layer.to_json()
    with pytest.raises(ValueError, match="^" + INCONSISTENT + "$"):
        setattr(layer, prop, items)
    assert layer.to_json() == before


@pytest.mark.parametrize("prop,value,class_name", [
    ("synapses", [1, 2], "Array2Int8"),               # too shallow
    ("synapses", [[[1]]], "Array2Int8"),              # too deep
    ("synapses", [[200]], "Array2Int8"),              # not wrapped to -56
    ("synapses", [[-129]], "Array2Int8"),
    ("weights", [[[[128]]]], "Array4Int8"),
    ("biases", [32768], "Array1Int16"),
    ("neurons_initial_value", [[[-32769]]], "Array3Int16"),
    ("biases", [1.0], "Array1Int16"),
    ("biases", "ab", "Array1Int16"),
    ("biases_kill_bit", [[True]], "Array1Bool"),
    ("weights_kill_bit", ["ab"], "Array4Bool"),
    ("synapses", None, "Array2Int8"),
    ("synapses", tensor.Array2Int8(1, 1, 1), "Array2Int8"),  # the array class is not a nested list
])
def test_values_that_are_not_nested_lists_of_the_element_type_are_type_errors(prop, value, class_name):
    layer = ConvLayer()
    layer.synapses = [[5]]
    layer.biases = [5]
    before = layer.to_json()
    with pytest.raises(TypeError) as error:
        setattr(layer, prop, value)
    assert str(error.value) == f"{type(value)} could not be casted to expected type (util::tensor::{class_name})"
    assert layer.to_json() == before


def test_bool_members_take_values_by_their_truth():
    layer = ConvLayer()
    layer.biases_kill_bit = [0, 1, 2, None]
    assert layer.biases_kill_bit == [False, True, True, False]
    items = nested((1, 2, 2, 2), lambda i: i % 3 == 0)
    layer.weights_kill_bit = items
    assert layer.weights_kill_bit == items


def test_a_dict_fills_the_stored_array_only_when_it_stays_consistent(capsys):
    layer = ConvLayer()
    layer.synapses = [[1, 1], [1, 1]]
    layer.synapses = {"dimensions": [2, 2], "values": [1, 2, 3, 4], "other": 1}
    assert layer.synapses == [[1, 2], [3, 4]]
    # Values that do not fit the dimensions, or offsets that are not their strides, are
    # refused as a whole: the array never holds what it cannot list.
    for inconsistent, text in (({"values": [1, 2, 3]}, r"need 4 values, found 3"),
                               ({"dimensions": [1, 4]}, r"offsets \(2, 1\) are not the row-major strides"),
                               ({"dimensions": [4294967296, 2]}, r"too large")):
        with pytest.raises(ValueError, match=text):
            layer.synapses = inconsistent
        assert layer.synapses == [[1, 2], [3, 4]]
    layer.synapses = {"dimensions": [1, 4], "offsets": [4, 1]}
    assert layer.synapses == [[1, 2, 3, 4]]
    before = layer.to_json()
    with pytest.raises(ValueError, match="^dictionary update sequence element #0 has length 1; 2 is required$"):
        layer.synapses = {"dimensions": [3, 3], "offsets": "ab"}
    assert layer.to_json() == before
    assert capsys.readouterr().out.startswith("Failed reading dictionary member ' offsets ' ")
    # Inside an enclosing record, the array's member line names it.
    network = Network()
    with pytest.raises(ValueError, match=r"need 1 values, found 2"):
        network.layer = {"features": 4, "synapses": {"dimensions": [1, 1], "offsets": [1, 1], "values": [1, 2]}}
    assert network.layer.features == 0
    assert capsys.readouterr().out == failure_line("synapses", "util::tensor::Array2Int8")


# ---- records assigned from dicts: all or nothing -----------------------------------------------

def test_dict_for_an_enclosing_record_takes_nested_lists_arrays_and_dicts(capsys):
    network = Network()
    network.layer = {"features": 3, "stride": {"x": 2}, "hop": ostrel.Vec2_int(-1, 2),
                     "synapses": [[1, 2], [3, 4]], "biases": tensor.Array1Int16(-7, 2),
                     "neuronsValueKillBit": [[[True, False]]], "weights": {"dimensions": [0, 0, 0, 0]},
                     "mirror": [("y", True)]}
    layer = network.layer
    assert (layer.features, str(layer.stride), str(layer.hop), str(layer.mirror)) == (3, "(2,0)", "(-1,2)", "(0,1)")
    assert (layer.synapses, layer.biases, layer.neurons_value_kill_bit) == ([[1, 2], [3, 4]], [-7, -7],
                                                                            [[[True, False]]])
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("bad,member,type_text,error", [
    ({"synapses": [[1, 2], [3]]}, "synapses", "util::tensor::Array2Int8", ValueError),
    ({"weights": [[[[1]]], [[[2], [3]]]]}, "weights", "util::tensor::Array4Int8", ValueError),
    ({"synapses": [[200]]}, "synapses", "util::tensor::Array2Int8", ValueError),  # dict() of the list fails
    ({"stride": {"y": 256}}, "stride", "Vec2_unsigned_char", TypeError),
    ({"size": 5}, "size", "Vec2_unsigned_int", TypeError),
])
def test_failed_dict_for_an_enclosing_record_restores_everything(capsys, bad, member, type_text, error):
    network = Network()
    network.id = 1
    network.layer = {"features": 1, "stride": {"x": 1, "y": 1}, "synapses": [[1]], "weights": [[[[1, 2]]]]}
    before = network.to_json()
    assignment = {"features": 2, "stride": {"x": 9}, "synapses": [[7, 7]], "biases": [4], "hop": {"x": 3}}
    assignment.update(bad)
    capsys.readouterr()
    with pytest.raises(error):
        network.layer = assignment
    assert network.to_json() == before
    out = capsys.readouterr().out
    # One line for the failing member of the layer; a Vec2's own coordinate line comes before it.
    assert out.endswith(failure_line(member, type_text))
    assert out.count("Failed reading") == (2 if type_text.startswith("Vec2") and isinstance(bad[member], dict) else 1)


def test_record_json_holds_arrays_and_pairs_and_reads_back():
    layer = ConvLayer()
    layer.weights = [[[[-128, 127]]]]
    layer.weights_kill_bit = [[[[True, False]]]]
    layer.mirror = {"y": True}
    layer.size = ostrel.Vec2_unsigned_int(4294967295, 3)
    text = layer.to_json()
    assert state(layer)["weights"]["values"] == [-128, 127]
    assert state(layer)["mirror"] == {"x": False, "y": True}
    copy = ConvLayer()
    copy.from_json(text)
    assert copy.to_json() == text
    assert (copy.weights, copy.weights_kill_bit, str(copy.size)) == ([[[[-128, 127]]]], [[[[True, False]]]],
                                                                     "(4294967295,3)")
