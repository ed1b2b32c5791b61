"""Arbel events and supply readings from Python: classes and where they live, construction,
equality and hashing, property texts and bounds, dynamic attributes, JSON (the readings'
number forms both ways), the input sink node, and batches over RPC.

The RPC tests run against arbel-test-server (tests/families/arbel/ArbelServer.cpp): "events"
(object 0) hands batches back, "measurement" (object 2) holds one supply reading.
"""
import json
import math
import os
import struct

import pytest

import ostrel
from ostrel.arbel import event as ev
from servers import SERVER_ID, mirrored, running_server
from event_helpers import make

INPUT_RECORDS = {
    "Spike": ["neuronId", "timestamp"],
    "WriteRegisterValue": ["address", "data"],
    "ReadRegisterValue": ["address"],
    "WriteMemoryValue": ["address", "data"],
    "ReadMemoryValue": ["address"],
    "ReadMembranePotential": ["neuronId"],
    "ReadSynapticCurrent": ["neuronId"],
    "ReadReservoirSynapticCurrent2": ["neuronId"],
    "ReadReservoirSpike": ["neuronId"],
    "ReadVersion": [],
    "TriggerProcessing": [],
    "TriggerReadout": [],
}
OUTPUT_RECORDS = {
    "Readout": ["neuron_values", "timestamp"],
    "RegisterValue": ["address", "data"],
    "MemoryValue": ["address", "data"],
    "MembranePotential": ["neuronId", "value"],
    "SynapticCurrent": ["neuronId", "value"],
    "ReservoirSynapticCurrent2": ["neuronId", "value"],
    "ReservoirSpike": ["neuronId", "count"],
    "Version": ["major", "minor"],
}
MEASUREMENTS = {"CurrentMeasurement": ["channel", "value"], "PowerMeasurement": ["channel", "value"]}


def snake(name):
    return "neuron_id" if name == "neuronId" else name


def properties(cls):
    return [p for p in vars(cls) if isinstance(vars(cls)[p], property)]


def fields(event):
    return type(event).__name__, {p: getattr(event, p) for p in properties(type(event))}


# ---- classes ----------------------------------------------------------------------------------------

def test_every_class_in_its_place_with_its_properties_methods_and_json_keys():
    records = {**INPUT_RECORDS, **OUTPUT_RECORDS, **MEASUREMENTS}
    assert sorted(n for n, v in vars(ev).items() if isinstance(v, type)) == sorted(
        [*records, "InputEvent", "OutputEvent", "Measurement"])
    for name, keys in records.items():
        cls = getattr(ev, name)
        assert cls.__module__ == "ostrel.arbel.event"
        assert properties(cls) == [snake(k) for k in keys], name
        methods = [n for n in vars(cls) if not n.startswith("_") and n not in properties(cls)]
        assert methods == (["to_json", "from_json"] if keys else []), name
        assert ("__eq__" in vars(cls)) == (name not in MEASUREMENTS), name
        if name == "Readout":
            continue
        value = cls()
        assert all(getattr(value, snake(k)) == 0 for k in keys if k != "neuron_values")
        if keys:
            assert list(json.loads(value.to_json())["value0"]) == keys
    with pytest.raises(TypeError):
        ev.Readout()  # only the chip makes readouts
    assert ostrel.BasicSinkNode_arbel_event_input_event.__module__ == "ostrel"
    assert issubclass(ostrel.BasicSinkNode_arbel_event_input_event, ostrel.iris.NodeInterface)


def test_equality_hashing_and_comparison_with_other_classes():
    assert ev.Spike() == ev.Spike()
    assert make(ev.Spike, neuron_id=1, timestamp=5) != make(ev.Spike, neuron_id=1, timestamp=6)
    with pytest.raises(TypeError):
        hash(ev.Spike())
    for other in (5, None, ev.WriteRegisterValue()):
        with pytest.raises(TypeError):
            ev.Spike() == other
    for cls in (ev.ReadVersion, ev.TriggerProcessing, ev.TriggerReadout):
        assert cls() == cls()
    with pytest.raises(TypeError):
        ev.ReadVersion() == ev.TriggerReadout()
    # Readings compare by identity.
    reading = ev.CurrentMeasurement()
    assert reading == reading and reading != ev.CurrentMeasurement()


