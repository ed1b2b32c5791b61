"""Ocel128 configurations from Python: classes and defaults, views into their owner, dict
assignment, JSON, validation and translation, and record proxies against ocel128-test-server
(tests/families/ocel128/Ocel128Server.cpp), whose store holds a default configuration as
"configuration" (object 1).
"""
import gc
import json
import re
import struct

import pytest

import ostrel
from ostrel import ocel128
from ostrel.ocel128 import configuration as cfg
from ostrel.ocel128 import event as ev
from servers import SERVER_ID, mirrored, running_server

# Reflected names in member order; the properties are their snake case.
CLASSES = {
    "Ocel128Configuration": ["dvsLayer", "factoryConfig", "debugConfig", "dvsFilter"],
    "DvsLayerConfig": ["destination", "onlyAsyncIn", "dropInEvent", "pooling", "merge", "onChannel", "offChannel",
                       "origin", "cut", "mirror", "mirrorDiagonal", "passSensorEvents"],
    "DvsFilterConfig": ["filterBypass", "threashold", "filterSize"],
    "DvsCoreFactoryConfig": ["sensorConfigTiming", "currentControlP3", "currentControlP4", "currentControlP5",
                             "currentControlP6", "currentControlP7", "currentOut1", "currentOut2", "currentOut3",
                             "currentOut4", "iiReqBInternalDelay", "outBufSlewRate", "inputBufferPullUpDownEnable",
                             "outReqBDelay"],
    "DvsFilterFactoryConfig": ["clkPulseTiming", "readDataReadyTiming", "clkSetupTiming", "filterClkEnable"],
    "FactoryConfig": ["dvs", "filter"],
    "DvsDebugConfig": ["testEnable", "testSelect", "testPulse", "sensorEnableStartup1", "sensorEnableStartup2"],
    "FilterDebugConfig": ["monitorEnable"],
    "DebugConfig": ["dvs", "filter"],
}
PROPERTIES = {"iiReqBInternalDelay": "ii_req_b_internal_delay", "outReqBDelay": "out_req_b_delay",
              "currentControlP3": "current_control_p3", "currentOut1": "current_out1",
              "sensorEnableStartup1": "sensor_enable_startup1", "threashold": "threashold",
              "inputBufferPullUpDownEnable": "input_buffer_pull_up_down_enable"}


TOKENS = re.compile(r"((^[a-z0-9]+)|([0-9]+)|([A-Z]{1}[a-z0-9]+)|([A-Z0-9]+(?=([A-Z0-9][a-z0-9])|($)|([0-9])))"
                    r"|([a-z0-9]+)|(_+))")


def snake(name):
    return "_".join(m.group(0) for m in TOKENS.finditer(name)).lower()


def properties(cls):
    return [p for p in vars(cls) if isinstance(vars(cls)[p], property)]


def state(record):
    return json.loads(record.to_json())["value0"]


def failure_line(member, type_text):
    return ("Failed reading dictionary member ' " + member + " ' Value could not be casted to the expected type ( "
            + type_text + " )  nor to a sub-dictionary.\n")


def configured():
    """A valid configuration with every part away from its defaults."""
    c = cfg.Ocel128Configuration()
    c.dvs_layer = {"destination": 4, "pooling": {"x": 2, "y": 4}, "merge": True, "origin": {"x": 10, "y": 20},
                   "cut": {"x": 100, "y": 90}, "mirror": {"x": True}, "passSensorEvents": False}
    c.dvs_filter = {"filterBypass": False, "threashold": 0x1234, "filterSize": {"x": 3, "y": 5}}
    c.factory_config = {"dvs": {"currentControlP6": 12, "currentOut2": 40, "outReqBDelay": 1},
                        "filter": {"clkSetupTiming": 33, "filterClkEnable": True}}
    c.debug_config = {"dvs": {"testPulse": True}, "filter": {"monitorEnable": True}}
    return c


# ---- classes and defaults ------------------------------------------------------------------------

