"""Mirel2 configurations from Python: classes and defaults, members read through their parents,
dict assignment, tensors, JSON, validation, translation into events, and proxies over RPC.

The RPC tests run against mirel2-test-server (Mirel2Server.cpp): "events" (object 0)
holds a configuration member and hands out its layers, "configuration" (object 4) is the populated
configuration that mirel2_configurations.populated() builds here.
"""
import gc
import json

import pytest

import ostrel
from ostrel import mirel2
from ostrel.mirel2 import configuration as cfg
from ostrel.mirel2 import event as ev
from mirel2_configurations import pair, populated
from servers import SERVER_ID, start_server_on_any_port

INCONSISTENT = "Input vector dimensions are not consistent."

# Properties in member order.
CLASSES = {
    "MirelConfiguration": ["cnn_layers", "dvs_layer", "readout", "factory_config", "debug_config"],
    "CnnLayerConfig": ["destinations", "return_to_zero", "leak_enable", "threshold_high", "threshold_low",
                       "monitor_enable", "dimensions", "weights", "weights_kill_bit", "biases", "biases_kill_bit",
                       "neurons_initial_value", "neurons_value_kill_bit"],
    "CnnLayerDestination": ["layer", "enable", "feature_shift", "pooling"],
    "CnnLayerDimensions": ["padding", "stride", "kernel_size", "input_shape", "output_shape"],
    "IOShape": ["feature_count", "size"],
    "DvsLayerConfig": ["monitor_sensor_enable", "monitor_enable", "destinations", "mirror_diagonal", "merge",
                       "on_channel", "off_channel", "origin", "pooling", "cut", "mirror", "pass_sensor_events"],
    "DvsLayerDestination": ["layer", "enable"],
    "ReadoutConfig": ["threshold", "low_pass_filter_disable", "low_pass_filter_32_not_16",
                      "input_address_interpretation", "bypass_enable", "p2s_input_selection"],
    "FactoryConfig": ["cnn_layers", "neurons", "out_data_request_delay", "monitor_input_enable",
                      "s2p_monitor_enable", "delay_handshake_to_decoder", "decoder_delay", "out_num_channels",
                      "concat_enable", "io_pin_pull_down_enable", "io_test_pin_pull_down_enable", "dvs"],
    "CnnLayerFactoryConfig": ["enable_kernel_skip_memory_cell", "enable_leak_skip_memory_cell",
                              "enable_neuron_skip_memory_defect", "kernel", "leak", "neuron"],
    "TimingControlSRAM": ["clock_pulse", "clock_setup", "macro_read"],
    "NeuronConfig": ["clock_delay", "reset_delay"],
    "DvsCoreFactoryConfig": ["sensor_config_timing", "current_control_p3", "current_control_p4",
                             "current_control_p5", "current_control_p6", "current_control_p7", "current_out1",
                             "current_out2", "current_out3", "current_out4"],
    "DebugConfig": ["dvs", "input_interface", "cnn_layers_config", "readout"],
    "DvsDebugConfig": ["scan_chain_enable", "test_enable", "sensor_enable_startup1", "sensor_enable_startup2"],
    "IIDebugConfig": ["in_interface_scan_chain_enable", "router_scan_chain_enable"],
    "CnnLayerDebugConfig": ["kernel_scan_en", "decoder_scan_en", "leak_scan_en", "neuron_scan_en",
                            "kernel_bist_read_timing", "leak_bist_read_timing", "neuron_bist_read_timing"],
    "ReadoutDebugConfig": ["readout_scan_en"],
}


def state(record):
    return json.loads(record.to_json())["value0"]


def failure_line(member, type_text):
    return ("Failed reading dictionary member ' " + member + " ' Value could not be casted to the expected type ( "
            + type_text + " )  nor to a sub-dictionary.\n")


def timing(record):
    return record.clock_pulse, record.clock_setup, record.macro_read


# ---- classes and defaults ------------------------------------------------------------------------