@pytest.mark.parametrize("cls, name, good, bad, type_text, bounds", [
    (ev.Spike, "neuron_id", 255, 256, "unsigned char", ", integer bounds [0,255]"),
    (ev.Spike, "neuron_id", 0, -1, "unsigned char", ", integer bounds [0,255]"),
    (ev.Spike, "timestamp", 4294967295, 1.0, "unsigned int", ", integer bounds [0,4294967295]"),
    (ev.WriteMemoryValue, "data", -2147483648, 2147483648, "int", ", integer bounds [-2147483648,2147483647]"),
    (ev.WriteMemoryValue, "address", 0, -1, "unsigned int", ", integer bounds [0,4294967295]"),
    (ev.ReadMembranePotential, "neuron_id", 65535, 65536, "short unsigned int", ", integer bounds [0,65535]"),
    (ev.CurrentMeasurement, "value", 3, "3", "double", ""),
    (ev.PowerMeasurement, "channel", 1, 1.5, "unsigned char", ", integer bounds [0,255]"),
])
def test_a_refused_value_keeps_the_field(cls, name, good, bad, type_text, bounds):
    value = cls()
    setattr(value, name, good)
    with pytest.raises(TypeError) as error:
        setattr(value, name, bad)
    assert str(error.value) == f"{type(bad)} could not be casted to expected type ({type_text}){bounds}"
    assert getattr(value, name) == good


def test_values_besides_ints_and_dynamic_attributes():
    reading = ev.CurrentMeasurement()
    reading.value = 3
    assert reading.value == 3.0 and isinstance(reading.value, float)
    with pytest.raises(TypeError):
        reading.value = {}  # a dict for a member without a table
    assert reading.value == 3.0
    spike = ev.Spike()
    spike.note = "a"
    assert spike.note == "a"
    for variant in (ev.InputEvent(), ev.OutputEvent(), ev.Measurement()):
        with pytest.raises(AttributeError):
            variant.note = "a"


# ---- JSON ---------------------------------------------------------------------------------------------

def test_json_of_events_reads_back_equal_and_a_refused_text_changes_nothing():
    spike = make(ev.Spike, neuron_id=3, timestamp=1000)
    assert spike.to_json() == '{\n    "value0": {\n        "neuronId": 3,\n        "timestamp": 1000\n    }\n}'
    other = ev.Spike()
    other.from_json(spike.to_json())
    assert other == spike
    other.from_json('{"x": {"timestamp": 7, "extra": 1, "neuronId": 9}}')
    assert (other.neuron_id, other.timestamp) == (9, 7)

    potential = make(ev.MembranePotential, neuron_id=4, value=-300)
    back = ev.MembranePotential()
    back.from_json(potential.to_json())
    assert back == potential
    for text in ('{"value0": {"neuronId": 4}}', '{"value0": {"neuronId": -1, "value": 2}}',
                 '{"value0": {"neuronId": 70000, "value": 2}}', "{}", "[]", "5"):
        with pytest.raises(RuntimeError):
            back.from_json(text)
        assert back == potential


@pytest.mark.parametrize("value, text", [
    (0.0, "0.0"), (2.0, "2.0"), (-0.0, "-0.0"), (0.25, "0.25"), (0.1, "0.1"), (1e300, "1e300"),
    (float("nan"), "NaN"), (float("inf"), "Infinity"), (float("-inf"), "-Infinity"),
])
def test_reading_numbers_both_ways(value, text):
    reading = make(ev.PowerMeasurement, channel=3, value=value)
    assert reading.to_json() == ('{\n    "value0": {\n        "channel": 3,\n        "value": ' + text
                                 + '\n    }\n}')
    back = ev.CurrentMeasurement()  # the twins read each other's text
    back.from_json(reading.to_json())
    assert back.channel == 3
    assert (math.isnan(back.value) if math.isnan(value) else (back.value, math.copysign(1, back.value))
            == (value, math.copysign(1, value)))


def test_reading_texts_taken_and_refused():
    reading = ev.CurrentMeasurement()
    reading.from_json('{"any": {"value": 7, "channel": 1}}')
    assert (reading.channel, reading.value) == (1, 7.0)
    for text in ('{"value0": {"channel": 300, "value": 1}}', '{"value0": {"channel": -1, "value": 1}}',
                 '{"value0": {"channel": 2.5, "value": 1}}', '{"value0": {"channel": 2}}',
                 '{"value0": {"channel": 2, "value": "1"}}'):
        with pytest.raises(RuntimeError):
            reading.from_json(text)
        assert (reading.channel, reading.value) == (1, 7.0)


# ---- the input sink node ------------------------------------------------------------------------------

def test_a_sink_node_starts_empty_and_boxes_its_input_for_this_process():
    node = ostrel.BasicSinkNode_arbel_event_input_event()
    assert node.get_event_buf() == []
    boxed = node.get_input_node()
    state = json.loads(boxed.to_json())["value0"]
    assert state["pid"] == os.getpid()
    assert state["address"] == json.loads(node.get_input_node().to_json())["value0"]["address"] != 0
    node.note = 1


