"""Mirel2b configurations from Python: classes, properties and defaults, views into their owner,
arrays, tensors, dict assignment, JSON, validation, and record proxies over RPC against
mirel2b-test-server (tests/families/mirel2b/Mirel2bServer.cpp), whose store holds the populated
configuration as "configuration" (object 0) and a DVS filter {false, 0x1234, (3, 6)} as "filter"
(object 1).
"""
import gc
import json
import re
import struct

import pytest

import ostrel
from ostrel import mirel2b
from ostrel.mirel2b import configuration as cfg
from ostrel.mirel2b import event as ev
from mirel2b_configurations import populated
from servers import SERVER_ID, mirrored, running_server

INCONSISTENT = "Input vector dimensions are not consistent."

# Reflected names in member order; the properties are their snake case.
CLASSES = {
    "MirelConfiguration": ["cnnLayers", "dvsLayer", "dvsFilter", "readout", "factoryConfig", "debugConfig"],
    "CnnLayerConfig": ["destinations", "returnToZero", "leakEnable", "thresholdHigh", "thresholdLow", "monitorEnable",
                       "dimensions", "weights", "weightsKillBit", "biases", "biasesKillBit", "neuronsInitialValue",
                       "neuronsValueKillBit"],
    "CnnLayerDestination": ["layer", "enable", "featureShift", "pooling"],
    "CnnLayerDimensions": ["padding", "stride", "kernelSize", "inputShape", "outputShape"],
    "IOShape": ["featureCount", "size"],
    "DvsLayerConfig": ["monitorSensorEnable", "monitorEnable", "destinations", "mirrorDiagonal", "merge", "onChannel",
                       "offChannel", "origin", "pooling", "cut", "mirror", "passSensorEvents"],
    "DvsLayerDestination": ["layer", "enable"],
    "DvsFilterConfig": ["filterBypass", "threashold", "filterSize"],
    "ReadoutConfig": ["threshold", "lowPassFilterDisable", "lowPassFilter32Not16", "inputAddressInterpretation",
                      "bypassEnable", "p2sInputSelection"],
    "FactoryConfig": ["cnnLayers", "neurons", "outDataRequestDelay", "monitorInputEnable", "s2pMonitorEnable",
                      "delayHandshakeToDecoder", "decoderDelay", "outNumChannels", "concatEnable",
                      "ioPinPullDownEnable", "ioTestPinPullDownEnable", "dvs"],
    "CnnLayerFactoryConfig": ["enableKernelSkipMemoryCell", "enableLeakSkipMemoryCell",
                              "enableNeuronSkipMemoryDefect", "kernel", "leak", "neuron"],
    "TimingControlSRAM": ["clockPulse", "clockSetup", "macroRead"],
    "NeuronConfig": ["clockDelay", "resetDelay"],
    "DvsCoreFactoryConfig": ["sensorConfigTiming", "currentControlP3", "currentControlP4", "currentControlP5",
                             "currentControlP6", "currentControlP7", "currentOut1", "currentOut2", "currentOut3",
                             "currentOut4"],
    "DvsFilterFactoryConfig": ["clkPulseTiming", "readDataReadyTiming", "clkSetupTiming", "filterClkEnable"],
    "DebugConfig": ["dvs", "inputInterface", "cnnLayersConfig", "readout"],
    "DvsDebugConfig": ["scanChainEnable", "testEnable", "sensorEnableStartup1", "sensorEnableStartup2", "sensorPulse",
                       "sensorSelPulse", "digSensorTest"],
    "IIDebugConfig": ["inInterfaceScanChainEnable", "routerScanChainEnable"],
    "CnnLayerDebugConfig": ["kernelScanEn", "decoderScanEn", "leakScanEn", "neuronScanEn", "kernelBistReadTiming",
                            "leakBistReadTiming", "neuronBistReadTiming"],
    "ReadoutDebugConfig": ["readoutScanEn"],
    "DvsFilterDebugConfig": ["monitorEnable", "monitorTag"],
}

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