def test_every_record_has_its_properties_and_json_keys_in_member_order():
    assert sorted(n for n, v in vars(cfg).items() if isinstance(v, type)) == sorted(CLASSES)
    for name, keys in CLASSES.items():
        cls = getattr(cfg, name)
        assert cls.__module__ == "ostrel.ocel128.configuration"
        assert properties(cls) == [snake(k) for k in keys], name
        assert list(state(cls())) == keys, name
        assert [n for n in vars(cls) if not n.startswith("_") and n not in properties(cls)] == ["to_json", "from_json"]
        with pytest.raises(TypeError):
            cls({})
        a = cls()
        assert a == a and a != cls()  # identity
    for key, prop in PROPERTIES.items():
        assert snake(key) == prop
    assert ocel128.validate_configuration.__module__ == "ostrel.ocel128"


def test_a_new_configuration_holds_the_sensors_defaults():
    c = cfg.Ocel128Configuration()
    assert state(c) == {
        "dvsLayer": {"destination": 13, "onlyAsyncIn": False, "dropInEvent": False, "pooling": {"x": 1, "y": 1},
                     "merge": False, "onChannel": True, "offChannel": True, "origin": {"x": 0, "y": 0},
                     "cut": {"x": 127, "y": 127}, "mirror": {"x": False, "y": False}, "mirrorDiagonal": False,
                     "passSensorEvents": True},
        "factoryConfig": {"dvs": {"sensorConfigTiming": 64, "currentControlP3": 3, "currentControlP4": 3,
                                  "currentControlP5": 3, "currentControlP6": 3, "currentControlP7": 3,
                                  "currentOut1": 2, "currentOut2": 2, "currentOut3": 2, "currentOut4": 2,
                                  "iiReqBInternalDelay": 2, "outBufSlewRate": False,
                                  "inputBufferPullUpDownEnable": True, "outReqBDelay": 2},
                          "filter": {"clkPulseTiming": 16, "readDataReadyTiming": 1, "clkSetupTiming": 16,
                                     "filterClkEnable": False}},
        "debugConfig": {"dvs": {"testEnable": False, "testSelect": False, "testPulse": False,
                                "sensorEnableStartup1": True, "sensorEnableStartup2": False},
                        "filter": {"monitorEnable": False}},
        "dvsFilter": {"filterBypass": True, "threashold": 5, "filterSize": {"x": 1, "y": 1}},
    }
    assert (c.dvs_layer.cut.x, c.factory_config.dvs.ii_req_b_internal_delay, c.dvs_filter.threashold) == (127, 2, 5)


@pytest.mark.parametrize("record, name, good, bad, type_text, bounds", [
    (cfg.DvsLayerConfig, "destination", 255, 256, "unsigned char", ", integer bounds [0,255]"),
    (cfg.DvsFilterConfig, "threashold", 65535, 65536, "short unsigned int", ", integer bounds [0,65535]"),
    (cfg.DvsCoreFactoryConfig, "out_buf_slew_rate", True, "no", "bool", ", integer bounds [0,1]"),
    (cfg.DvsLayerConfig, "pooling", None, (1, 2), "Vec2_unsigned_char", ""),
    (cfg.DvsLayerConfig, "mirror", None, [True, False], "Vec2_bool", ""),
    (cfg.FactoryConfig, "dvs", None, cfg.DvsFilterFactoryConfig(), "ocel128::configuration::DvsCoreFactoryConfig", ""),
    (cfg.Ocel128Configuration, "dvs_layer", None, 5, "ocel128::configuration::DvsLayerConfig", ""),
    (cfg.Ocel128Configuration, "dvs_filter", None, None, "ocel128::configuration::DvsFilterConfig", ""),
])
def test_property_texts_and_bounds(record, name, good, bad, type_text, bounds):
    value = record()
    if good is not None:
        setattr(value, name, good)
    before = value.to_json()
    with pytest.raises(TypeError) as error:
        setattr(value, name, bad)
    assert str(error.value) == f"{type(bad)} could not be casted to expected type ({type_text}){bounds}"
    assert value.to_json() == before