def test_classes_come_into_being_in_the_order_of_their_binder_keys():
    # A member that is a fixed-size array of records does not make its element's class:
    # CnnLayerConfig, DvsLayerDestination, ... wait for their own keys.
    assert [name for name, value in vars(cfg).items() if isinstance(value, type)] == [
        "MirelConfiguration", "DvsLayerConfig", "ReadoutConfig", "FactoryConfig", "DvsCoreFactoryConfig",
        "DebugConfig", "DvsDebugConfig", "IIDebugConfig", "ReadoutDebugConfig", "CnnLayerConfig",
        "CnnLayerDimensions", "IOShape", "CnnLayerDebugConfig", "CnnLayerDestination", "CnnLayerFactoryConfig",
        "TimingControlSRAM", "DvsLayerDestination", "NeuronConfig"]


def test_every_record_has_its_properties_in_member_order_and_its_keys_in_json():
    for name, properties in CLASSES.items():
        cls = getattr(cfg, name)
        assert cls.__module__ == "ostrel.mirel2.configuration"
        assert [p for p in vars(cls) if isinstance(vars(cls)[p], property)] == properties, name
        keys = [{"sensor_enable_startup1": "sensorEnableStartup1",
                 "sensor_enable_startup2": "sensorEnableStartup2"}.get(p, p) for p in properties]
        assert list(state(cls())) == keys, name
        assert "__eq__" not in vars(cls) and "__str__" not in vars(cls), name
    methods = [n for n in vars(cfg.CnnLayerDimensions) if not n.startswith("_") and n not in CLASSES["CnnLayerDimensions"]]
    assert methods == ["get_weights_array_dimensions", "get_biases_array_dimensions",
                       "get_neuron_states_array_dimensions", "to_json", "from_json"]
    with pytest.raises(TypeError):
        cfg.NeuronConfig(4, 7)


def test_a_new_configuration_holds_the_chips_defaults():
    configuration = cfg.MirelConfiguration()
    dvs = configuration.dvs_layer
    assert (dvs.cut.x, dvs.cut.y, dvs.pooling.x, dvs.on_channel, dvs.off_channel, dvs.pass_sensor_events) == (
        127, 127, 1, True, True, True)
    layers = configuration.cnn_layers
    assert len(layers) == 9
    for layer in layers:
        d = layer.dimensions
        assert (d.get_weights_array_dimensions(), d.get_biases_array_dimensions(),
                d.get_neuron_states_array_dimensions()) == ([1, 1, 1, 1], [1], [1, 1, 1])
        assert (layer.weights, layer.weights_kill_bit, layer.biases, layer.neurons_initial_value) == (
            [[[[0]]]], [[[[False]]]], [0], [[[0]]])
        assert [(t.x, t.y) for t in (d.padding, d.stride)] == [(0, 0), (1, 1)]
    factory = configuration.factory_config
    assert [(n.clock_delay, n.reset_delay) for n in factory.neurons] == [(4, 7)] * 16
    assert (factory.out_data_request_delay, factory.delay_handshake_to_decoder, factory.decoder_delay,
            factory.out_num_channels, factory.concat_enable, factory.io_pin_pull_down_enable) == (16, 6, 2, 1, True, True)
    assert [(timing(f.kernel), timing(f.leak), timing(f.neuron)) for f in factory.cnn_layers] == [
        ((32, 16, 1), (16, 32, 1), (16, 0, 1))] * 9
    assert timing(cfg.TimingControlSRAM()) == (0, 0, 0)
    assert (factory.dvs.current_control_p4, factory.dvs.current_out4) == (10, 32)
    assert configuration.readout.low_pass_filter_32_not_16 is True
    assert configuration.debug_config.dvs.sensor_enable_startup1 is True
    assert [c.kernel_bist_read_timing for c in configuration.debug_config.cnn_layers_config] == [1] * 9


# ---- members read through their parents ---------------------------------------------------------------

