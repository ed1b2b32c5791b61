"""Ocel128 events from Python: classes, properties and their bounds, descriptions, equality,
JSON, the word functions, and batches over RPC.

The RPC tests run against ocel128-test-server (tests/families/ocel128/Ocel128Server.cpp):
"events" (object 0) hands batches back, "input" and "output" (objects 2 and 3) hold one value
of each event variant.
"""
import json
import struct

import pytest

import ostrel
from ostrel.ocel128 import event as ev
from servers import SERVER_ID, mirrored, running_server
from event_helpers import make

INPUT_RECORDS = {
    "WriteRegisterValue": ["index", "data"],
    "ReadRegisterValue": ["index"],
    "KillSensorPixel": ["y", "x"],
    "ResetSensorPixel": ["y", "x"],
    "WriteFilterValue": ["counter_data", "y", "x"],
    "ReadFilterValue": ["y", "x"],
}
OUTPUT_RECORDS = {
    "DvsEvent": ["layer", "p", "y", "x", "timestamp"],
    "FilterValueCurrent": ["counter_data", "y", "x"],
    "FilterValuePrevious": ["counter_data", "y", "x"],
    "RegisterValue": ["index", "data"],
}
PIXEL_HEAD, FILTER_HEAD, FILTER_WRITE = 2 << 40, 3 << 40, 1 << 33


def fields(value):
    return type(value).__name__, json.loads(value.to_json())["value0"]


# ---- classes ------------------------------------------------------------------------------------

def test_the_twelve_classes_their_properties_and_json_keys():
    for name, properties in {**INPUT_RECORDS, **OUTPUT_RECORDS}.items():
        cls = getattr(ev, name)
        assert cls.__module__ == "ostrel.ocel128.event" and cls.__name__ == name
        assert [p for p in vars(cls) if isinstance(vars(cls)[p], property)] == properties, name
        assert all(getattr(cls(), p) in (0, False) for p in properties), name
        assert list(json.loads(cls().to_json())["value0"]) == [
            "counterData" if p == "counter_data" else p for p in properties], name
        assert cls.__hash__ is None
        with pytest.raises(TypeError):
            cls(1)
    for variant in (ev.InputEvent, ev.OutputEvent):
        assert [n for n in vars(variant) if not n.startswith("_")] == []
        with pytest.raises(AttributeError):
            variant().note = 1
    assert not issubclass(ev.WriteRegisterValue, ev.InputEvent)
    assert ev.WriteFilterValue().counter_data == 0 and not hasattr(ev.WriteFilterValue(), "counterData")


@pytest.mark.parametrize("cls, name, good, bad, type_text, bounds", [
    (ev.WriteRegisterValue, "index", 255, 256, "unsigned char", "[0,255]"),
    (ev.WriteRegisterValue, "index", 0, -1, "unsigned char", "[0,255]"),
    (ev.ReadRegisterValue, "index", 255, None, "unsigned char", "[0,255]"),
    (ev.RegisterValue, "data", 65535, 65536, "short unsigned int", "[0,65535]"),
    (ev.WriteFilterValue, "counter_data", 65535, 65536, "short unsigned int", "[0,65535]"),
    (ev.DvsEvent, "timestamp", 4294967295, 4294967296, "unsigned int", "[0,4294967295]"),
    (ev.DvsEvent, "x", 1, 1.0, "unsigned char", "[0,255]"),
    (ev.DvsEvent, "p", True, "yes", "bool", "[0,1]"),
    (ev.KillSensorPixel, "y", 3, {}, "unsigned char", "[0,255]"),
])
def test_a_refused_value_keeps_the_member(cls, name, good, bad, type_text, bounds):
    value = make(cls, **{name: good})
    with pytest.raises(TypeError) as error:
        setattr(value, name, bad)
    assert str(error.value) == f"{type(bad)} could not be casted to expected type ({type_text}), integer bounds {bounds}"
    assert getattr(value, name) == good


def test_what_properties_take_besides_ints():
    dvs = make(ev.DvsEvent, x=True)
    assert dvs.x == 1
    dvs.p = 2
    assert dvs.p is True
    dvs.p = None
    assert dvs.p is False
    dvs.note = "kept"
    assert dvs.note == "kept" and "note" not in dvs.to_json()
    cell = ev.WriteFilterValue()
    cell.counterData = 5  # a plain attribute, not the member
    assert cell.counter_data == 0 and json.loads(cell.to_json())["value0"]["counterData"] == 0