# ---- views ----------------------------------------------------------------------------------------

def test_views_edit_their_owner_and_keep_it_alive():
    c = cfg.Ocel128Configuration()
    layer = c.dvs_layer
    layer.destination = 4
    c.factory_config.dvs.current_out4 = 9
    c.dvs_filter.filter_size.y = 6
    assert state(c)["dvsLayer"]["destination"] == 4
    assert state(c)["factoryConfig"]["dvs"]["currentOut4"] == 9
    assert state(c)["dvsFilter"]["filterSize"] == {"x": 1, "y": 6}
    copy = cfg.DvsFilterConfig()
    c.dvs_filter = copy
    copy.threashold = 99  # a copy went in
    assert c.dvs_filter.threashold == 5

    # Views outlive every name of their owner.
    size = cfg.Ocel128Configuration().dvs_filter.filter_size
    core = cfg.Ocel128Configuration().factory_config.dvs
    debug = cfg.Ocel128Configuration().debug_config.filter
    gc.collect()
    others = [cfg.Ocel128Configuration() for _ in range(50)]
    for other in others:
        other.dvs_filter.filter_size.x = 7
        other.factory_config.dvs.current_out1 = 60
    assert (size.x, size.y, core.current_out1, core.sensor_config_timing, debug.monitor_enable) == (1, 1, 2, 64, False)
    size.x = 3
    core.current_out1 = 5
    assert (size.x, core.current_out1) == (3, 5)


# ---- dict assignment ------------------------------------------------------------------------------

def test_dicts_assign_the_reflected_names_they_hold(capsys):
    c = cfg.Ocel128Configuration()
    c.dvs_layer = {"cut": {"x": 63}}
    assert (c.dvs_layer.cut.x, c.dvs_layer.cut.y, state(c)["dvsLayer"]["destination"]) == (63, 127, 13)
    c.dvs_layer = {"destination": True}
    assert c.dvs_layer.destination == 1
    c.dvs_filter = {"threshold": 1000}  # not a member: nothing happens
    assert c.dvs_filter.threashold == 5
    c.dvs_filter = {"threashold": 1000}
    assert c.dvs_filter.threashold == 1000
    c.debug_config = {"filter": [("monitorEnable", True)]}
    assert c.debug_config.filter.monitor_enable is True
    assert state(configured())["factoryConfig"]["filter"] == {"clkPulseTiming": 16, "readDataReadyTiming": 1,
                                                             "clkSetupTiming": 33, "filterClkEnable": True}
    assert capsys.readouterr().out == ""


def test_a_failed_dict_prints_a_line_per_level_innermost_first_and_changes_nothing(capsys):
    c = configured()
    before = c.to_json()
    with pytest.raises(TypeError):
        c.factory_config = {"dvs": {"sensorConfigTiming": 10, "currentOut1": -1}}
    assert capsys.readouterr().out == (failure_line("currentOut1", "unsigned char")
                                       + failure_line("dvs", "ocel128::configuration::DvsCoreFactoryConfig"))
    for part, value, lines in [
        ("dvs_layer", {"merge": False, "destination": 300}, [("destination", "unsigned char")]),
        ("dvs_layer", {"destination": 2.0}, [("destination", "unsigned char")]),
        ("dvs_layer", {"origin": {"x": 1, "y": 128 * 2}}, [("y", "unsigned char"), ("origin", "Vec2_unsigned_char")]),
        ("debug_config", {"dvs": {"testEnable": True}, "filter": 7},
         [("filter", "ocel128::configuration::FilterDebugConfig")]),
        ("dvs_filter", {"filterBypass": True, "filterSize": {"x": 2, "y": "3"}},
         [("y", "unsigned char"), ("filterSize", "Vec2_unsigned_char")]),
    ]:
        with pytest.raises((TypeError, ValueError)):  # the interpreter's error from making a dict of the value
            setattr(c, part, value)
        assert capsys.readouterr().out == "".join(failure_line(*line) for line in lines), value
    assert c.to_json() == before