def test_records_pairs_and_array_items_refer_into_their_parent():
    configuration = cfg.MirelConfiguration()
    configuration.dvs_layer.merge = True
    configuration.dvs_layer.origin.x = 5
    configuration.factory_config.dvs.current_out1 = 9
    configuration.debug_config.readout.readout_scan_en = True
    configuration.cnn_layers[2].leak_enable = True
    configuration.cnn_layers[2].dimensions.kernel_size = 3
    configuration.cnn_layers[2].dimensions.input_shape.size.y = 7
    configuration.factory_config.neurons[15].reset_delay = 0
    assert configuration.dvs_layer.merge and configuration.dvs_layer.origin.x == 5
    assert configuration.factory_config.dvs.current_out1 == 9
    assert configuration.debug_config.readout.readout_scan_en
    third = configuration.cnn_layers[2]
    assert third.leak_enable and third.dimensions.get_weights_array_dimensions() == [1, 1, 3, 3]
    assert third.dimensions.input_shape.size.y == 7
    assert configuration.factory_config.neurons[15].reset_delay == 0
    shape = third.dimensions.get_weights_array_dimensions()
    third.dimensions.kernel_size = 5
    assert shape == [1, 1, 3, 3]  # a copy


def test_a_member_reached_through_a_temporary_parent_stays_valid():
    dvs = cfg.MirelConfiguration().dvs_layer
    cut = cfg.MirelConfiguration().dvs_layer.cut
    layer = cfg.MirelConfiguration().cnn_layers[4]
    size = cfg.MirelConfiguration().cnn_layers[1].dimensions.input_shape.size
    neuron = cfg.MirelConfiguration().factory_config.neurons[15]
    leak = cfg.MirelConfiguration().factory_config.cnn_layers[8].leak
    gc.collect()
    # Fresh configurations would take the memory of freed parents.
    others = [cfg.MirelConfiguration() for _ in range(50)]
    for other in others:
        other.dvs_layer.cut.x = 1
        other.factory_config.neurons[15].clock_delay = 0
    assert (dvs.cut.x, cut.y, layer.weights, size.x, neuron.clock_delay, timing(leak)) == (
        127, 127, [[[[0]]]], 1, 4, (16, 32, 1))
    dvs.merge = True
    layer.weights = [[[[1, 2]]]]
    size.x = 9
    assert (dvs.merge, layer.weights, size.x) == (True, [[[[1, 2]]]], 9)


def test_arrays_read_as_new_lists_and_are_assigned_whole():
    configuration = cfg.MirelConfiguration()
    first, second = configuration.cnn_layers, configuration.cnn_layers
    assert first is not second and len(first) == 9 and len(configuration.factory_config.neurons) == 16
    first[1].threshold_high = 5
    assert second[1].threshold_high == 5
    replacement = cfg.CnnLayerConfig()
    replacement.threshold_low = -3
    first[0] = replacement
    assert configuration.cnn_layers[0].threshold_low == 0
    configuration.cnn_layers = first
    assert [l.threshold_low for l in configuration.cnn_layers] == [-3] + [0] * 8
    assert configuration.cnn_layers[1].threshold_high == 5
    replacement.threshold_low = -4  # the layers were copied in
    assert configuration.cnn_layers[0].threshold_low == -3

    array_type = "std::array<mirel2::configuration::CnnLayerConfig, 9>"
    before = configuration.to_json()
    for wrong in (first[:8], first[:8] + [None], first[:8] + [cfg.DvsLayerConfig()], {"value0": {}}):
        with pytest.raises(TypeError) as error:
            configuration.cnn_layers = wrong
        assert str(error.value) == f"{type(wrong)} could not be casted to expected type ({array_type})"
    assert configuration.to_json() == before
    configuration.dvs_layer.destinations = (cfg.DvsLayerDestination(), configuration.dvs_layer.destinations[0])


def test_pairs_take_their_class_or_a_dict():
    dvs = cfg.DvsLayerConfig()
    with pytest.raises(TypeError) as error:
        dvs.origin = (1, 2)
    assert str(error.value) == "<class 'tuple'> could not be casted to expected type (Vec2_unsigned_char)"
    dvs.origin = {"x": 3, "y": 4}
    dvs.mirror = pair(ostrel.Vec2_bool, True, False)
    assert (dvs.origin.x, dvs.origin.y, dvs.mirror.x, dvs.mirror.y) == (3, 4, True, False)


# ---- tensors ------------------------------------------------------------------------------------------