# ---- classes and defaults ------------------------------------------------------------------------

def test_every_record_has_its_properties_and_json_keys_in_member_order():
    assert sorted(name for name, value in vars(cfg).items() if isinstance(value, type)) == sorted(CLASSES)
    for name, keys in CLASSES.items():
        cls = getattr(cfg, name)
        assert cls.__module__ == "ostrel.mirel2b.configuration"
        assert properties(cls) == [snake(k) for k in keys], name
        assert list(state(cls())) == keys, name
        with pytest.raises(TypeError):
            cls({})
    assert properties(cfg.ReadoutConfig)[2] == "low_pass_filter32_not16"
    assert [n for n in vars(cfg.CnnLayerDimensions) if n.startswith("get_")] == [
        "get_weights_array_dimensions", "get_biases_array_dimensions", "get_neuron_states_array_dimensions"]
    # The DVS-filter parts of the factory and debug settings are out of reach.
    assert "dvs_filter" not in vars(cfg.FactoryConfig) and "dvs_filter" not in vars(cfg.DebugConfig)
    assert mirel2b.validate_configuration.__module__ == "ostrel.mirel2b"


def test_a_new_configuration_holds_the_chips_defaults():
    c = cfg.MirelConfiguration()
    assert len(c.cnn_layers) == 9
    for layer in c.cnn_layers:
        assert [(d.layer, d.enable, d.feature_shift, d.pooling) for d in layer.destinations] == [(0, False, 0, 1)] * 2
        assert (layer.weights, layer.weights_kill_bit, layer.biases, layer.biases_kill_bit,
                layer.neurons_initial_value, layer.neurons_value_kill_bit) == (
            [[[[0]]]], [[[[False]]]], [0], [False], [[[0]]], [[[False]]])
        assert layer.dimensions.get_neuron_states_array_dimensions() == [1, 1, 1]
    f = c.dvs_filter
    assert (f.filter_bypass, f.threashold, f.filter_size.x, f.filter_size.y) == (True, 5, 1, 1)
    r = c.readout
    assert (r.threshold, r.low_pass_filter_disable, r.low_pass_filter32_not16, r.input_address_interpretation,
            r.bypass_enable, r.p2s_input_selection) == (0, False, True, 0, False, 0)
    dvs = c.dvs_layer
    assert (dvs.cut.x, dvs.cut.y, dvs.on_channel, dvs.off_channel, dvs.pass_sensor_events) == (127, 127, True, True, True)
    core = c.factory_config.dvs
    assert [getattr(core, snake(k)) for k in CLASSES["DvsCoreFactoryConfig"]] == [0, 0, 0, 9, 0, 0, 3, 3, 3, 3]
    debug = c.debug_config.dvs
    assert [getattr(debug, snake(k)) for k in CLASSES["DvsDebugConfig"]] == [False, False, True, False, True, False, 0]
    assert (cfg.DvsFilterDebugConfig().monitor_enable, cfg.DvsFilterDebugConfig().monitor_tag) == (False, 10)
    ff = cfg.DvsFilterFactoryConfig()
    assert (ff.clk_pulse_timing, ff.read_data_ready_timing, ff.clk_setup_timing, ff.filter_clk_enable) == (
        16, 1, 16, False)
    timing = c.factory_config.cnn_layers[0]
    assert [(t.clock_pulse, t.clock_setup, t.macro_read) for t in (timing.kernel, timing.leak, timing.neuron)] == [
        (32, 16, 1), (16, 32, 1), (16, 0, 1)]
    assert c is not cfg.MirelConfiguration() and c == c and c != cfg.MirelConfiguration()  # identity only


# ---- views, arrays and tensors -------------------------------------------------------------------

