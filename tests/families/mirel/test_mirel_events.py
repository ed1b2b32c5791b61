"""Mirel events from Python: the classes, the codec's three functions, and batches on the wire.

The wire test runs against mirel-test-server (tests/families/mirel/MirelServer.cpp), whose
element "events" (object 0) hands batches back: row 0 input events, row 1 output events.
"""
import json
import struct

import pytest

import ostrel
from ostrel.mirel import event as ev
from servers import start_server_on_any_port
from test_wire import CALL, ERROR, RESPONSE, call_frame, receive, response_frame, text, trailer, wire_peer
from event_helpers import make

CLIENT_ID = 7  # the raw peer of the wire helpers

U8, U16, U32, I8, I16, BOOL = "u8", "u16", "u32", "i8", "i16", "bool"
# The type texts are the compiler's: g++ writes "short unsigned int" and "short int".
WIDTHS = {
    U8: (("unsigned char",), 0, 255),
    U16: (("unsigned short", "short unsigned int"), 0, 65535),
    U32: (("unsigned int",), 0, 4294967295),
    I8: (("signed char",), -128, 127),
    I16: (("short", "short int"), -32768, 32767),
}

# Properties in member order with their member types.
CLASSES = {
    "Spike": [("layer", U8), ("feature", U16), ("y", U8), ("x", U8), ("timestamp", U32)],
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
    "DvsEvent": [("p", BOOL), ("y", U8), ("x", U8), ("layer", U8)],
    "InputInterfaceEvent": [("value", U32), ("msp", BOOL)],
    "NeuronValue": [("monitor_tag", U8), ("kill", BOOL), ("neuron_state", I16)],
    "BiasValue": [("monitor_tag", U8), ("kill", BOOL), ("bias", I16)],
    "WeightValue": [("monitor_tag", U8), ("kill", BOOL), ("weight", I8)],
    "RegisterValue": [("layer", U8), ("index", U8), ("data", U16), ("timestamp", U32)],
    "MemoryValue": [("layer", U8), ("address", U16), ("data", U16), ("timestamp", U32)],
    "BistValue": [("layer", U8), ("address", U16), ("block", U8), ("word_part", U8), ("type", U8),
                  ("data", U16), ("expected", U16), ("error_code", U8)],
    "ProbeValue": [("core", U8), ("value", U8)],
    "ReadoutValue": [("value", U32)],
}
JSON_KEYS = {"word_part": "wordPart", "error_code": "errorCode"}


def properties(cls):
    return [name for name, value in vars(cls).items() if isinstance(value, property)]


def test_the_classes_and_functions_live_where_their_names_say():
    assert isinstance(ostrel.mirel, type(ostrel)) and ostrel.mirel.event is ev
    assert callable(ev.decode_input_event) and callable(ev.decode_output_event)
    assert callable(ostrel.mirel_encode_input_interface_event)
    assert not hasattr(ev, "mirel_encode_input_interface_event") and not hasattr(ostrel.mirel, "decode_output_event")
    for name in CLASSES:
        assert getattr(ev, name).__module__ == "ostrel.mirel.event"
    # One Spike class serves both variants.
    assert type(ev.decode_output_event(0)) is type(ev.decode_input_event(0x18000000000, True)) is ev.Spike


def test_properties_in_member_order_with_their_defaults_and_json_keys():
    for name, members in CLASSES.items():
        cls = getattr(ev, name)
        assert properties(cls) == [m for m, _ in members], name
        value = cls()
        defaults = {m: (1 if (name, m) == ("DvsEvent", "layer") else 0) for m, _ in members}
        assert {m: getattr(value, m) for m, _ in members} == defaults, name
        for m, kind in members:
            assert type(getattr(value, m)) is (bool if kind == BOOL else int), (name, m)
        if members:
            record = json.loads(value.to_json())["value0"]
            assert list(record) == [JSON_KEYS.get(m, m) for m, _ in members], name
        else:
            assert not hasattr(value, "to_json") and not hasattr(value, "from_json")
    assert not hasattr(ev.BistValue(), "wordPart")