def test_tensors_are_nested_list_copies_replaced_whole():
    layer = cfg.CnnLayerConfig()
    layer.weights = [[[[1, 2]]]]
    weights = layer.weights
    assert weights == [[[[1, 2]]]] and state(layer)["weights"]["offsets"] == {
        "value0": 2, "value1": 2, "value2": 2, "value3": 1}
    weights[0][0][0][0] = 9
    assert layer.weights == [[[[1, 2]]]]
    # A flat member takes any length; the layer's dimensions are the validation's business.
    layer.biases = [1, 2, 3, 4, 5]
    assert state(layer)["biases"]["dimensions"] == {"value0": 5}
    layer.neurons_value_kill_bit = [[[True, 0, 2]]]
    assert layer.neurons_value_kill_bit == [[[True, False, True]]]


@pytest.mark.parametrize("prop, value, error, text", [
    ("weights", [[[[1, 2]], [[3]]]], ValueError, INCONSISTENT),  # shape read as [1, 2, 1, 2]
    ("neurons_initial_value", [[[1], []]], ValueError, INCONSISTENT),
    ("weights", [[[[200]]]], TypeError, "(util::tensor::Array4Int8)"),
    ("weights", None, TypeError, "(util::tensor::Array4Int8)"),
    ("weights_kill_bit", [[["a"]]], TypeError, "(util::tensor::Array4Bool)"),
    ("biases", [1.5], TypeError, "(util::tensor::Array1Int16)"),
    ("neurons_initial_value", {"values": [1, 2]}, ValueError, "need 1 values, found 2"),
    ("neurons_initial_value", {"dimensions": [1, 1, 2], "offsets": [2, 2, 1], "values": [1]}, ValueError,
     "need 2 values, found 1"),
])
def test_a_refused_tensor_value_keeps_the_old_one(prop, value, error, text):
    layer = cfg.CnnLayerConfig()
    before = layer.to_json()
    with pytest.raises(error) as raised:
        setattr(layer, prop, value)
    assert text in str(raised.value)
    assert layer.to_json() == before


def test_a_tensor_object_is_not_a_nested_list_but_its_dict_form_is_taken():
    layer = cfg.CnnLayerConfig()
    with pytest.raises(TypeError) as error:
        layer.weights = ostrel.util.tensor.Array4Int8(1, 1, 1, 2)
    assert str(error.value).endswith("could not be casted to expected type (util::tensor::Array4Int8)")
    layer.neurons_initial_value = {"dimensions": [1, 1, 2], "offsets": [2, 2, 1], "values": [-1, 7]}
    assert layer.neurons_initial_value == [[[-1, 7]]]


# ---- dict assignment: all or nothing ---------------------------------------------------------------------

def test_a_dict_changes_the_members_it_names_down_to_nested_records(capsys):
    configuration = cfg.MirelConfiguration()
    configuration.readout = {"threshold": 7, "bypass_enable": True, "unknown": 1}
    readout = configuration.readout
    assert (readout.threshold, readout.bypass_enable, readout.low_pass_filter_32_not_16) == (7, True, True)
    layer = configuration.cnn_layers[0]
    layer.dimensions = {"kernel_size": 3, "input_shape": {"size": {"x": 5}}, "stride": [("y", 2)]}
    d = layer.dimensions
    assert (d.kernel_size, d.input_shape.size.x, d.input_shape.size.y, d.stride.y, d.input_shape.feature_count) == (
        3, 5, 1, 2, 1)
    # Keys are the reflected names, also where the properties are snake case.
    configuration.debug_config = {"dvs": {"sensorEnableStartup1": False, "sensor_enable_startup2": True}}
    assert (configuration.debug_config.dvs.sensor_enable_startup1,
            configuration.debug_config.dvs.sensor_enable_startup2) == (False, False)
    configuration.factory_config = {"dvs": [("current_out2", 3)], "cnn_layers": configuration.factory_config.cnn_layers}
    assert configuration.factory_config.dvs.current_out2 == 3
    configuration.dvs_layer = {}
    assert capsys.readouterr().out == ""


