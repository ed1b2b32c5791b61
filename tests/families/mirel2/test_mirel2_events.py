"""Mirel2 events from Python: classes, variants, the codec's functions, JSON, and batches over RPC.
What both CNN chips' records share runs on both (tests/families/cnn/test_cnn_events.py).

The RPC tests run against mirel2-test-server (Mirel2Server.cpp): "events"
(object 0) hands batches back, and "input", "output" and "measurement" (objects 1 to 3)
hold one value of each event variant.
"""
import json
import struct

import pytest

import ostrel
from ostrel.mirel2 import event as ev
from servers import SERVER_ID, start_server_on_any_port
from test_wire import CALL, RESPONSE, call_frame, receive, response_frame, text, trailer, wire_peer
from event_helpers import make

CLIENT_ID = 7  # the raw peer of the wire helpers


def fields(value):
    return type(value).__name__, json.loads(value.to_json())["value0"]


# ---- classes ---------------------------------------------------------------------------

# Properties in member order; the JSON key differs only for data_sel.
RECORDS = {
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
    "RouterEvent": ["layer", "feature", "y", "x"],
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
    "CurrentMeasurement": ["channel", "value"],
    "PowerMeasurement": ["channel", "value"],
}


def test_every_record_has_its_properties_in_member_order_and_zero_defaults():
    for name, properties in RECORDS.items():
        cls = getattr(ev, name)
        assert cls.__module__ == "ostrel.mirel2.event"
        assert [p for p in vars(cls) if isinstance(vars(cls)[p], property)] == properties, name
        keys = list(json.loads(cls().to_json())["value0"])
        assert keys == [("dataSel" if p == "data_sel" else p) for p in properties], name
        assert all(getattr(cls(), p) in (0, False) for p in properties), name
        events = name not in ("CurrentMeasurement", "PowerMeasurement")
        assert ("__eq__" in vars(cls)) == events and ("__str__" in vars(cls)) == events, name


def test_the_import_creates_the_classes_in_the_order_of_the_binder_keys():
    order = [n for n in vars(ev) if not n.startswith("__")]
    output = ["Spike", "DvsEvent", "InputInterfaceEvent", "S2PMonitorEvent", "NeuronValue", "BiasValue",
              "WeightValue", "RegisterValue", "MemoryValue", "ReadoutValue", "ContextSensitiveEvent", "OutputEvent"]
    inputs = ["RouterEvent", "KillSensorPixel", "ResetSensorPixel", "WriteNeuronValue", "ReadNeuronValue",
              "WriteWeightValue", "ReadWeightValue", "WriteBiasValue", "ReadBiasValue", "WriteRegisterValue",
              "ReadRegisterValue", "WriteMemoryValue", "ReadMemoryValue", "InputEvent"]
    assert order == (["assemble_request_to_match_events"] + output
                     + ["decode_context_sensitive_event_as_readout_event"] + inputs
                     + ["decode_context_sensitive_event", "decode_input_interface_events", "decode_output_event",
                        "encode_input_interface_event", "encode_input_interface_events",
                        "mirel_configuration_to_event", "mirel_config_to_event",
                        "CurrentMeasurement", "PowerMeasurement", "Measurement"])
    # The first function was bound before any event class existed; later ones name the classes.
    assert "mirel2::event::RouterEvent" in ev.assemble_request_to_match_events.__doc__
    assert "ostrel.mirel2.event.Spike" in ev.decode_output_event.__doc__
    assert callable(ostrel.mirel2_encode_input_interface_event)


def test_measurements_have_no_equality_or_description():
    # Default objects compare by identity.
    assert ev.CurrentMeasurement() != ev.CurrentMeasurement()


def test_a_measurement_value_that_is_no_number_is_refused_and_the_member_kept():
    record = ev.PowerMeasurement()
    with pytest.raises(TypeError) as error:
        record.value = "1"
    assert str(error.value) == "<class 'str'> could not be casted to expected type (double)"
    assert record.value == 0


def test_json_of_a_default_event_and_the_data_sel_key():
    assert ev.Spike().to_json() == (
        '{\n    "value0": {\n        "layer": 0,\n        "feature": 0,\n        "y": 0,\n        "x": 0,\n'
        '        "timestamp": 0\n    }\n}')
    memory = make(ev.WriteMemoryValue, data_sel=3, address=0x1FFF, data=511)
    copy = ev.WriteMemoryValue()
    copy.from_json(memory.to_json())
    assert copy == memory and json.loads(memory.to_json())["value0"]["dataSel"] == 3
    with pytest.raises(RuntimeError, match="dataSel"):
        copy.from_json('{"value0": {"data_sel": 1, "id": 0, "layer": 0, "type": 0, "address": 0, "data": 0}}')
    with pytest.raises(RuntimeError):
        ev.WriteNeuronValue().from_json('{"value0": {"layer": 0, "address": 0, "kill": 1, "neuron_state": 0}}')


