"""Mirel2b events from Python: classes, variants, the codec's functions, JSON, and batches over RPC.
What both CNN chips' records share runs on both (tests/families/cnn/test_cnn_events.py).

The RPC tests run against mirel2b-event-test-server (tests/families/mirel2b/Mirel2bEventServer.cpp):
"events" (object 0) hands batches back, "input" and "output" (objects 1 and 2) hold one
value of each event variant.
"""
import json
import struct

import pytest

import ostrel
from ostrel.mirel2b import event as ev
from servers import SERVER_ID, running_server
from test_wire import CALL, RESPONSE, call_frame, receive, response_frame, text, trailer, wire_peer
from event_helpers import make

CLIENT_ID = 7  # the raw peer of the wire helpers


def fields(value):
    return type(value).__name__, json.loads(value.to_json())["value0"]


# Properties in member order; the JSON key differs for data_sel and counter_data.
OUTPUT_RECORDS = {
    "Spike": ["layer", "feature", "y", "x", "timestamp"],
    "DvsEvent": ["p", "y", "x", "timestamp"],
    "InputInterfaceEvent": ["value", "msp"],
    "S2PMonitorEvent": ["value"],
    "NeuronValue": ["monitor_tag", "kill", "neuron_state"],
    "BiasValue": ["monitor_tag", "kill", "bias"],
    "WeightValue": ["monitor_tag", "kill", "weight"],
    "RegisterValue": ["layer", "type", "index", "data"],
    "MemoryValue": ["data_sel", "id", "layer", "address", "data"],
    "ReadoutValue": ["value"],
    "ContextSensitiveEvent": ["value"],
    "FilterDvsEvent": ["x", "y", "p"],
    "FilterValueCurrent": ["counter_data"],
    "FilterValuePrevious": ["counter_data"],
}
INPUT_RECORDS = {
    "RouterEvent": ["layer", "feature", "y", "x"],
    "DvsEvent": ["p", "y", "x", "timestamp"],
    "KillSensorPixel": ["y", "x"],
    "ResetSensorPixel": ["y", "x"],
    "WriteNeuronValue": ["layer", "address", "kill", "neuron_state"],
    "ReadNeuronValue": ["layer", "address", "monitor_tag"],
    "WriteWeightValue": ["layer", "address", "kill", "weight"],
    "ReadWeightValue": ["layer", "address", "monitor_tag"],
    "WriteBiasValue": ["layer", "address", "kill", "bias"],
    "ReadBiasValue": ["layer", "address", "monitor_tag"],
    "WriteRegisterValue": ["layer", "type", "index", "data"],
    "ReadRegisterValue": ["layer", "type", "index"],
    "WriteMemoryValue": ["data_sel", "id", "layer", "type", "address", "data"],
    "ReadMemoryValue": ["data_sel", "id", "layer", "type", "address"],
    "WriteFilterValue": ["x", "y", "data"],
    "ReadFilterValue": ["x", "y"],
}
FILTER_RECORDS = ["FilterDvsEvent", "FilterValueCurrent", "FilterValuePrevious", "WriteFilterValue", "ReadFilterValue"]


# ---- classes ---------------------------------------------------------------------------

def test_the_classes_their_properties_and_the_codec_functions():
    records = {**OUTPUT_RECORDS, **INPUT_RECORDS}
    assert len(records) == 29
    for name, properties in records.items():
        cls = getattr(ev, name)
        assert cls.__module__ == "ostrel.mirel2b.event" and cls.__name__ == name
        assert [p for p in vars(cls) if isinstance(vars(cls)[p], property)] == properties, name
        value = cls()
        assert all(getattr(value, p) in (0, False) for p in properties), name
        assert list(json.loads(value.to_json())["value0"]) == [
            {"data_sel": "dataSel", "counter_data": "counterData"}.get(p, p) for p in properties], name
    # One DvsEvent class for both directions, the class of what both decoders give.
    assert type(ev.decode_output_event(10 << 22)) is ev.DvsEvent
    assert type(ev.decode_input_interface_events([0x40300, 0x23400, 0xE5800, 0x5, 0xE4000])[0]) is ev.DvsEvent
    assert ev.InputEvent is not ev.OutputEvent and ev.OutputEvent() is not None

    functions = {"decode_output_event", "decode_context_sensitive_event",
                 "decode_context_sensitive_event_as_readout_event", "encode_input_interface_events",
                 "decode_input_interface_events"}
    assert functions <= {n for n in vars(ev) if callable(getattr(ev, n)) and not isinstance(getattr(ev, n), type)}
    # Nothing of mirel2's own names.
    for name in ("encode_input_interface_event", "mirel_config_to_event", "mirel2_encode_input_interface_event"):
        assert not hasattr(ev, name) and not hasattr(ostrel.mirel2b, name)