def test_a_failed_dict_restores_every_member_and_prints_a_line_per_level(capsys):
    configuration = populated()
    configuration.debug_config.dvs.scan_chain_enable = False
    before = configuration.to_json()
    # "x" is no bool, and dict("x") raises ValueError.
    with pytest.raises(ValueError):
        configuration.debug_config = {"dvs": {"scan_chain_enable": True, "test_enable": "x"}}
    assert capsys.readouterr().out == (failure_line("test_enable", "bool")
                                       + failure_line("dvs", "mirel2::configuration::DvsDebugConfig"))
    assert configuration.to_json() == before

    # Members are read in table order: of two bad items only the first is reported.
    with pytest.raises(ValueError):
        configuration.readout = {"bypass_enable": "no", "threshold": "high"}
    assert capsys.readouterr().out == failure_line("threshold", "short unsigned int")

    # Eleven members assigned, the last one bad: all twelve as before.
    dvs = {name: value for name, value in state(cfg.DvsLayerConfig()).items()}
    dvs.update(monitor_sensor_enable=True, merge=True, origin={"x": 9}, cut={"y": 3},
               destinations=[cfg.DvsLayerDestination()] * 2, pass_sensor_events="maybe")
    with pytest.raises(ValueError):
        configuration.dvs_layer = dvs
    assert capsys.readouterr().out == failure_line("pass_sensor_events", "bool")
    with pytest.raises(TypeError):
        configuration.cnn_layers[3].dimensions = {"kernel_size": 2, "output_shape": {"feature_count": 4, "size": {"x": 300}}}
    assert capsys.readouterr().out == (failure_line("x", "unsigned char") + failure_line("size", "Vec2_unsigned_char")
                                       + failure_line("output_shape", "mirel2::configuration::IOShape"))
    assert configuration.to_json() == before


# ---- JSON ---------------------------------------------------------------------------------------------------

def test_json_of_a_whole_configuration_reads_back_equal():
    configuration = populated()
    text = configuration.to_json()
    document = json.loads(text)["value0"]
    assert list(document["cnn_layers"]) == [f"value{i}" for i in range(9)]
    assert list(document["factory_config"]["neurons"]) == [f"value{i}" for i in range(16)]
    assert document["dvs_layer"]["cut"] == {"x": 127, "y": 127} and document["dvs_layer"]["mirror"] == {
        "x": False, "y": False}
    weights = document["cnn_layers"]["value8"]["weights"]
    assert list(weights["dimensions"].values()) == [10, 16, 4, 4] and len(weights["values"]) == 2560
    copy = cfg.MirelConfiguration()
    copy.from_json(text)
    assert copy.to_json() == text
    assert json.loads(cfg.MirelConfiguration().to_json())["value0"]["cnn_layers"]["value3"]["biases"] == {
        "dimensions": {"value0": 1}, "offsets": {"value0": 1}, "values": [0]}


def edited(document, path, value):
    node = document
    for key in path[:-1]:
        node = node[key]
    node[path[-1]] = value
    return json.dumps({"value0": document})