# ---- variants and the codec's functions -----------------------------------------------------

def test_decoding_an_output_word_gives_the_alternatives_class():
    spike = ev.decode_output_event((10 << 32) | 0x8050C4)
    assert str(spike) == "Spike event layer 2, feature 5, x 4, y 3, timestamp 10"
    assert type(spike) is ev.Spike and not isinstance(spike, ev.OutputEvent)
    assert fields(ev.decode_output_event((13 << 22) | (5 << 17) | (1 << 16) | 0xFFFE)) == (
        "NeuronValue", {"monitor_tag": 5, "kill": True, "neuron_state": -2})
    for word in (-1, 2**64, 1.5, "1"):
        with pytest.raises(TypeError):
            ev.decode_output_event(word)


def test_a_router_event_encodes_to_its_words_and_parses_back_equal():
    router = make(ev.RouterEvent, layer=2, feature=5, y=3, x=4)
    words = ev.encode_input_interface_events([router])
    assert words == [0x40300, 0x20805, 0xFF000, 0x184, 0xFC000]
    back = ev.decode_input_interface_events(words)
    assert len(back) == 1 and type(back[0]) is ev.RouterEvent and back[0] == router
    second = make(ev.RouterEvent, layer=2, feature=5, y=3, x=5)
    assert ev.encode_input_interface_events([router, second]) == [0x40300, 0x20805, 0x184, 0xFF000, 0x185, 0xFC000]
    # One event with its run flags, in both places the function is bound.
    assert ev.encode_input_interface_event(router, True, False, True) == words
    assert ostrel.mirel2_encode_input_interface_event(second, False, True, True) == [0xFF000, 0x185, 0xFC000]
    assert ev.encode_input_interface_events([]) == [] and ev.decode_input_interface_events([]) == []


def test_variant_parameters_take_only_their_alternatives():
    dvs = make(ev.DvsEvent, p=True, y=200, x=100)
    assert ev.encode_input_interface_events([dvs]) == [0x40300, 0x23400, 0xFF000, 0x1C864, 0xFC000]
    for wrong in (ev.Spike(), ev.InputEvent(), None, {"layer": 1}):
        with pytest.raises(TypeError):
            ev.encode_input_interface_events([wrong])
    with pytest.raises(TypeError):
        ev.InputEvent(ev.RouterEvent())
    assert type(ev.Measurement()).__name__ == "Measurement"


def test_malformed_words_and_refused_layers_raise_their_errors():
    with pytest.raises(RuntimeError) as error:
        ev.decode_input_interface_events([0x20805])
    assert str(error.value) == "Expected top level command in raw event stream\n"
    with pytest.raises(RuntimeError) as error:
        ev.decode_input_interface_events([0x40300])
    assert str(error.value) == "Unexpected end of events stream when parsing router event\n"
    with pytest.raises(ValueError, match="layers 0 to 8"):
        ev.encode_input_interface_events([make(ev.WriteNeuronValue, layer=12)])
    # A value wider than its field refuses the batch, naming record and member.
    with pytest.raises(ValueError, match=r"WriteRegisterValue\.data = 320 does not fit its 8-bit field"):
        ev.encode_input_interface_events([make(ev.RouterEvent), make(ev.WriteRegisterValue, layer=12, data=0x140)])
    with pytest.raises(ValueError, match="RouterEvent for layer 17"):
        ev.encode_input_interface_events([make(ev.RouterEvent, layer=17, feature=1029)])


def test_replies_and_request_matching():
    reply = make(ev.ContextSensitiveEvent, value=0x1ABCD)
    register = ev.decode_context_sensitive_event(reply, make(ev.ReadRegisterValue, layer=1, type=2, index=3))
    assert fields(register) == ("RegisterValue", {"layer": 1, "type": 2, "index": 3, "data": 0xCD})
    with pytest.raises(RuntimeError, match="Wrong request type"):
        ev.decode_context_sensitive_event(reply, ev.RouterEvent())
    readout = ev.decode_context_sensitive_event_as_readout_event(make(ev.ContextSensitiveEvent, value=0xFFFFFFFF))
    assert fields(readout) == ("ReadoutValue", {"value": 0x1FFFFF})

    on = make(ev.WriteRegisterValue, layer=12, index=14, data=0x40)
    read = make(ev.ReadRegisterValue, layer=1)
    state, queued = ev.assemble_request_to_match_events(False, [on, read, ev.RouterEvent()])
    assert state is True and type(queued) is list and queued == [on, read]
    assert ev.assemble_request_to_match_events(False, [read]) == (False, [])


# ---- over RPC ---------------------------------------------------------------------------------

