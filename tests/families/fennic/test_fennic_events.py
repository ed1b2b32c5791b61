"""Fennic events and measurements from Python: the classes, every member's range, JSON, the
codec's three functions and where they live."""
import json
import math

import pytest

import ostrel
from ostrel.fennic import event as ev
from event_helpers import make

U8, U16, U32, I8, I16, BOOL = "u8", "u16", "u32", "i8", "i16", "bool"
# The type texts are the compiler's: g++ writes "short unsigned int" and "short int".
WIDTHS = {
    U8: (("unsigned char",), 0, 255),
    U16: (("unsigned short", "short unsigned int"), 0, 65535),
    U32: (("unsigned int",), 0, 4294967295),
    I8: (("signed char",), -128, 127),
    I16: (("short", "short int"), -32768, 32767),
}
T = ("timestamp", U32)

# Properties in member order with their member types: every member, the timestamps included.
CLASSES = {
    "Spike": [("layer", U8), ("feature", U16), ("y", U8), ("x", U8), T],
    "RouterEvent": [("layer", U8), ("feature", U16), ("y", U8), ("x", U8)],
    "KillSensorPixel": [("y", U8), ("x", U8)],
    "ResetSensorPixel": [],
    "WriteNeuronValue": [("layer", U8), ("address", U32), ("kill", BOOL), ("neuron_state", I16)],
    "ReadNeuronValue": [("layer", U8), ("address", U32), ("monitor_tag", U8)],
    "WriteWeightValue": [("layer", U8), ("address", U32), ("kill", BOOL), ("weight", I8)],
    "ReadWeightValue": [("layer", U8), ("address", U32), ("monitor_tag", U8)],
    "WriteBiasValue": [("layer", U8), ("address", U32), ("kill", BOOL), ("bias", I16)],
    "ReadBiasValue": [("layer", U8), ("address", U32), ("monitor_tag", U8)],
    "WriteRegisterValue": [("layer", U8), ("index", U8), ("data", U16)],
    "ReadRegisterValue": [("layer", U8), ("index", U8)],
    "WriteMemoryValue": [("layer", U8), ("address", U16), ("data", U16)],
    "ReadMemoryValue": [("layer", U8), ("address", U16)],
    "ReadProbe": [("core", U8)],
    "DvsEvent": [("p", BOOL), ("y", U8), ("x", U8), ("layer", U8), T],
    "InputInterfaceEvent": [("value", U32), ("msp", BOOL), T],
    "NeuronValue": [("monitor_tag", U8), ("kill", BOOL), ("neuron_state", I16), T],
    "BiasValue": [("monitor_tag", U8), ("kill", BOOL), ("bias", I16), T],
    "WeightValue": [("monitor_tag", U8), ("kill", BOOL), ("weight", I8), T],
    "RegisterValue": [("layer", U8), ("index", U8), ("data", U16), T],
    "MemoryValue": [("layer", U8), ("address", U16), ("data", U16), T],
    "BistValue": [("layer", U8), ("address", U16), ("block", U8), ("word_part", U8), ("type", U8),
                  ("data", U16), ("expected", U16), ("error_code", U8)],
    "ProbeValue": [("core", U8), ("value", U8)],
    "ReadoutValue": [("value", U32)],
}
MEASUREMENTS = ("VoltageMeasurement", "CurrentMeasurement", "PowerMeasurement")
JSON_KEYS = {"word_part": "wordPart", "error_code": "errorCode"}


def properties(cls):
    return [name for name, value in vars(cls).items() if isinstance(value, property)]


def test_the_classes_and_functions_live_where_their_names_say():
    assert isinstance(ostrel.fennic, type(ostrel)) and ostrel.fennic.event is ev
    assert callable(ev.decode_input_event) and callable(ev.decode_output_event)
    assert callable(ostrel.fennic_encode_input_interface_event)
    for elsewhere, name in ((ev, "fennic_encode_input_interface_event"), (ostrel.fennic, "fennic_encode_input_interface_event"),
                            (ostrel.fennic, "decode_output_event"), (ostrel.fennic, "decode_input_event"),
                            (ostrel, "decode_output_event"), (ostrel, "decode_input_event")):
        assert not hasattr(elsewhere, name), (elsewhere, name)
    for name in list(CLASSES) + list(MEASUREMENTS) + ["InputEvent", "OutputEvent", "Measurement"]:
        assert getattr(ev, name).__module__ == "ostrel.fennic.event"
    # The family's classes are its own, not mirel's.
    assert ev.Spike is not ostrel.mirel.event.Spike
    for name in list(CLASSES) + list(MEASUREMENTS):
        assert "__str__" not in vars(getattr(ev, name)), name