@pytest.mark.parametrize("cls, name, good, bad, type_text, bounds", [
    (ev.FilterValueCurrent, "counter_data", 65535, -1, "short unsigned int", "[0,65535]"),
])
def test_a_value_out_of_its_members_range_is_refused_and_the_member_kept(cls, name, good, bad, type_text, bounds):
    value = make(cls, **{name: good})
    with pytest.raises(TypeError) as error:
        setattr(value, name, bad)
    assert str(error.value) == f"<class 'int'> could not be casted to expected type ({type_text}), integer bounds {bounds}"
    assert getattr(value, name) == good


def test_what_properties_take_besides_ints():
    spike = ev.Spike()
    spike.layer = True
    assert spike.layer == 1
    for bad, type_name in ((3.0, "float"), ("3", "str"), (None, "NoneType"), ({}, "dict"), ({"x": 1}, "dict")):
        with pytest.raises(TypeError, match=rf"^<class '{type_name}'> could not be casted to expected type "
                                            r"\(unsigned char\), integer bounds \[0,255\]$"):
            spike.x = bad
        assert spike.x == 0
    dvs = ev.DvsEvent()
    dvs.p = 2
    assert dvs.p is True
    dvs.p = None
    assert dvs.p is False
    with pytest.raises(TypeError, match=r"^<class 'str'> could not be casted to expected type \(bool\), integer bounds \[0,1\]$"):
        dvs.p = "yes"
    # Attributes that are no members live on the instance only.
    dvs.note = "kept"
    assert "note" not in dvs.to_json()
    with pytest.raises(AttributeError):
        ev.InputEvent().note = 1


def test_the_filter_records_compare_by_identity_and_the_others_are_unhashable():
    for name in set(OUTPUT_RECORDS) | set(INPUT_RECORDS):
        cls = getattr(ev, name)
        if name in FILTER_RECORDS:
            # Identity: unequal copies, hashable, the interpreter's own text.
            a, b = cls(), cls()
            assert a == a and a != b and hash(a) != hash(b) and str(a).startswith("<ostrel.mirel2b.event.")
        else:
            with pytest.raises(TypeError):
                hash(cls())


def test_json_state_and_a_failed_load_that_changes_nothing():
    assert ev.FilterValuePrevious().to_json() == '{\n    "value0": {\n        "counterData": 0\n    }\n}'
    loaded = ev.ReadNeuronValue()
    loaded.from_json(make(ev.ReadNeuronValue, layer=4, address=70000, monitor_tag=9).to_json())
    assert fields(loaded) == ("ReadNeuronValue", {"layer": 4, "address": 70000, "monitor_tag": 9})

    value = make(ev.NeuronValue, monitor_tag=1, kill=False, neuron_state=3)
    for bad in ('{"value0": {"monitor_tag": 2, "kill": true}}',
                '{"value0": {"monitor_tag": 2, "kill": true, "neuron_state": 40000}}',
                '{"value0": {"monitor_tag": 300, "kill": true, "neuron_state": 1}}',
                "not json"):
        with pytest.raises(Exception):
            value.from_json(bad)
        assert fields(value) == ("NeuronValue", {"monitor_tag": 1, "kill": False, "neuron_state": 3}), bad
    filtered = ev.FilterDvsEvent()
    filtered.from_json('{"value0": {"p": true, "y": 2, "x": 1}}')
    assert (filtered.x, filtered.y, filtered.p) == (1, 2, True)


# ---- the codec's functions -------------------------------------------------------------------