def test_views_edit_their_owner_and_keep_it_alive():
    c = cfg.MirelConfiguration()
    c.cnn_layers[3].leak_enable = True
    c.dvs_filter.filter_size.y = 6
    c.factory_config.neurons[15].clock_delay = 1
    c.debug_config.cnn_layers_config[8].neuron_scan_en = True
    assert state(c)["cnnLayers"]["value3"]["leakEnable"] is True
    assert state(c)["dvsFilter"]["filterSize"] == {"x": 1, "y": 6}
    assert (c.factory_config.neurons[15].clock_delay, c.debug_config.cnn_layers_config[8].neuron_scan_en) == (1, True)

    layers = cfg.MirelConfiguration().cnn_layers
    size = cfg.MirelConfiguration().dvs_filter.filter_size
    tag = cfg.MirelConfiguration().factory_config.cnn_layers[8].leak
    gc.collect()
    others = [cfg.MirelConfiguration() for _ in range(30)]
    for other in others:
        other.dvs_filter.filter_size.x = 7
        other.cnn_layers[4].threshold_high = 9
    assert (len(layers), layers[4].threshold_high, size.x, tag.clock_setup) == (9, 0, 1, 32)
    layers[4].weights = [[[[1, 2]]]]
    assert layers[4].weights == [[[[1, 2]]]]


def test_arrays_of_records_are_replaced_whole_by_exactly_their_length():
    c = cfg.MirelConfiguration()
    layers = c.cnn_layers
    layers[0].threshold_high = 4
    replacement = cfg.CnnLayerConfig()
    replacement.threshold_low = -2
    layers[1] = replacement
    assert c.cnn_layers[1].threshold_low == 0  # the list is new on every read
    c.cnn_layers = tuple(layers)
    assert [l.threshold_low for l in c.cnn_layers[:3]] == [0, -2, 0] and c.cnn_layers[0].threshold_high == 4

    before = c.to_json()
    array_type = "std::array<mirel2b::configuration::CnnLayerConfig, 9>"
    for wrong in (layers[:8], layers + [replacement], layers[:8] + [{}], 5, {"value0": {}}):
        with pytest.raises(TypeError) as error:
            c.cnn_layers = wrong
        assert str(error.value) == f"{type(wrong)} could not be casted to expected type ({array_type})"
    with pytest.raises(TypeError) as error:
        c.factory_config.neurons = c.factory_config.neurons[:15]
    assert "(std::array<mirel2b::configuration::NeuronConfig, 16>)" in str(error.value)
    with pytest.raises(TypeError) as error:
        c.dvs_layer = 5
    assert str(error.value) == "<class 'int'> could not be casted to expected type (mirel2b::configuration::DvsLayerConfig)"
    assert c.to_json() == before


@pytest.mark.parametrize("prop, value, error, text", [
    ("weights", [[[[1, 2]], [[3]]]], ValueError, INCONSISTENT),
    ("neurons_initial_value", [[[1], []]], ValueError, INCONSISTENT),
    ("weights_kill_bit", [[[[True], [False, True]]]], ValueError, INCONSISTENT),
    ("weights", [[[[200]]]], TypeError, "Array4Int8"),
    ("biases", [1.5], TypeError, "Array1Int16"),
])
def test_a_refused_tensor_keeps_the_old_one(prop, value, error, text):
    layer = cfg.MirelConfiguration().cnn_layers[2]
    before = layer.to_json()
    with pytest.raises(error) as raised:
        setattr(layer, prop, value)
    assert text in str(raised.value)
    assert layer.to_json() == before


def test_tensors_are_nested_lists_of_the_shape_given():
    layer = cfg.CnnLayerConfig()
    layer.biases = [1, 2, 3, 4, 5, 6, 7]
    assert layer.biases == [1, 2, 3, 4, 5, 6, 7] and state(layer)["biases"]["dimensions"] == {"value0": 7}
    layer.weights = [[[[1, 2], [3, 4]]], [[[5, 6], [7, 8]]]]
    assert state(layer)["weights"]["dimensions"] == {"value0": 2, "value1": 1, "value2": 2, "value3": 2}
    layer.neurons_initial_value = [[], []]  # an empty level: zero extents from there down
    assert state(layer)["neuronsInitialValue"]["dimensions"] == {"value0": 2, "value1": 0, "value2": 0}