# ---- over RPC -----------------------------------------------------------------------------------------

CLIENT_ID = 23


@pytest.fixture
def server(build_dir):
    with running_server(build_dir, "arbel-test-server") as server:
        yield server


@pytest.fixture
def arb(server):
    with mirrored(server, CLIENT_ID, "arb") as arb:
        yield arb


def every_input_event():
    return [make(ev.Spike, neuron_id=15, timestamp=4294967295), make(ev.WriteRegisterValue, address=24, data=0x80020001),
            make(ev.ReadRegisterValue, address=2), make(ev.WriteMemoryValue, address=0x22020, data=-128),
            make(ev.ReadMemoryValue, address=0x100), make(ev.ReadMembranePotential, neuron_id=1007),
            make(ev.ReadSynapticCurrent, neuron_id=3), make(ev.ReadReservoirSynapticCurrent2, neuron_id=999),
            make(ev.ReadReservoirSpike, neuron_id=65535), ev.ReadVersion(), ev.TriggerProcessing(),
            ev.TriggerReadout()]


def test_batches_of_every_alternative_come_back_equal(arb):
    assert type(arb.events).__name__ == "__Remote__fixtures::ArbelEcho__"
    inputs = every_input_event()
    back = arb.events.echo_inputs(inputs)
    assert [fields(e) for e in back] == [fields(e) for e in inputs]
    assert all(a == b for a, b in zip(back, inputs))
    assert arb.events.echo_outputs([]) == []
    with pytest.raises(TypeError):
        arb.events.echo_inputs([ev.InputEvent()])


def test_output_events_come_back_equal_and_readouts_have_json(arb):
    outputs = arb.events.every_output()
    assert [type(e).__name__ for e in outputs] == ["Spike", *OUTPUT_RECORDS]
    readout = outputs[1]
    assert (readout.neuron_values, readout.timestamp) == ([-5, 6], 1234)
    back = arb.events.echo_outputs(outputs)
    assert [fields(e) for e in back] == [fields(e) for e in outputs]
    assert all(a == b for a, b in zip(back, outputs))

    assert readout.to_json() == ('{\n    "value0": {\n        "neuron_values": [\n            -5,\n            6\n'
                                 '        ],\n        "timestamp": 1234\n    }\n}')
    readout.neuron_values = []
    assert readout.to_json() == '{\n    "value0": {\n        "neuron_values": [],\n        "timestamp": 1234\n    }\n}'
    assert readout != back[1]
    readout.from_json(back[1].to_json())
    assert readout == back[1]


def test_output_events_on_the_wire(server):
    """pyzmq alone sends a batch of every output alternative to echoOutputs and reads the
    answer byte for byte."""
    from test_wire import (CALL, CLIENT_ID as PEER, RESPONSE, call_frame, receive, response_frame, text, trailer,
                           wire_peer)

    batch = struct.pack("<Q", 9) + b"".join([
        struct.pack("<iBI", 0, 7, 99),
        struct.pack("<iQhhI", 1, 2, -5, 6, 1234),
        struct.pack("<iBI", 2, 24, 0x80020001),
        struct.pack("<iIi", 3, 0x100, -3),
        struct.pack("<iHh", 4, 1007, -32768),
        struct.pack("<iHh", 5, 2, 7),
        struct.pack("<iHh", 6, 3, -1),
        struct.pack("<iHB", 7, 4, 255),
        struct.pack("<iHH", 8, 1, 0),
    ])
    _, pub, pull = server
    with wire_peer(pub, pull, PEER) as (push, sub):
        uuid = "00000000-0000-0000-0000-0000000arbel"
        push.send_multipart([b"1", call_frame(0, CALL, 1, batch + trailer(uuid))])
        assert receive(sub) == [str(PEER).encode(), response_frame(PEER, RESPONSE, text(uuid) + batch)]


def test_a_measurement_element_gets_a_member_less_proxy(arb):
    proxy = arb.measurement
    assert type(proxy).__name__ == "__Remote__arbel::event::Measurement__"
    assert type(proxy).__kestrum_proxy_object__ is True
    assert [n for n in vars(type(proxy)) if not n.startswith("_")] == ["get_store_reference"]
    ref = proxy.get_store_reference()
    assert (ref.store_id, ref.obj_id) == (SERVER_ID, 2)
    with pytest.raises(TypeError):
        type(proxy)()