def test_words_encode_and_decode_through_the_functions():
    batch = [make(ev.RouterEvent, layer=1, feature=2, y=3, x=4), make(ev.RouterEvent, layer=1, feature=2, y=5, x=6),
             make(ev.RouterEvent, layer=2, feature=0, y=0, x=1)]
    words = ev.encode_input_interface_events(batch)
    assert words == [0x40300, 0x20402, 0x184, 0xE4800, 0x286, 0xE4000, 0x20800, 0xE5800, 0x1, 0xE4000]
    assert ev.decode_input_interface_events(words) == batch
    assert ev.encode_input_interface_events(()) == []
    cells = ev.decode_input_interface_events(ev.encode_input_interface_events(
        (make(ev.WriteFilterValue, x=1, y=2, data=0xBEEF), make(ev.ReadFilterValue, x=3, y=4))))
    assert [fields(c) for c in cells] == [("WriteFilterValue", {"x": 1, "y": 2, "data": 0xBEEF}),
                                          ("ReadFilterValue", {"x": 3, "y": 4})]

    current = ev.decode_output_event((10 << 22) | (4 << 19) | 48879)
    assert fields(current) == ("FilterValueCurrent", {"counterData": 48879})
    assert type(ev.decode_output_event(2**64 - 1)).__name__ == "ContextSensitiveEvent"

    reply = make(ev.ContextSensitiveEvent, value=1023)
    assert fields(ev.decode_context_sensitive_event(reply, make(ev.ReadMemoryValue, data_sel=1, id=2, layer=4,
                                                                type=1, address=100))) == \
        ("MemoryValue", {"dataSel": 1, "id": 2, "layer": 4, "address": 100, "data": 511})
    with pytest.raises(RuntimeError, match="^Wrong request type"):
        ev.decode_context_sensitive_event(reply, ev.ReadNeuronValue())
    assert fields(ev.decode_context_sensitive_event_as_readout_event(make(ev.ContextSensitiveEvent, value=2**32 - 1))) \
        == ("ReadoutValue", {"value": 2097151})


def test_the_functions_refuse_what_does_not_convert_and_what_does_not_fit():
    for word in (-1, 2**64, 1.0):
        with pytest.raises(TypeError):
            ev.decode_output_event(word)
        with pytest.raises(TypeError):
            ev.decode_input_interface_events([word])
    with pytest.raises(TypeError):
        ev.encode_input_interface_events([ev.InputEvent()])
    with pytest.raises(TypeError):
        ev.encode_input_interface_events([ev.Spike()])
    with pytest.raises(TypeError):
        ev.decode_context_sensitive_event(ev.ContextSensitiveEvent(), ev.InputEvent())
    with pytest.raises(TypeError):
        ev.decode_context_sensitive_event_as_readout_event(ev.OutputEvent())

    with pytest.raises(ValueError, match=r"^RouterEvent\.x = 200 does not fit its 7-bit field"):
        ev.encode_input_interface_events([ev.RouterEvent(), make(ev.RouterEvent, x=200)])
    with pytest.raises(ValueError, match=r"^WriteBiasValue\.layer = 9 "):
        ev.encode_input_interface_events([make(ev.WriteBiasValue, layer=9)])
    with pytest.raises(RuntimeError, match="^Expected top level command in raw event stream\n$"):
        ev.decode_input_interface_events([0x184])


def test_event_sources_take_batches_of_both_variants():
    from ostrel_fixtures import fixture
    for source, batch in ((fixture.EventSource_mirel2b_event_input_event(), [ev.DvsEvent(), ev.ReadFilterValue()]),
                          (fixture.EventSource_mirel2b_event_output_event(), [ev.DvsEvent(), ev.FilterDvsEvent()])):
        source.write(batch)
        with pytest.raises(TypeError):
            source.write([ev.Spike() if batch[1].__class__ is ev.ReadFilterValue else ev.RouterEvent()])


# ---- over RPC ---------------------------------------------------------------------------------

@pytest.fixture
def server(build_dir):
    with running_server(build_dir, "mirel2b-event-test-server") as (_, pub, pull):
        yield pub, pull


@pytest.fixture
def m2b(server):
    pub, pull = server
    ostrel.setup_local_node(pull, pub, 9)
    ostrel.open_remote_node(SERVER_ID, "m2b")
    yield ostrel.m2b
    if hasattr(ostrel, "m2b"):
        ostrel.close_remote_node("m2b")