# ---- dict assignment ------------------------------------------------------------------------------

def test_a_dict_assigns_the_reflected_names_it_holds(capsys):
    c = cfg.MirelConfiguration()
    c.dvs_layer = {"merge": True, "pass_sensor_events": False}  # the key is passSensorEvents
    assert (c.dvs_layer.merge, c.dvs_layer.pass_sensor_events) == (True, True)
    c.dvs_filter = {"threashold": 77, "filterSize": {"y": 3}}
    assert (c.dvs_filter.threashold, c.dvs_filter.filter_size.x, c.dvs_filter.filter_size.y) == (77, 1, 3)
    c.factory_config = {"dvs": {"currentOut4": 60}, "outNumChannels": 2}
    assert (c.factory_config.dvs.current_out4, c.factory_config.out_num_channels) == (60, 2)
    assert capsys.readouterr().out == ""


def test_a_failed_dict_restores_everything_and_prints_a_line_per_level(capsys):
    c = populated()
    before = c.to_json()
    with pytest.raises(ValueError):
        c.debug_config = {"readout": {"readoutScanEn": True}, "dvs": {"scanChainEnable": True, "testEnable": "x"}}
    assert capsys.readouterr().out == (failure_line("testEnable", "bool")
                                       + failure_line("dvs", "mirel2b::configuration::DvsDebugConfig"))
    with pytest.raises(TypeError):
        c.cnn_layers[3].dimensions = {"kernelSize": 2, "outputShape": {"featureCount": 4, "size": {"x": 300}}}
    assert capsys.readouterr().out == (failure_line("x", "unsigned char") + failure_line("size", "Vec2_unsigned_char")
                                       + failure_line("outputShape", "mirel2b::configuration::IOShape"))
    assert c.to_json() == before


def test_a_dict_for_a_member_without_a_table_is_a_type_error():
    c = cfg.MirelConfiguration()
    before = c.to_json()
    with pytest.raises(TypeError):
        c.dvs_filter.threashold = {"a": 1}
    with pytest.raises(TypeError):
        c.cnn_layers = {}
    with pytest.raises(TypeError):
        c.dvs_filter = {"threashold": {}}
    assert c.to_json() == before


# ---- JSON ---------------------------------------------------------------------------------------------

def test_json_text_of_a_destination_exactly():
    destination = cfg.DvsLayerDestination()
    destination.layer, destination.enable = 1, True
    assert destination.to_json() == '{\n    "value0": {\n        "layer": 1,\n        "enable": true\n    }\n}'


def test_json_of_a_populated_configuration_reads_back_whole():
    c = populated()
    text = c.to_json()
    document = json.loads(text)["value0"]
    assert list(document["cnnLayers"]) == [f"value{i}" for i in range(9)]
    assert document["dvsFilter"] == {"filterBypass": False, "threashold": 900, "filterSize": {"x": 4, "y": 3}}
    assert "dvsFilter" not in document["factoryConfig"] and "dvsFilter" not in document["debugConfig"]
    copy = cfg.MirelConfiguration()
    copy.from_json(text)
    assert copy.to_json() == text
    assert copy.cnn_layers[1].weights == c.cnn_layers[1].weights


def edited(document, path, value):
    node = document
    for key in path[:-1]:
        node = node[key]
    node[path[-1]] = value
    return json.dumps({"value0": document})