@pytest.fixture
def server(build_dir):
    proc, pub, pull = start_server_on_any_port(build_dir, "mirel2-test-server")
    yield pub, pull
    proc.terminate()
    assert proc.wait(timeout=5) == 0


@pytest.fixture
def m2(server):
    pub, pull = server
    ostrel.setup_local_node(pull, pub, 9)
    ostrel.open_remote_node(SERVER_ID, "m2")
    yield ostrel.m2
    if hasattr(ostrel, "m2"):
        ostrel.close_remote_node("m2")


def every_input_event():
    return [make(ev.RouterEvent, layer=2, feature=5, y=3, x=4), make(ev.DvsEvent, p=True, y=200, x=100),
            make(ev.KillSensorPixel, y=1, x=2), make(ev.ResetSensorPixel, y=3, x=4),
            make(ev.WriteNeuronValue, layer=3, address=0x1234, kill=True, neuron_state=-2),
            make(ev.ReadNeuronValue, layer=4, address=0xFFFF, monitor_tag=31),
            make(ev.WriteWeightValue, layer=8, address=7, kill=True, weight=-128),
            make(ev.ReadWeightValue, address=1, monitor_tag=255),
            make(ev.WriteBiasValue, layer=2, address=1023, bias=-300), make(ev.ReadBiasValue, layer=1, address=2),
            make(ev.WriteRegisterValue, layer=12, index=14, data=0x40), make(ev.ReadRegisterValue, type=3),
            make(ev.WriteMemoryValue, data_sel=1, id=2, layer=3, type=1, address=0x1234, data=0x1FF),
            make(ev.ReadMemoryValue, data_sel=3, address=0x1FFF)]


def test_event_batches_go_through_the_server_and_come_back_equal(m2):
    assert type(m2.events).__name__ == "__Remote__fixtures::Mirel2Echo__"
    inputs = every_input_event()
    back = m2.events.echo_inputs(inputs)
    assert [type(e) for e in back] == [type(e) for e in inputs] and back == inputs

    outputs = [ev.decode_output_event(w) for w in ((10 << 32) | 0x8050C4, (7 << 32) | (10 << 22) | (1 << 14),
                                                   (12 << 22) | (1 << 21) | 0x54321, (15 << 22) | (1 << 21) | 5)]
    outputs += [make(ev.MemoryValue, data_sel=1, address=0x1234, data=0x1CD), make(ev.ReadoutValue, value=0x1FFFFF)]
    assert m2.events.echo_outputs(outputs) == outputs
    assert m2.events.echo_outputs([]) == []

    power = [make(ev.CurrentMeasurement, channel=0, value=-0.25), make(ev.PowerMeasurement, channel=4, value=1.5)]
    assert [fields(m) for m in m2.events.echo_measurements(power)] == [fields(m) for m in power]


def test_stored_event_variants_are_mirrored_as_bare_proxies(m2):
    expected = [("input", "__Remote__mirel2::event::InputEvent__", 1),
                ("output", "__Remote__mirel2::event::OutputEvent__", 2),
                ("measurement", "__Remote__mirel2::event::Measurement__", 3)]
    for name, class_name, obj_id in expected:
        proxy = getattr(m2, name)
        cls = type(proxy)
        assert cls.__name__ == class_name and cls.__kestrum_proxy_object__ is True
        assert [n for n in vars(cls) if not n.startswith("_")] == ["get_store_reference"]
        ref = proxy.get_store_reference()
        assert (ref.store_id, ref.obj_id) == (SERVER_ID, obj_id)


def test_the_binary_form_of_event_batches_on_the_wire(server):
    """pyzmq alone calls the echo methods with hand-made payloads and reads the answers byte for byte."""

    pub, pull = server
    with wire_peer(pub, pull, CLIENT_ID) as (push, sub):
        uuid = "00000000-0000-0000-0000-00000000m2ab"
        # Row 0, echoInputs: a vector of one WriteRegisterValue {1, 2, 3, 0x1234}: count, index 10, members.
        inputs = struct.pack("<QiBBBH", 1, 10, 1, 2, 3, 0x1234)
        assert len(inputs) == 17
        push.send_multipart([b"1", call_frame(0, CALL, 0, inputs + trailer(uuid))])
        assert receive(sub) == [b"7", response_frame(CLIENT_ID, RESPONSE, text(uuid) + inputs)]
        # Row 2, echoMeasurements: one PowerMeasurement {2, 1.5}: count, index 1, channel, double.
        power = struct.pack("<QiBd", 1, 1, 2, 1.5)
        assert power.hex() == "0100000000000000" + "01000000" + "02" + "000000000000f83f"
        push.send_multipart([b"1", call_frame(0, CALL, 2, power + trailer(uuid))])
        assert receive(sub) == [b"7", response_frame(CLIENT_ID, RESPONSE, text(uuid) + power)]