def test_a_dict_for_a_member_without_a_table_is_a_type_error():
    c = configured()
    before = c.to_json()
    for owner, name in ((c.dvs_layer, "destination"), (c.dvs_filter, "filter_bypass"), (c.dvs_filter, "threashold")):
        for value in ({}, {"x": 1}):
            with pytest.raises(TypeError):
                setattr(owner, name, value)
    with pytest.raises(TypeError):
        c.dvs_filter = {"threashold": {}}
    assert c.to_json() == before


# ---- JSON -------------------------------------------------------------------------------------------

def test_json_text_of_a_filter_exactly_and_a_whole_configuration_read_back():
    f = cfg.DvsFilterConfig()
    f.filter_bypass, f.threashold, f.filter_size = False, 10, {"x": 2, "y": 2}
    assert f.to_json() == ('{\n    "value0": {\n        "filterBypass": false,\n        "threashold": 10,\n'
                           '        "filterSize": {\n            "x": 2,\n            "y": 2\n        }\n    }\n}')
    c = configured()
    text = c.to_json()
    assert list(json.loads(text)["value0"]) == ["dvsLayer", "factoryConfig", "debugConfig", "dvsFilter"]
    assert '\n                "monitorEnable": true' in text  # the deepest keys at 16 blanks
    copy = cfg.Ocel128Configuration()
    copy.from_json(text)
    assert copy.to_json() == text
    # Keys in any order, unknown keys ignored, any root key.
    layer = cfg.DvsLayerConfig()
    document = state(c.dvs_layer)
    layer.from_json(json.dumps({"anything": dict(reversed(list({**document, "unknown": 1}.items())))}))
    assert state(layer) == document


def test_a_refused_json_text_changes_nothing():
    c = configured()
    before = c.to_json()
    base = json.loads(before)
    for path, value in [(["dvsLayer", "destination"], 300), (["dvsFilter", "threashold"], 70000),
                        (["dvsLayer", "pooling"], [1, 2]), (["dvsLayer", "pooling"], 1),
                        (["debugConfig", "filter", "monitorEnable"], 1), (["factoryConfig", "dvs", "currentOut1"], -1)]:
        document = json.loads(before)
        node = document["value0"]
        for key in path[:-1]:
            node = node[key]
        node[path[-1]] = value
        with pytest.raises(RuntimeError):
            c.from_json(json.dumps(document))
        assert c.to_json() == before, path
    del base["value0"]["dvsFilter"]
    with pytest.raises(RuntimeError, match="dvsFilter"):
        c.from_json(json.dumps(base))
    assert c.to_json() == before


# ---- validation and translation --------------------------------------------------------------------------

def test_validation_answers_the_verdict_and_the_report():
    assert ocel128.validate_configuration(cfg.Ocel128Configuration()) == (True, "")
    assert ocel128.validate_configuration(configured()) == (True, "")
    c = configured()
    c.dvs_layer.destination = 9
    c.dvs_filter.filter_size.x = 8
    c.factory_config.dvs.current_control_p3 = 16
    before = c.to_json()
    assert ocel128.validate_configuration(c) == (
        False, "destination layer must be in {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13}. Actual: 9\n"
               "DVS Layer is configured incorrectly.\n"
               "filter size x must be in [0,7]. Actual: 8\nDVS Filter is configured incorrectly.\n"
               "Current control P3 must be in [0,15]. Actual: 16\n"
               "Factory configuration is configured incorrectly.\n")
    assert c.to_json() == before
    for wrong in (cfg.DvsLayerConfig(), ostrel.mirel2b.configuration.MirelConfiguration(), {}, None):
        with pytest.raises(TypeError):
            ocel128.validate_configuration(wrong)