def test_a_refused_json_text_changes_nothing():
    base = json.loads(cfg.MirelConfiguration().to_json())["value0"]
    c = populated()
    before = c.to_json()
    weights = ["cnnLayers", "value2", "weights"]
    for path, value, fragment in [
        (["dvsLayer", "destinations"], [{"layer": 1, "enable": True}], "destinations"),  # too few entries
        (["dvsFilter", "threashold"], 70000, "threashold"),  # never wrapped
        (["dvsFilter", "filterBypass"], 1, "filterBypass"),
        (weights, {"dimensions": [1, 1, 1, 2], "offsets": [2, 2, 2, 1], "values": [1]}, "need 2 values, found 1"),
    ]:
        with pytest.raises(RuntimeError) as error:
            c.from_json(edited(json.loads(json.dumps(base)), path, value))
        assert fragment in str(error.value), path
        assert c.to_json() == before, path
    document = json.loads(json.dumps(base))
    document["dvsFilter"] = {"filterBypass": True, "threshold": 5, "filterSize": {"x": 1, "y": 1}}
    with pytest.raises(RuntimeError, match=re.escape("provided NVP (threashold) not found")):
        c.from_json(json.dumps({"value0": document}))
    assert c.to_json() == before


# ---- validation ----------------------------------------------------------------------------------------

def test_validation_answers_a_verdict_and_the_report():
    assert mirel2b.validate_configuration(cfg.MirelConfiguration()) == (True, "")
    assert mirel2b.validate_configuration(populated()) == (True, "")
    c = cfg.MirelConfiguration()
    c.dvs_layer.origin.x = 200
    c.dvs_filter.filter_size = {"x": 8}
    assert mirel2b.validate_configuration(c) == (
        False, "Origin x must be in [0,127]. Actual: 200\nDVS Layer is configured incorrectly.\n"
               "Dvs filter size x must be in [0,7]. Actual: 8\nDVS filter is configured incorrectly.\n")
    for wrong in (cfg.DvsFilterConfig(), ostrel.mirel2.configuration.MirelConfiguration(), {}):
        with pytest.raises(TypeError):
            mirel2b.validate_configuration(wrong)


# ---- translation and request collection ----------------------------------------------------------------

def test_translation_of_a_default_configuration():
    c = cfg.MirelConfiguration()
    before = c.to_json()
    events = ev.mirel_configuration_to_event(c)
    assert c.to_json() == before
    assert len(events) == 301 + 9 * 3
    assert [type(e).__name__ for e in events[29:32]] == ["WriteWeightValue", "WriteBiasValue", "WriteNeuronValue"]
    registers = [(e.layer, e.type, e.index, e.data) for e in events if type(e) is ev.WriteRegisterValue]
    assert registers[:2] == [(0, 2, 0, 0), (0, 2, 1, 0)]
    assert [r[3] for r in registers if r[0] == 15] == [0x04, 0, 0, 0xFE, 0xFE, 0, 0xA9, 0, 0, 0x19, 0, 0, 0x83, 3,
                                                       0x83, 3]
    assert registers[-6:] == [(10, 0, k, v) for k, v in enumerate([0x50, 0x50, 5, 0, 0x11, 10])]
    assert [r[0] for r in registers[-40:-22:16]] == [12, 13]

    c.cnn_layers[2].weights = [[[[1, 2]]]]  # the kill bits fall short
    with pytest.raises(IndexError, match="weights_kill_bit holds only 1 values"):
        ev.mirel_configuration_to_event(c)


def test_requests_are_collected_while_the_readout_answers():
    def reg(cls, **members):
        value = cls()
        for name, member in members.items():
            setattr(value, name, member)
        return value

    on = reg(ev.WriteRegisterValue, layer=12, index=14, data=64)
    read = reg(ev.ReadRegisterValue, layer=0, type=2, index=3)
    assert ev.assemble_request_to_match_events(True, []) == (True, [])
    after, pending = ev.assemble_request_to_match_events(False, [on, read, reg(ev.WriteRegisterValue, layer=12,
                                                                                 index=14, data=256)])
    assert after is False and [type(p).__name__ for p in pending] == [
        "WriteRegisterValue", "ReadRegisterValue", "WriteRegisterValue"]
    assert pending[1] == read


# ---- record proxies ------------------------------------------------------------------------------------

CLIENT_ID = 13