def test_descriptions_and_equality():
    assert str(ev.DvsEvent()) == "DvsEvent event layer 0, p 0, y 0, x 0, timestamp 0"
    assert str(make(ev.DvsEvent, layer=13, p=True, timestamp=4294967295)) == \
        "DvsEvent event layer 13, p 1, y 0, x 0, timestamp 4294967295"
    assert str(make(ev.WriteRegisterValue, index=200, data=65535)) == "WriteRegisterValue event index 200, data 65535"
    assert str(make(ev.ReadRegisterValue, index=9)) == "ReadRegisterValue event index 9"
    assert str(make(ev.FilterValuePrevious, counter_data=1, y=2, x=3)) == \
        "FilterValuePrevious event counterData 1, y 2, x 3"

    assert ev.KillSensorPixel() == ev.KillSensorPixel()
    assert make(ev.DvsEvent, timestamp=1) != ev.DvsEvent()
    assert make(ev.WriteFilterValue, x=1) != ev.WriteFilterValue()
    for other in (ev.RegisterValue(), ev.OutputEvent(), None, 0):
        with pytest.raises(TypeError):
            ev.DvsEvent() == other  # noqa: B015
    with pytest.raises(TypeError):
        hash(ev.DvsEvent())


def test_json_text_loads_and_a_refused_text_changes_nothing():
    assert make(ev.WriteRegisterValue, index=3, data=200).to_json() == \
        '{\n    "value0": {\n        "index": 3,\n        "data": 200\n    }\n}'
    pixel = ev.KillSensorPixel()
    pixel.from_json(make(ev.ReadFilterValue, y=5, x=6).to_json())  # the same keys
    assert (pixel.y, pixel.x) == (5, 6)
    loaded = ev.WriteRegisterValue()
    loaded.from_json('{"other": {"data": 5, "index": 1, "extra": 2}}')
    assert (loaded.index, loaded.data) == (1, 5)

    value = make(ev.WriteRegisterValue, index=1, data=2)
    for bad in ('{"value0": {"index": 7}}', '{"value0": {"index": 300, "data": 3}}', '{"value0": {"index": -1, "data": 3}}',
                '{"value0": {"index": 1.0, "data": 3}}', make(ev.DvsEvent).to_json(), "{}", "[]", ""):
        with pytest.raises(RuntimeError):
            value.from_json(bad)
        assert (value.index, value.data) == (1, 2), bad
    dvs = ev.DvsEvent()
    with pytest.raises(RuntimeError):
        dvs.from_json('{"value0": {"layer": 1, "p": 1, "y": 0, "x": 0, "timestamp": 0}}')
    assert dvs.layer == 0


# ---- the word functions -------------------------------------------------------------------------

def test_encoder_words_and_refusals_under_both_names():
    encoders = (ev.encode_input_interface_event, ostrel.ocel128_encode_input_interface_event)
    cases = [
        (make(ev.WriteRegisterValue, index=5, data=0x34), 0x50034),
        (make(ev.ReadRegisterValue, index=5), 5),
        (make(ev.KillSensorPixel, y=2, x=72), PIXEL_HEAD + 0x148),
        (make(ev.ResetSensorPixel, y=1, x=1), PIXEL_HEAD + 0x4081),
        (make(ev.WriteFilterValue, counter_data=0xFFFF, y=127, x=127),
         FILTER_HEAD + FILTER_WRITE + (0xFFFF << 15) + (127 << 7) + 127),
        (make(ev.ReadFilterValue, y=3, x=4), FILTER_HEAD + 0x184),
    ]
    for event, word in cases:
        assert [encode(event) for encode in encoders] == [word, word], event
    for event, text in [
        (make(ev.WriteRegisterValue, index=69, data=0x12), r"^WriteRegisterValue\.index = 69 does not fit its 6-bit"),
        (make(ev.WriteRegisterValue, index=5, data=0x1234), r"^WriteRegisterValue\.data = 4660 does not fit its 8-bit"),
        (make(ev.KillSensorPixel, y=130, x=2), r"^KillSensorPixel\.y = 130 does not fit its 7-bit"),
        (make(ev.ReadFilterValue, y=1, x=200), r"^ReadFilterValue\.x = 200 does not fit its 7-bit"),
    ]:
        for encode in encoders:
            with pytest.raises(ValueError, match=text):
                encode(event)
    for wrong in (ev.InputEvent(), ev.OutputEvent(), ev.DvsEvent(), 5, None):
        for encode in encoders:
            with pytest.raises(TypeError):
                encode(wrong)