def test_translation_gives_twenty_register_writes():
    events = ostrel.ocel128_configuration_to_event(cfg.Ocel128Configuration())
    assert all(type(e) is ev.WriteRegisterValue for e in events)
    assert [(e.index, e.data) for e in events] == [
        (0, 173), (1, 2), (16, 64), (17, 0), (18, 0), (19, 127), (20, 127), (21, 19), (22, 51), (23, 51), (24, 130),
        (25, 2), (26, 2), (27, 2), (28, 64), (32, 80), (33, 80), (34, 5), (35, 0), (36, 17)]
    c = configured()
    words = {e.index: e.data for e in ostrel.ocel128_configuration_to_event(c)}
    # Pooling x 2 and y 4 as codes 1 and 2, every channel passed; filter size 3 by 5 with the monitor on.
    assert (words[16], words[34], words[35], words[36]) == (0x06, 0x34, 0x12, 0xD3)
    assert all(ev.encode_input_interface_event(e) >= 0 for e in ostrel.ocel128_configuration_to_event(c))
    with pytest.raises(TypeError):
        ostrel.ocel128_configuration_to_event(cfg.DvsFilterConfig())


# ---- record proxies ------------------------------------------------------------------------------------

CLIENT_ID = 16


@pytest.fixture
def server(build_dir):
    with running_server(build_dir, "ocel128-test-server") as server:
        yield server


@pytest.fixture
def o128(server):
    with mirrored(server, CLIENT_ID, "o128") as o128:
        yield o128


def test_a_configuration_written_through_its_proxy_comes_back_equal(o128):
    proxy = o128.configuration
    assert type(proxy).__name__ == "__Remote__ocel128::configuration::Ocel128Configuration__"
    assert [p for p in vars(type(proxy)) if not p.startswith("_")] == [
        "dvs_layer", "factory_config", "debug_config", "dvs_filter", "get_store_reference"]
    assert state(proxy.dvs_layer) == state(cfg.DvsLayerConfig())
    first, second = proxy.dvs_layer, proxy.dvs_layer
    assert type(first) is cfg.DvsLayerConfig and first is not second
    first.destination = 2  # a local copy: nothing is sent
    assert proxy.dvs_layer.destination == 13

    sent = configured()
    proxy.dvs_layer = sent.dvs_layer
    proxy.factory_config = sent.factory_config
    proxy.debug_config = sent.debug_config
    proxy.dvs_filter = sent.dvs_filter
    back = cfg.Ocel128Configuration()
    back.dvs_layer, back.factory_config = proxy.dvs_layer, proxy.factory_config
    back.debug_config, back.dvs_filter = proxy.debug_config, proxy.dvs_filter
    assert back.to_json() == sent.to_json()

    for name, bad in (("dvs_filter", {"threashold": 3}), ("dvs_layer", 5), ("factory_config", cfg.DebugConfig())):
        with pytest.raises(TypeError):
            setattr(proxy, name, bad)
    proxy.threshold = 4  # a plain attribute of the Python object
    assert proxy.dvs_filter.threashold == 0x1234


def test_dvs_filter_travels_at_member_index_three(o128, server):
    """The proxy writes dvs_filter; pyzmq alone reads member 3 of "configuration" and finds its 5 bytes."""
    from test_wire import member_reader

    f = cfg.DvsFilterConfig()
    f.filter_bypass, f.threashold, f.filter_size = False, 0x0102, {"x": 7, "y": 6}
    o128.configuration.dvs_filter = f
    assert o128.configuration.dvs_filter.threashold == 0x0102  # the write has been applied

    _, pub, pull = server
    with member_reader(pub, pull, "00000000-0000-0000-0000-0000o128conf") as read:
        assert read(3) == bytes([0, 0x02, 0x01, 7, 6])
        assert read(2) == bytes([0, 0, 0, 1, 0, 0])  # debugConfig
        assert read(0)[:1] == bytes([13]) and len(read(0)) == 16
        assert len(read(1)) == 18