def test_every_member_takes_its_range_and_refuses_what_lies_outside_it():
    for name, members in CLASSES.items():
        cls = getattr(ev, name)
        for member, kind in members:
            value = cls()
            if kind == BOOL:
                for given, stored in ((2, True), (0.5, True), (None, False), (True, True), (0, False)):
                    setattr(value, member, given)
                    assert getattr(value, member) is stored, (name, member, given)
                with pytest.raises(TypeError) as refused:
                    setattr(value, member, "x")
                assert str(refused.value) == "<class 'str'> could not be casted to expected type (bool), integer bounds [0,1]"
                continue
            type_names, low, top = WIDTHS[kind]
            for accepted in (low, top, True):
                setattr(value, member, accepted)
                assert getattr(value, member) == accepted, (name, member, accepted)
            setattr(value, member, 1)
            for refused_value in (low - 1, top + 1, 3.0):
                with pytest.raises(TypeError) as refused:
                    setattr(value, member, refused_value)
                assert str(refused.value) in [f"{type(refused_value)} could not be casted to expected type "
                                              f"({text}), integer bounds [{low},{top}]" for text in type_names], \
                    (name, member)
                assert getattr(value, member) == 1, (name, member)


def test_a_dict_is_refused_by_number_and_flag_properties():
    spike, neuron = ev.Spike(), ev.WriteNeuronValue()
    for value, member in ((spike, "layer"), (neuron, "kill"), (neuron, "neuron_state")):
        before = getattr(value, member)
        with pytest.raises(TypeError):
            setattr(value, member, {})
        assert getattr(value, member) == before


def test_equality_hashing_and_objects_of_other_classes():
    a, b = ev.WriteNeuronValue(), ev.WriteNeuronValue()
    assert a == b and not a != b
    b.neuron_state = -1
    assert a != b
    for other in (None, ev.ReadNeuronValue(), 5):
        with pytest.raises(TypeError):
            a == other
    for value in (a, ev.ResetSensorPixel(), ev.DvsEvent(), ev.Spike()):
        with pytest.raises(TypeError):
            hash(value)
    assert ev.ResetSensorPixel() == ev.ResetSensorPixel()
    # Attributes of the Python object never reach the record.
    a.neuronstate = 5
    assert a.neuron_state == 0 and "neuronstate" not in a.to_json()


def test_json_carries_the_reflected_members_only():
    copy = ev.WriteWeightValue()
    copy.from_json(make(ev.WriteWeightValue, layer=3, address=9, kill=True, weight=-7).to_json())
    assert copy == make(ev.WriteWeightValue, layer=3, address=9, kill=True, weight=-7)
    with pytest.raises(RuntimeError):
        copy.from_json('{"value0": {"layer": 1}}')


def test_a_decoded_event_keeps_its_timestamp_out_of_sight_but_in_equality():
    # A DvsEvent of layer 9 and a NeuronValue, both with a non-zero high half.
    dvs_word = (77 << 32) | (1 << 27) | (1 << 24) | (1 << 14) | (3 << 7) | 4
    neuron_word = (5 << 32) | (1 << 27) | (5 << 24) | (9 << 17) | (1 << 16) | 0xFFFE
    dvs, neuron = ev.decode_output_event(dvs_word), ev.decode_output_event(neuron_word)
    twin_dvs = make(ev.DvsEvent, p=True, y=3, x=4, layer=9)
    twin_neuron = make(ev.NeuronValue, monitor_tag=9, kill=True, neuron_state=-2)
    assert json.loads(dvs.to_json()) == json.loads(twin_dvs.to_json())
    assert dvs != twin_dvs and neuron != twin_neuron
    assert dvs == ev.decode_output_event(dvs_word)
    twin_dvs.from_json(dvs.to_json())
    assert dvs != twin_dvs
    assert ev.decode_output_event(dvs_word & 0xFFFFFFFF) == twin_dvs