def test_json_arrays_are_read_by_position_and_what_does_not_fit_changes_nothing():
    base = json.loads(cfg.MirelConfiguration().to_json())["value0"]
    destinations = ["dvs_layer", "destinations"]
    configuration = cfg.MirelConfiguration()
    configuration.from_json(edited(base, destinations, [{"layer": 4, "enable": True}, {"layer": 5, "enable": False}]))
    assert [(d.layer, d.enable) for d in configuration.dvs_layer.destinations] == [(4, True), (5, False)]
    configuration.from_json(edited(base, destinations, {"a": {"layer": 6, "enable": True},
                                                        "b": {"layer": 7, "enable": True}}))
    assert configuration.dvs_layer.destinations[1].layer == 7
    layers = json.loads(json.dumps(base["cnn_layers"]))
    layers["value9"] = dict(layers["value0"], threshold_high=1)
    layers["value0"] = dict(layers["value0"], threshold_high=2)
    configuration.from_json(edited(base, ["cnn_layers"], layers))
    assert [l.threshold_high for l in configuration.cnn_layers] == [2] + [0] * 8

    weights = ["cnn_layers", "value2", "weights"]
    two_weights = {"dimensions": [1, 1, 1, 2], "offsets": [2, 2, 2, 1], "values": [3, -4]}
    configuration.from_json(edited(base, weights, two_weights))
    assert configuration.cnn_layers[2].weights == [[[[3, -4]]]]

    before = configuration.to_json()
    failures = [
        (destinations, [], "destinations"),
        (destinations, [{"layer": 1, "enable": True}], "destinations"),
        (["dvs_layer", "cut", "x"], 300, "dvs_layer.cut.x"),  # never wrapped
        (["dvs_layer", "mirror"], {"x": 1, "y": 0}, "mirror"),
        (weights, dict(two_weights, values=[1]), "need 2 values, found 1"),
        (weights, dict(two_weights, offsets=[1, 1, 1, 1]), "offsets"),
        (weights, dict(two_weights, values={"a": 1}), "weights"),
        (weights, dict(two_weights, dimensions=[1, 1, -1, 2]), "weights"),
        (weights, dict(two_weights, dimensions=[1, 1]), "weights"),
        (["cnn_layers", "value8", "biases_kill_bit"], None, "biases_kill_bit"),
    ]
    for path, value, fragment in failures:
        document = json.loads(json.dumps(base))
        if value is None:
            del document["cnn_layers"]["value8"]["biases_kill_bit"]
            text = json.dumps({"value0": document})
        else:
            text = edited(document, path, value)
        with pytest.raises(RuntimeError) as error:
            configuration.from_json(text)
        assert fragment in str(error.value), path
        assert configuration.to_json() == before, path


# ---- validation and translation -----------------------------------------------------------------------------

def test_validation_answers_a_verdict_and_the_whole_report():
    assert mirel2.validate_configuration(cfg.MirelConfiguration()) == (True, "")
    assert mirel2.validate_configuration(populated()) == (True, "")
    configuration = cfg.MirelConfiguration()
    configuration.cnn_layers[0].dimensions.kernel_size = 0
    before = configuration.to_json()
    result = mirel2.validate_configuration(configuration)
    assert type(result) is tuple and result == (False, "Weights array must have dimensions [1][1][0][0]\n"
                                                       "Weights kill bit array must have dimensions [1][1][0][0]\n"
                                                       "Kernel size must be in [1,16]. Actual: 0\n"
                                                       "Layer[0] is configured incorrectly \n")
    assert configuration.to_json() == before

    routed = cfg.MirelConfiguration()
    destination = routed.cnn_layers[0].destinations[0]
    destination.layer, destination.enable, destination.pooling = 200, True, 0
    assert mirel2.validate_configuration(routed) == (False, "Destination Layer must be in [0,8]. Actual: 200\n"
                                                            "Pooling must be in {1, 2, 4, 8}. Actual: 0\n"
                                                            "Layer[0] Destination[0] is configured incorrectly.\n"
                                                            "Layer[0] is configured incorrectly \n")
    with pytest.raises(TypeError):
        mirel2.validate_configuration(cfg.CnnLayerConfig())


def test_translation_gives_the_write_events_of_every_register_and_memory():
    events = ev.mirel_config_to_event(cfg.MirelConfiguration())
    assert len(events) == 321
    assert str(events[0]) == "WriteRegisterValue event layer 0, type 2, index 0, data 0"
    assert str(events[-1]) == "WriteRegisterValue event layer 15, type 0, index 15, data 32"
    dvs = [(e.index, e.data) for e in events if type(e) is ev.WriteRegisterValue and e.layer == 15]
    assert dvs == list(zip([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15],
                           [0x04, 0x00, 0x00, 0xFE, 0xFE, 0x00, 0xA9, 0x00, 0xA0, 0x1E, 0xFC, 0x9C, 0x1C, 0x1C, 0x20]))
    assert [type(e).__name__ for e in events[29:32]] == ["WriteWeightValue", "WriteBiasValue", "WriteNeuronValue"]

    configuration = cfg.MirelConfiguration()
    layer = configuration.cnn_layers[1]
    layer.weights = [[[[0, 1], [2, 3]]] * 3] * 2  # extents [2, 3, 2, 2]
    with pytest.raises(IndexError, match="weights_kill_bit holds only 1 values"):
        ev.mirel_config_to_event(configuration)  # unvalidated: the kill bits fall short
    layer.weights_kill_bit = [[[[False, True], [False, False]]] * 3] * 2
    weights = [e for e in ev.mirel_configuration_to_event(configuration)
               if type(e) is ev.WriteWeightValue and e.layer == 1]
    assert [w.address for w in weights[:12]] == [0, 8, 16, 24, 1, 9, 17, 25, 2, 10, 18, 26]
    assert [(w.weight, w.kill) for w in weights[:4]] == [(0, False), (2, False), (1, True), (3, False)]
    assert ev.mirel_config_to_event(configuration) == ev.mirel_configuration_to_event(configuration)