def test_properties_in_member_order_with_their_defaults_and_json_keys():
    for name, members in CLASSES.items():
        cls = getattr(ev, name)
        assert properties(cls) == [m for m, _ in members], name
        value = cls()
        defaults = {m: (1 if (name, m) == ("DvsEvent", "layer") else 0) for m, _ in members}
        assert {m: getattr(value, m) for m, _ in members} == defaults, name
        if members:
            record = json.loads(value.to_json())["value0"]
            assert list(record) == [JSON_KEYS.get(m, m) for m, _ in members], name
        else:
            assert not hasattr(value, "to_json") and not hasattr(value, "from_json")
    # BistValue: snake properties, the record's own names as JSON keys.
    bist = make(ev.BistValue, word_part=3, error_code=2)
    assert json.loads(bist.to_json())["value0"]["wordPart"] == 3
    assert json.loads(bist.to_json())["value0"]["errorCode"] == 2
    assert not hasattr(bist, "wordPart") and not hasattr(bist, "errorCode")


def test_every_member_takes_its_range_and_refuses_what_lies_outside_it():
    for name, members in CLASSES.items():
        cls = getattr(ev, name)
        for member, kind in members:
            value = cls()
            if kind == BOOL:
                continue
            type_names, low, top = WIDTHS[kind]
            for accepted in (low, top, True):
                setattr(value, member, accepted)
                assert getattr(value, member) == accepted, (name, member, accepted)
            setattr(value, member, 1)
            for refused_value in (low - 1, top + 1, 3.0, "1", {}):
                with pytest.raises(TypeError) as refused:
                    setattr(value, member, refused_value)
                if not isinstance(refused_value, dict):
                    assert str(refused.value) in [f"{type(refused_value)} could not be casted to expected type "
                                                  f"({text}), integer bounds [{low},{top}]" for text in type_names], \
                        (name, member)
                assert getattr(value, member) == 1, (name, member)


@pytest.mark.parametrize("cls, member", [(ev.WriteNeuronValue, "kill"), (ev.WeightValue, "kill"),
                                         (ev.DvsEvent, "p"), (ev.InputInterfaceEvent, "msp")])
def test_flags_take_truth_values(cls, member):
    value = cls()
    for given, stored in ((2, True), (None, False), (0.0, False), (0.5, True), (True, True), (0, False)):
        setattr(value, member, given)
        assert getattr(value, member) is stored, given
    setattr(value, member, True)
    for refused_value in ("x", {}):
        with pytest.raises(TypeError) as refused:
            setattr(value, member, refused_value)
        assert getattr(value, member) is True
    with pytest.raises(TypeError) as refused:
        setattr(value, member, "x")
    assert str(refused.value) == "<class 'str'> could not be casted to expected type (bool), integer bounds [0,1]"


def test_equality_covers_the_timestamps_and_other_classes_are_refused():
    a, b = make(ev.NeuronValue, timestamp=1), make(ev.NeuronValue, timestamp=1)
    assert a == b
    b.timestamp = 2
    assert a != b
    assert ev.ResetSensorPixel() == ev.ResetSensorPixel()
    for other in (ev.BiasValue(), 5, None):
        with pytest.raises(TypeError):
            a == other
    with pytest.raises(TypeError):
        hash(ev.Spike())


def test_the_json_text_of_a_small_record():
    text = make(ev.KillSensorPixel, y=3, x=5).to_json()
    assert text.rstrip("\n") == '{\n    "value0": {\n        "y": 3,\n        "x": 5\n    }\n}'
    back = ev.DvsEvent()
    back.from_json(make(ev.DvsEvent, p=True, y=2, x=3, layer=10, timestamp=4294967295).to_json())
    assert back == make(ev.DvsEvent, p=True, y=2, x=3, layer=10, timestamp=4294967295)
    # All or nothing: a missing key leaves every member as it was.
    with pytest.raises(RuntimeError):
        back.from_json('{"value0": {"p": false, "y": 0, "x": 0, "layer": 1}}')
    assert back.timestamp == 4294967295 and back.p is True
    with pytest.raises(RuntimeError):
        back.from_json('{"value0": {"p": false, "y": 0, "x": 0, "layer": 1, "timestamp": 4294967296}}')