@pytest.fixture
def server(build_dir):
    with running_server(build_dir, "mirel2b-test-server") as server:
        yield server


@pytest.fixture
def m2b(server):
    with mirrored(server, CLIENT_ID, "m2b") as m2b:
        yield m2b


def test_proxies_read_and_write_a_property_of_each_kind(m2b):
    configuration, dvs_filter = m2b.configuration, m2b.filter
    assert type(dvs_filter).__name__ == "__Remote__mirel2b::configuration::DvsFilterConfig__"
    assert [p for p in vars(type(dvs_filter)) if not p.startswith("_")] == [
        "filter_bypass", "threashold", "filter_size", "get_store_reference"]
    assert (dvs_filter.filter_bypass, dvs_filter.threashold) == (False, 0x1234)
    size = dvs_filter.filter_size
    assert (size.x, size.y) == (3, 6)
    dvs_filter.threashold = 9
    dvs_filter.filter_bypass = True
    size.x = 7
    dvs_filter.filter_size = size
    assert (dvs_filter.threashold, dvs_filter.filter_bypass, dvs_filter.filter_size.x) == (9, True, 7)

    readout = configuration.readout  # a record: a local copy
    assert type(readout) is cfg.ReadoutConfig and readout.p2s_input_selection == 1
    readout.threshold = 4321
    configuration.readout = readout
    layers = configuration.cnn_layers  # an array of records
    assert len(layers) == 9 and layers[8].dimensions.kernel_size == 4
    layers[2].threshold_low = -1234
    configuration.cnn_layers = layers
    factory = configuration.factory_config
    factory.dvs.current_out2 = 50
    configuration.factory_config = factory
    assert configuration.readout.threshold == 4321
    assert configuration.cnn_layers[2].threshold_low == -1234
    assert configuration.factory_config.dvs.current_out2 == 50


def test_proxies_refuse_bad_values_before_sending(m2b):
    dvs_filter = m2b.filter
    for bad in (70000, -1, 2.5, "9", {"a": 1}):
        with pytest.raises(TypeError):
            dvs_filter.threashold = bad
    with pytest.raises(TypeError):
        dvs_filter.filter_size = {"x": 1}
    with pytest.raises(TypeError):
        m2b.configuration.cnn_layers = m2b.configuration.cnn_layers[:8]
    assert (dvs_filter.threashold, dvs_filter.filter_size.x) == (0x1234, 3)


def test_member_reads_and_writes_on_the_wire(server):
    """pyzmq alone reads and writes members of "filter" (object 1) in their binary forms."""
    from test_wire import GET, RESPONSE, SET, call_frame, receive, response_frame, text, trailer, wire_peer

    _, pub, pull = server
    with wire_peer(pub, pull, 7) as (push, sub):
        uuid = "00000000-0000-0000-0000-0000000m2bcf"

        def read(member):
            push.send_multipart([b"1", call_frame(1, GET, member, trailer(uuid))])
            answer = receive(sub)
            assert answer is not None and answer[0] == b"7"
            prefix = response_frame(7, RESPONSE, text(uuid))
            assert answer[1][:len(prefix) - len(text(uuid)) - 8] == prefix[:len(prefix) - len(text(uuid)) - 8]
            assert answer[1].startswith(prefix[:12]) and text(uuid) in answer[1]
            return answer[1][answer[1].index(text(uuid)) + len(text(uuid)):]

        assert read(0) == b"\x00"
        assert read(1) == b"\x34\x12"  # threashold, u16 little-endian
        assert read(2) == b"\x03\x06"  # filterSize, x then y
        # A Set (alternative 0): header, then the value's bytes alone; never answered.
        header = struct.pack("<QQQIQ", 0, SERVER_ID, 1, SET, 1)
        value = struct.pack("<H", 9)
        push.send_multipart([b"1", struct.pack("<i", 0) + header + struct.pack("<Q", len(value)) + value])
        assert read(1) == b"\x09\x00"