def test_decoders_results_and_refusals():
    for event in (make(ev.KillSensorPixel, y=9, x=8), make(ev.ResetSensorPixel, y=127, x=0),
                  make(ev.WriteFilterValue, counter_data=0xBEEF, y=1, x=2), make(ev.ReadFilterValue, y=3, x=4)):
        assert fields(ev.decode_input_event(ev.encode_input_interface_event(event))) == fields(event)
    for word in (ev.encode_input_interface_event(ev.WriteRegisterValue()),
                 ev.encode_input_interface_event(make(ev.ReadRegisterValue, index=63)), 1 << 40):
        with pytest.raises(RuntimeError, match="^unknown input event head$"):
            ev.decode_input_event(word)

    dvs = ev.decode_dvs_event((305419896 << 32) + (13 << 24) + (1 << 14) + (100 << 7) + 50)
    assert fields(dvs) == ("DvsEvent", {"layer": 13, "p": True, "y": 100, "x": 50, "timestamp": 305419896})
    assert type(ev.decode_dvs_event(2**64 - 1)) is ev.DvsEvent
    filter_word = (7 << 38) + (0x1234 << 15) + (5 << 7) + 6
    assert fields(ev.decode_filter_value_event(filter_word + (1 << 31))) == \
        ("FilterValuePrevious", {"counterData": 0x1234, "y": 5, "x": 6})
    assert type(ev.decode_filter_value_event(filter_word)) is ev.FilterValueCurrent
    with pytest.raises(RuntimeError, match="^event is not filter value$"):
        ev.decode_filter_value_event(0x1234 << 15)
    assert fields(ev.decode_register_value_event(0x50034 | 0xFF00)) == ("RegisterValue", {"index": 5, "data": 0x34})
    for decode in (ev.decode_input_event, ev.decode_dvs_event, ev.decode_filter_value_event,
                   ev.decode_register_value_event):
        for word in (-1, 2**64, 1.0):
            with pytest.raises(TypeError):
                decode(word)


# ---- over RPC -----------------------------------------------------------------------------------

CLIENT_ID = 15


@pytest.fixture
def server(build_dir):
    with running_server(build_dir, "ocel128-test-server") as server:
        yield server


@pytest.fixture
def o128(server):
    with mirrored(server, CLIENT_ID, "o128") as o128:
        yield o128


def every_input_event():
    return [make(ev.WriteRegisterValue, index=63, data=65535), make(ev.ReadRegisterValue, index=200),
            make(ev.KillSensorPixel, y=1, x=2), make(ev.ResetSensorPixel, y=127, x=255),
            make(ev.WriteFilterValue, counter_data=0xBEEF, y=3, x=4), make(ev.ReadFilterValue, y=5, x=6)]


def every_output_event():
    return [make(ev.DvsEvent, layer=15, p=True, y=100, x=50, timestamp=4294967295),
            make(ev.FilterValueCurrent, counter_data=1, y=2, x=3),
            make(ev.FilterValuePrevious, counter_data=1, y=2, x=3), make(ev.RegisterValue, index=4, data=300)]


def test_batches_of_every_alternative_come_back_equal(o128):
    assert type(o128.events).__name__ == "__Remote__fixtures::Ocel128Echo__"
    inputs = every_input_event()
    assert [fields(e) for e in o128.events.echo_inputs(inputs)] == [fields(e) for e in inputs]
    outputs = every_output_event()
    assert [fields(e) for e in o128.events.echo_outputs(outputs)] == [fields(e) for e in outputs]
    assert o128.events.echo_outputs([]) == []
    with pytest.raises(TypeError):
        o128.events.echo_inputs([ev.InputEvent()])


def test_a_mirrored_variant_element_gets_a_member_less_proxy(o128):
    for name, class_name, obj_id in (("input", "__Remote__ocel128::event::InputEvent__", 2),
                                     ("output", "__Remote__ocel128::event::OutputEvent__", 3)):
        proxy = getattr(o128, name)
        assert type(proxy).__name__ == class_name and type(proxy).__kestrum_proxy_object__ is True
        assert [n for n in vars(type(proxy)) if not n.startswith("_")] == ["get_store_reference"]
        ref = proxy.get_store_reference()
        assert (ref.store_id, ref.obj_id) == (SERVER_ID, obj_id)
        with pytest.raises(TypeError):
            type(proxy)()


def test_the_binary_form_of_a_batch_on_the_wire(server):
    """pyzmq alone calls echoInputs with a hand-made payload and reads the answer byte for byte."""
    from test_wire import (CALL, CLIENT_ID as PEER, RESPONSE, call_frame, receive, response_frame, text, trailer,
                           wire_peer)

    _, pub, pull = server
    with wire_peer(pub, pull, PEER) as (push, sub):
        uuid = "00000000-0000-0000-0000-00000000o128"
        # WriteFilterValue {0xBEEF, 1, 2} (index 4: u16, y, x), then WriteRegisterValue {3, 200} (index 0).
        batch = struct.pack("<QiHBBiBH", 2, 4, 0xBEEF, 1, 2, 0, 3, 200)
        push.send_multipart([b"1", call_frame(0, CALL, 0, batch + trailer(uuid))])
        assert receive(sub) == [str(PEER).encode(), response_frame(PEER, RESPONSE, text(uuid) + batch)]