def test_measurements_are_values_without_equality():
    for name in MEASUREMENTS:
        cls = getattr(ev, name)
        assert properties(cls) == ["channel", "value"], name
        assert "__eq__" not in vars(cls)
        m = cls()
        assert (m.channel, m.value) == (0, 0.0) and type(m.value) is float
        m.value = 3
        assert m.value == 3.0 and type(m.value) is float
        m.value = True
        assert m.value == 1.0
        for refused_value in ("1.5", 10 ** 400, {}):
            with pytest.raises(TypeError):
                m.value = refused_value
            assert m.value == 1.0
        with pytest.raises(TypeError) as refused:
            m.value = "1.5"
        assert str(refused.value) == "<class 'str'> could not be casted to expected type (double)"
        for refused_value in (256, -1, 1.0, {}):
            with pytest.raises(TypeError) as refused:
                m.channel = refused_value
        with pytest.raises(TypeError) as refused:
            m.channel = 256
        assert str(refused.value) == "<class 'int'> could not be casted to expected type (unsigned char), integer bounds [0,255]"
        m.anything = 1  # a plain attribute: the classes have an attribute dictionary
    a, b = make(ev.CurrentMeasurement, channel=1, value=2.0), make(ev.CurrentMeasurement, channel=1, value=2.0)
    assert a != b and a == a and len({a, b}) == 2


def test_a_measurement_value_keeps_nan_and_infinities_through_json():
    for value, token in ((math.nan, "NaN"), (math.inf, "Infinity"), (-math.inf, "-Infinity"), (2, "2.0")):
        text = make(ev.PowerMeasurement, channel=4, value=value).to_json()
        assert f'"value": {token}' in text
        back = ev.VoltageMeasurement()
        back.from_json(text)
        assert back.channel == 4
        assert math.isnan(back.value) if math.isnan(value) else back.value == value


def test_the_measurement_class_holds_nothing():
    assert properties(ev.Measurement) == []
    m = ev.Measurement()
    for name in ("channel", "value", "to_json", "from_json", "__dict__"):
        assert not hasattr(m, name), name
    with pytest.raises(AttributeError):
        m.channel = 1
    assert not isinstance(ev.VoltageMeasurement(), ev.Measurement)


def test_the_decoders_return_alternative_objects():
    spike = ev.decode_output_event((9 << 32) | (2 << 24) | 5)
    assert type(spike) is ev.Spike and spike == make(ev.Spike, layer=2, x=5, timestamp=9)
    dvs = ev.decode_output_event((7 << 32) | (1 << 27) | (2 << 24) | (1 << 14))
    assert type(dvs) is ev.DvsEvent and (dvs.p, dvs.layer, dvs.timestamp) == (True, 10, 7)
    assert type(ev.decode_input_event(0x1C000004000, False)) is ev.ResetSensorPixel
    assert type(ev.decode_input_event(0x18000000000, True)) is ev.Spike
    assert type(ev.decode_input_event(0x18000000000, False)) is ev.RouterEvent
    for wrong in (lambda: ev.decode_output_event(-1), lambda: ev.decode_output_event(2 ** 64),
                  lambda: ev.decode_input_event(0), lambda: ev.Spike(1)):
        with pytest.raises(TypeError):
            wrong()


def test_the_encoder():
    encode = ostrel.fennic_encode_input_interface_event
    assert encode(ev.ResetSensorPixel()) == 0x1C000004000
    assert encode(make(ev.KillSensorPixel, y=3, x=5)) == 0x1C000000185
    assert encode(make(ev.Spike, layer=1, feature=2, y=3, x=4, timestamp=5)) == \
        (5 << 32) | 0x18000000000 | (1 << 24) | (2 << 14) | (3 << 7) | 4
    assert encode(ev.ReadProbe()) == 0
    bias = make(ev.WriteBiasValue, layer=11, address=1023, kill=True, bias=-1)
    assert ev.decode_input_event(encode(bias), False) == bias

    refusals = [(make(ev.Spike, timestamp=64), "Spike.timestamp = 64 does not fit its 6-bit field (0 to 63)"),
                (make(ev.KillSensorPixel, x=128), "KillSensorPixel.x = 128 does not fit its 7-bit field (0 to 127)"),
                (make(ev.ReadNeuronValue, address=1 << 18),
                 "ReadNeuronValue.address = 262144 does not fit its 18-bit field (0 to 262143)"),
                (make(ev.WriteBiasValue, layer=12), "WriteBiasValue.layer = 12 is out of range (0 to 11)")]
    for event, message in refusals:
        with pytest.raises(ValueError) as refused:
            encode(event)
        assert str(refused.value) == message
    for wrong in (ev.InputEvent(), ev.DvsEvent(), ev.VoltageMeasurement()):
        with pytest.raises(TypeError):
            encode(wrong)