def every_input_event():
    return [make(ev.RouterEvent, layer=2, feature=5, y=3, x=4), make(ev.DvsEvent, p=True, y=200, x=100),
            make(ev.KillSensorPixel, y=1, x=2), make(ev.ResetSensorPixel, y=3, x=4),
            make(ev.WriteNeuronValue, layer=3, address=70000, kill=True, neuron_state=-2),
            make(ev.ReadNeuronValue, layer=4, address=0xFFFF, monitor_tag=31),
            make(ev.WriteWeightValue, layer=8, address=7, kill=True, weight=-128),
            make(ev.ReadWeightValue, address=1, monitor_tag=255),
            make(ev.WriteBiasValue, layer=2, address=1023, bias=-300), make(ev.ReadBiasValue, layer=1, address=2),
            make(ev.WriteRegisterValue, layer=12, index=14, data=0x40), make(ev.ReadRegisterValue, type=3),
            make(ev.WriteMemoryValue, data_sel=1, id=2, layer=3, type=1, address=0x1234, data=0x1FF),
            make(ev.ReadMemoryValue, data_sel=3, address=0x1FFF),
            make(ev.WriteFilterValue, x=5, y=6, data=0xBEEF), make(ev.ReadFilterValue, x=7, y=8)]


def test_event_batches_go_through_the_server_and_come_back_equal(m2b):
    assert type(m2b.events).__name__ == "__Remote__fixtures::Mirel2bEcho__"
    inputs = every_input_event()
    back = m2b.events.echo_inputs(inputs)
    assert [fields(e) for e in back] == [fields(e) for e in inputs]

    outputs = [ev.decode_output_event(w) for w in (
        (10 << 32) | 0x8050C4, (7 << 32) | (10 << 22) | (1 << 14), (12 << 22) | (1 << 21) | 0x54321,
        (15 << 22) | (1 << 21) | 5, (10 << 22) | (6 << 19) | 0x4321, (10 << 22) | (4 << 19) | 0xBEEF,
        (10 << 22) | (7 << 19) | 0x1234)]
    outputs += [make(ev.MemoryValue, data_sel=1, address=0x1234, data=0x1CD), make(ev.ReadoutValue, value=0x1FFFFF)]
    assert [fields(e) for e in m2b.events.echo_outputs(outputs)] == [fields(e) for e in outputs]
    assert m2b.events.echo_outputs([]) == []

    for name, class_name, obj_id in (("input", "__Remote__mirel2b::event::InputEvent__", 1),
                                     ("output", "__Remote__mirel2b::event::OutputEvent__", 2)):
        proxy = getattr(m2b, name)
        assert type(proxy).__name__ == class_name
        assert [n for n in vars(type(proxy)) if not n.startswith("_")] == ["get_store_reference"]
        ref = proxy.get_store_reference()
        assert (ref.store_id, ref.obj_id) == (SERVER_ID, obj_id)


def test_the_binary_form_of_event_batches_on_the_wire(server):
    """pyzmq alone calls the echo methods with hand-made payloads and reads the answers byte for byte."""

    pub, pull = server
    with wire_peer(pub, pull, CLIENT_ID) as (push, sub):
        uuid = "00000000-0000-0000-0000-0000000m2bev"
        # Row 0, echoInputs: WriteFilterValue {1, 2, 0xBEEF} (index 14, x, y, u16 data), then
        # ReadFilterValue {3, 4} (index 15).
        inputs = struct.pack("<QiBBHiBB", 2, 14, 1, 2, 0xBEEF, 15, 3, 4)
        assert inputs.hex() == "0200000000000000" + "0e000000" + "0102efbe" + "0f000000" + "0304"
        push.send_multipart([b"1", call_frame(0, CALL, 0, inputs + trailer(uuid))])
        assert receive(sub) == [b"7", response_frame(CLIENT_ID, RESPONSE, text(uuid) + inputs)]
        # Row 1, echoOutputs: FilterDvsEvent {x 1, y 2, p true} (index 11), Spike {2, 300, 3, 4, 10} (index 0).
        outputs = struct.pack("<QiBB?iBHBBI", 2, 11, 1, 2, True, 0, 2, 300, 3, 4, 10)
        push.send_multipart([b"1", call_frame(0, CALL, 1, outputs + trailer(uuid))])
        assert receive(sub) == [b"7", response_frame(CLIENT_ID, RESPONSE, text(uuid) + outputs)]