def test_translation_of_a_populated_configuration():
    configuration = populated()
    events = ev.mirel_configuration_to_event(configuration)
    memory = sum(len(json.loads(layer.to_json())["value0"][name]["values"])
                 for layer in configuration.cnn_layers for name in ("weights", "biases", "neurons_initial_value"))
    assert len(events) == 294 + memory
    killed = [e for e in events if type(e) is ev.WriteWeightValue and e.layer == 0 and e.kill]
    assert len(killed) == sum(1 for k in range(16 * 2 * 3 * 3) if k % 7 == 3)


# ---- over RPC -------------------------------------------------------------------------------------------------

@pytest.fixture
def m2(build_dir):
    proc, pub, pull = start_server_on_any_port(build_dir, "mirel2-test-server")
    ostrel.setup_local_node(pull, pub, 9)
    ostrel.open_remote_node(SERVER_ID, "m2")
    yield ostrel.m2
    if hasattr(ostrel, "m2"):
        ostrel.close_remote_node("m2")
    proc.terminate()
    assert proc.wait(timeout=5) == 0


def test_a_whole_configuration_written_to_the_server_comes_back_equal(m2):
    local = populated()
    assert m2.events.configuration.to_json() == cfg.MirelConfiguration().to_json()
    m2.events.configuration = local
    assert m2.events.configuration.to_json() == local.to_json()
    # The stored configuration that the server built is the one built here.
    stored = m2.configuration
    assert type(stored).__name__ == "__Remote__mirel2::configuration::MirelConfiguration__"
    assert [p for p in vars(type(stored)) if not p.startswith("_")] == CLASSES["MirelConfiguration"] + [
        "get_store_reference"]
    for section in CLASSES["MirelConfiguration"]:
        value = getattr(stored, section)
        mine = getattr(local, section)
        if section == "cnn_layers":
            assert [l.to_json() for l in value] == [l.to_json() for l in mine]
        else:
            assert type(value) is type(mine) and value.to_json() == mine.to_json(), section


def test_members_set_through_nested_proxies(m2):
    configuration = m2.events.get_configuration()
    assert type(configuration).__name__ == "__Remote__mirel2::configuration::MirelConfiguration__"
    readout = configuration.readout
    readout.threshold = 77
    assert m2.events.configuration.readout.threshold == 0  # the read was a copy
    configuration.readout = readout

    layer = m2.events.get_layer(3)
    assert type(layer).__name__ == "__Remote__mirel2::configuration::CnnLayerConfig__"
    layer.threshold_high = -7
    weights = layer.weights
    assert type(weights) is ostrel.util.tensor.Array4Int8 and list(weights.dimensions) == [1, 1, 1, 1]
    with pytest.raises(TypeError):
        layer.weights = [[[[1, 2]]]]  # a proxy takes the tensor itself
    weights = ostrel.util.tensor.Array4Int8(1, 1, 1, 2)
    weights.values = [5, -6]
    layer.weights = weights
    dimensions = layer.dimensions
    dimensions.kernel_size = 2
    layer.dimensions = dimensions
    assert layer.dimensions.get_weights_array_dimensions() == [1, 1, 2, 2]

    whole = m2.events.configuration
    assert whole.readout.threshold == 77
    changed = whole.cnn_layers[3]
    assert (changed.threshold_high, changed.weights, changed.dimensions.kernel_size) == (-7, [[[[5, -6]]]], 2)
    assert whole.cnn_layers[2].threshold_high == 0
    with pytest.raises(RuntimeError, match="no CNN layer 9"):
        m2.events.get_layer(9).threshold_high