def test_the_codec_functions():
    assert ev.decode_output_event(0x08000000) == make(ev.Spike, layer=8)
    word = ostrel.mirel_encode_input_interface_event(make(ev.WriteBiasValue, layer=11, address=1023, kill=True, bias=-1))
    assert word == (11 << 37) | 0x1800000000 | (1023 << 17) | (1 << 16) | 0xFFFF
    assert ev.decode_input_event(word, False) == make(ev.WriteBiasValue, layer=11, address=1023, kill=True, bias=-1)
    spike = make(ev.Spike, layer=2, feature=3, y=4, x=5, timestamp=0xFFFFFFFF)
    assert ev.decode_input_event(ostrel.mirel_encode_input_interface_event(spike), True) == spike
    assert ostrel.mirel_encode_input_interface_event(ev.ReadProbe()) == 0
    assert type(ev.decode_input_event(0x1C000000000 | 5, False)) is ev.KillSensorPixel

    refusals = [(make(ev.RouterEvent, x=200), "RouterEvent.x = 200 does not fit its 7-bit field (0 to 127)"),
                (make(ev.WriteNeuronValue, layer=12), "WriteNeuronValue.layer = 12 is out of range (0 to 11)"),
                (make(ev.WriteRegisterValue, index=64),
                 "WriteRegisterValue.index = 64 does not fit its 6-bit field (0 to 63)")]
    for event, message in refusals:
        with pytest.raises(ValueError) as refused:
            ostrel.mirel_encode_input_interface_event(event)
        assert str(refused.value) == message

    for wrong in (lambda: ostrel.mirel_encode_input_interface_event(ev.InputEvent()),
                  lambda: ostrel.mirel_encode_input_interface_event(ev.DvsEvent()),
                  lambda: ev.decode_output_event(-1), lambda: ev.decode_output_event(2**64),
                  lambda: ev.WriteNeuronValue(1)):
        with pytest.raises(TypeError):
            wrong()
    with pytest.raises(AttributeError):
        ev.InputEvent().layer = 1


@pytest.fixture
def server(build_dir):
    proc, pub, pull = start_server_on_any_port(build_dir, "mirel-test-server")
    yield pub, pull
    proc.terminate()
    assert proc.wait(timeout=5) == 0


def test_event_batches_on_the_wire(server):
    """pyzmq alone calls the echo rows with hand-made batches and reads the answers byte for byte."""

    pub, pull = server
    with wire_peer(pub, pull, CLIENT_ID) as (push, sub):
        uuid = "00000000-0000-0000-0000-0000000mirel"

        def call(row, payload):
            push.send_multipart([b"1", call_frame(0, CALL, row, payload + trailer(uuid))])
            return receive(sub)

        batches = [
            (0, struct.pack("<Q", 0)),
            # A ResetSensorPixel: count, index 3, no members.
            (0, struct.pack("<Qi", 1, 3)),
            # A ReadRegisterValue {1, 2}: index 11 among the inputs.
            (0, struct.pack("<QiBB", 1, 11, 1, 2)),
            # A Spike {1, 2, 3, 4, 5} and a BistValue among the outputs.
            (1, struct.pack("<QiBHBBI", 1, 0, 1, 2, 3, 4, 5)),
            (1, struct.pack("<QiBHBBBHHB", 1, 8, 1, 0x0302, 4, 5, 6, 0x0807, 0x0A09, 11)),
        ]
        assert batches[1][1].hex() == "0100000000000000" + "03000000"
        assert len(batches[3][1]) == 21
        for row, payload in batches:
            assert call(row, payload) == [b"7", response_frame(CLIENT_ID, RESPONSE, text(uuid) + payload)]
        # Index 11 is past the output alternatives: the call is answered with the error.
        answer = call(1, struct.pack("<QiBB", 1, 11, 1, 2))
        assert answer[0] == b"7" and answer[1].startswith(struct.pack("<iQI", 3, CLIENT_ID, ERROR))
        assert b"Invalid 'index' selector when deserializing std::variant" in answer[1]
