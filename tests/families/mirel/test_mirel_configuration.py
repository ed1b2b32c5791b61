"""Mirel configurations from Python: defaults, members that refer into their owner, tensors,
fixed-size arrays, dict assignment, enumerations, JSON, validation, and proxies of a
configuration and two probe points that mirel-configuration-test-server (MirelConfigurationServer.cpp)
holds as "configuration", "probe", "router" and "layer"."""
import gc
import json

import pytest

from ostrel import mirel
from ostrel.mirel import configuration as cfg
from servers import mirrored, running_server
from enum_values import check_dict_refused, check_refused

INCONSISTENT = "Input vector dimensions are not consistent."
CLIENT_ID = 12


def state(record):
    return json.loads(record.to_json())["value0"]


def shape(record, member, part="dimensions"):
    """A tensor member's dimensions or offsets as stored (JSON holds fixed arrays as objects)."""
    return list(state(record)[member][part].values())


def notice(member, type_text):
    return ("Failed reading dictionary member ' " + member + " ' Value could not be casted to the expected type ( "
            + type_text + " )  nor to a sub-dictionary.\n")


def test_classes_have_their_properties_in_table_order_and_no_equality():
    expected = {
        "DVSLayerConfig": ["destinations", "merge", "on_channel", "off_channel", "mirror_diagonal",
                           "pass_sensor_events", "monitor_enable", "monitor_sensor_enable", "sensor_timing",
                           "current_control_p3", "current_control_p4", "current_control_p5", "current_control_p6",
                           "current_control_p7", "pooling", "cut", "origin", "mirror"],
        "CNNLayerConfig": ["destinations", "return_to_zero", "leak_enable", "threshold_high", "threshold_low",
                           "monitor_enable", "dimensions", "weights", "weights_kill_bit", "biases",
                           "biases_kill_bit", "neurons_initial_value", "neurons_value_kill_bit"],
        "FactorySettings": ["aer_hs_timing_for_kill_switches", "cnn_layers_settings", "readout",
                            "io_drive_strength", "monitor_input_enable"],
        "DebugConfig": ["cnn_layers_config", "dvs_probe_point", "readout", "router0", "router1", "router2",
                        "router3"],
        "MirelConfiguration": ["cnn_layers", "dvs_layer", "readout", "factory_settings", "debug_config"],
    }
    for name, properties in expected.items():
        cls = getattr(cfg, name)
        assert cls.__module__ == "ostrel.mirel.configuration"
        assert [p for p in vars(cls) if isinstance(vars(cls)[p], property)] == properties, name
        assert "__eq__" not in vars(cls), name
    # The DVS layer's JSON names off_channel twice; its class has the property once.
    keys = list(json.loads(cfg.DVSLayerConfig().to_json(), object_pairs_hook=lambda pairs: pairs)[0][1])
    assert [k for k, _ in keys].count("off_channel") == 2
    assert callable(mirel.validate_configuration)


def test_a_new_configuration_holds_the_chips_defaults():
    c = cfg.MirelConfiguration()
    assert len(c.cnn_layers) == 9
    for layer in c.cnn_layers:
        assert (layer.return_to_zero, layer.leak_enable, layer.monitor_enable) == (True, False, False)
        assert [(d.layer, d.enable, d.feature_shift, d.pooling) for d in layer.destinations] == [(0, False, 0, 1)] * 2
        assert (layer.weights, layer.biases, layer.neurons_value_kill_bit) == ([[[[0]]]], [0], [[[False]]])
        assert layer.dimensions.get_neuron_states_array_dimensions() == [1, 1, 1]
    dvs = c.dvs_layer
    assert (dvs.on_channel, dvs.off_channel, dvs.pass_sensor_events, dvs.sensor_timing) == (True, True, True, 64)
    assert (dvs.cut.x, dvs.cut.y, dvs.pooling.x, dvs.pooling.y) == (127, 127, 1, 1)
    assert c.readout.low_pass_filter_32_not_16 is True
    f = c.factory_settings
    assert [(n.clock_delay, n.reset_delay) for n in f.readout] == [(4, 7)] * 16
    assert {(t.clock_pulse, t.clock_setup, t.macro_read) for s in f.cnn_layers_settings
            for t in (s.kernel, s.leak, s.neuron)} == {(16, 16, 1)}
    assert (f.io_drive_strength, f.monitor_input_enable) == (4, True)
    d = c.debug_config
    assert [l.neuron.read_timing for l in d.cnn_layers_config] == [1] * 9
    assert (d.dvs_probe_point, d.readout, d.router0, d.router1, d.router2, d.router3) == (
        cfg.DVSProbePoint.Disabled, cfg.ReadoutProbePoint.ReadoutChannel0, cfg.ProbePointRouter0.Disabled,
        cfg.ProbePointRouter1.C2ToC0, cfg.ProbePointRouter2.C4ToC3, cfg.ProbePointRouter3.C6ToC6)


def test_a_nested_member_refers_into_its_owner_and_outlives_it():
    c = cfg.MirelConfiguration()
    debug = c.debug_config
    debug.router0 = cfg.ProbePointRouter0.MonitorRouterFromC4
    assert c.debug_config.router0 == cfg.ProbePointRouter0.MonitorRouterFromC4
    c.cnn_layers[3].leak_enable = True
    assert c.cnn_layers[3].leak_enable is True
    layers = c.cnn_layers
    layers[2] = cfg.CNNLayerConfig()  # replacing a list element changes nothing
    del c
    points = cfg.MirelConfiguration().debug_config.cnn_layers_config[8].probe_points
    gc.collect()
    for other in [cfg.MirelConfiguration() for _ in range(20)]:
        other.debug_config.router0 = cfg.ProbePointRouter0.C1ToC0
    assert debug.router0 == cfg.ProbePointRouter0.MonitorRouterFromC4
    assert layers[3].leak_enable is True
    points.leak = cfg.LeakProbePoint.DecoderLoop2
    assert points.leak == cfg.LeakProbePoint.DecoderLoop2


def test_tensors_are_set_from_nested_lists_and_ragged_ones_are_refused():
    layer = cfg.CNNLayerConfig()
    layer.weights = [[[[1, 2, 3]] * 3] * 3] * 2
    assert shape(layer, "weights") == [2, 3, 3, 3]
    assert shape(layer, "weights", "offsets") == [27, 9, 3, 1]
    assert layer.weights_kill_bit == [[[[False]]]]  # untouched
    before = layer.weights
    with pytest.raises(ValueError, match=INCONSISTENT):
        layer.weights = [[[[1, 2]], [[3]]]]
    with pytest.raises(ValueError, match=INCONSISTENT):
        layer.weights = [[[[1]], [[2]]], [[[3]]]]
    with pytest.raises(ValueError, match=INCONSISTENT):
        layer.neurons_initial_value = [[[1, 2], [3]]]
    assert layer.weights == before
    assert layer.neurons_initial_value == [[[0]]]
    layer.biases = [1, -2, 3]
    assert layer.biases == [1, -2, 3]
    layer.biases = []
    assert shape(layer, "biases") == [0]


def test_empty_levels_give_zero_extents_where_the_shape_can_be_read():
    layer = cfg.CNNLayerConfig()
    layer.neurons_initial_value = []
    assert shape(layer, "neurons_initial_value") == [0, 0, 0]
    layer.neurons_initial_value = [[], []]
    assert shape(layer, "neurons_initial_value") == [2, 0, 0]
    assert layer.neurons_initial_value == [[], []]
    before = state(layer)["weights"]
    with pytest.raises(ValueError, match=INCONSISTENT):
        layer.weights = [[], [[[1]]]]
    assert state(layer)["weights"] == before


def test_fixed_size_arrays_take_exactly_their_length():
    f = cfg.FactorySettings()
    neurons = f.readout
    neurons[15].reset_delay = 1
    assert f.readout[15].reset_delay == 1  # elements refer into the owner
    for wrong in (neurons[:15], neurons + [cfg.NeuronSetup()], neurons[:15] + [None]):
        with pytest.raises(TypeError):
            f.readout = wrong
    fresh = [cfg.NeuronSetup() for _ in range(16)]
    fresh[0].clock_delay = 2
    f.readout = tuple(fresh)
    assert f.readout[0].clock_delay == 2 and f.readout[15].reset_delay == 7


def test_integer_members_refuse_values_out_of_range():
    bist = cfg.BIST()
    with pytest.raises(TypeError) as error:
        bist.memory_sub_block = 300
    assert str(error.value) == ("<class 'int'> could not be casted to expected type (unsigned char), "
                                "integer bounds [0,255]")
    with pytest.raises(TypeError, match=r"\(bool\), integer bounds \[0,1\]$"):
        bist.enable = "yes"
    assert (bist.memory_sub_block, bist.enable) == (0, False)
    layer = cfg.CNNLayerConfig()
    with pytest.raises(TypeError, match=r"integer bounds \[-32768,32767\]$"):
        layer.threshold_low = -32769


def test_dict_assignment_is_all_or_nothing_with_notices_innermost_first(capsys):
    debug = cfg.CNNLayerDebugConfig()
    with pytest.raises(ValueError):
        debug.kernel = {"memory_sub_block": 3, "enable": "x"}
    assert capsys.readouterr().out == notice("enable", "bool")
    assert (debug.kernel.memory_sub_block, debug.kernel.enable) == (0, False)

    c = cfg.MirelConfiguration()
    with pytest.raises(ValueError):
        c.debug_config = {"router1": cfg.ProbePointRouter1.C3ToC3, "cnn_layers_config": "xy"}
    assert c.debug_config.router1 == cfg.ProbePointRouter1.C2ToC0
    capsys.readouterr()
    c.dvs_layer = {"merge": True, "cut": {"x": 5}, "nonsense": 1}
    assert (c.dvs_layer.merge, c.dvs_layer.cut.x, c.dvs_layer.cut.y) == (True, 5, 127)
    with pytest.raises(ValueError):
        c.dvs_layer = {"on_channel": False, "origin": {"x": 3, "y": "zz"}}
    out = capsys.readouterr().out
    assert out == notice("y", "unsigned char") + notice("origin", "Vec2_unsigned_char")
    assert (c.dvs_layer.on_channel, c.dvs_layer.origin.x) == (True, 0)
    with pytest.raises(TypeError):  # a dict for a member without a table
        c.readout.threshold = {"x": 1}
    with pytest.raises(TypeError):
        c.debug_config.router2 = {"a": 1}
    assert c.readout.threshold == 0 and c.debug_config.router2 == cfg.ProbePointRouter2.C4ToC3


def test_a_probe_point_that_names_no_enumerator_is_refused():
    c = cfg.MirelConfiguration()
    layer = c.debug_config.cnn_layers_config[8]
    check_refused(layer.probe_points, "neuron", cfg.NeuronProbePoint, "mirel::configuration::NeuronProbePoint", -1,
                  cfg.NeuronProbePoint.SpikeHeaderB)
    check_dict_refused(layer, "probe_points", {"neuron_enable": True, "neuron": cfg.NeuronProbePoint(16)},
                       "mirel::configuration::NeuronProbePoint", 16)
    assert c.debug_config.cnn_layers_config[8].probe_points.neuron_enable is False


def test_enumerations_carry_the_verbatim_names_and_values():
    assert [(name, m.value) for name, m in cfg.ReadoutProbePoint.__members__.items()][-1] == ("ReadoutChannel15", 15)
    assert len(cfg.ProbePointRouter3.__members__) == 32
    assert cfg.DVSProbePoint.ImageCut_ROI.value == 3
    assert cfg.KernelSectionProbePoint.ConvolutionAnker.value == 2
    assert cfg.ProbePointRouter2.C5ToC6.value == 31
    assert cfg.NeuronProbePoint.SpikeHeaderB.value == 15
    assert cfg.LeakProbePoint.LeakEventCompress.value == 15
    assert not hasattr(cfg, "Disabled")
    points = cfg.CNNLayerProbePoints()
    with pytest.raises(TypeError, match=r"could not be casted to expected type \(mirel::configuration::NeuronProbePoint\)$"):
        points.neuron = 3
    with pytest.raises(TypeError):
        points.neuron = cfg.LeakProbePoint.KernelRW0
    points.neuron = cfg.NeuronProbePoint.RWBlockA1
    assert state(points)["neuron"] == 2


def test_json_round_trips_and_refusals_leave_the_record_unchanged():
    c = cfg.MirelConfiguration()
    c.cnn_layers[4].weights = [[[[1, -2]]]]
    c.cnn_layers[4].weights_kill_bit = [[[[True, False]]]]
    c.dvs_layer.off_channel = False
    c.factory_settings.readout[3].clock_delay = 6
    c.debug_config.router3 = cfg.ProbePointRouter3.C7ToC8
    text = c.to_json()
    back = cfg.MirelConfiguration()
    back.from_json(text)
    assert back.to_json() == text
    assert (back.cnn_layers[4].weights_kill_bit, back.dvs_layer.off_channel) == ([[[[True, False]]]], False)

    # Another key at the top, keys in another order, extra keys, a text naming off_channel once.
    dvs = state(cfg.DVSLayerConfig())
    dvs = {"extra": 1, **{k: v for k, v in reversed(list(dvs.items()))}}
    dvs["off_channel"] = False
    layer = cfg.DVSLayerConfig()
    layer.from_json(json.dumps({"anything": dvs}))
    assert layer.off_channel is False

    before = c.to_json()
    doc = json.loads(before)
    refusals = []
    bad = json.loads(before); bad["value0"]["readout"]["input_address_interpretation"] = 300; refusals.append(bad)
    bad = json.loads(before); bad["value0"]["debug_config"]["router0"] = 32; refusals.append(bad)
    bad = json.loads(before); del bad["value0"]["dvs_layer"]["sensor_timing"]; refusals.append(bad)
    bad = json.loads(before); bad["value0"]["cnn_layers"]["value0"]["weights"]["values"] = [1, 2]; refusals.append(bad)
    bad = json.loads(before); bad["value0"]["dvs_layer"]["merge"] = 1; refusals.append(bad)
    for doc in refusals:
        with pytest.raises(RuntimeError):
            c.from_json(json.dumps(doc))
        assert c.to_json() == before
    with pytest.raises(RuntimeError):
        c.from_json("{")
    assert c.to_json() == before


def test_validate_configuration_returns_answer_and_report():
    assert mirel.validate_configuration(cfg.MirelConfiguration()) == (True, "")
    c = cfg.MirelConfiguration()
    c.readout.input_address_interpretation = 4
    c.cnn_layers[0].destinations[0].enable = True
    c.cnn_layers[0].destinations[0].layer = 9
    valid, report = mirel.validate_configuration(c)
    assert valid is False
    assert report == ("Destination Layer must be in [0,8]. Actual: 9\n"
                      "Layer[0] Destination[0] is configured incorrectly ^^^^^^\n"
                      "Layer[0] is configured incorrectly ^^^^^^\n"
                      "Input address interpretation must be in [0,3]. Actual: 4\n")


@pytest.fixture
def served(build_dir):
    with running_server(build_dir, "mirel-configuration-test-server") as server:
        with mirrored(server, CLIENT_ID, "mirelcfg") as node:
            yield node


def test_a_served_configuration_is_read_and_written_through_its_proxy(served):
    proxy = served.configuration
    assert type(proxy).__name__ == "__Remote__mirel::configuration::MirelConfiguration__"
    layers = proxy.cnn_layers
    assert layers[1].weights == [[[[1, 2]]], [[[3, 4]]]]
    assert layers[1].weights_kill_bit == [[[[False, False]]], [[[False, True]]]]
    assert (layers[1].destinations[1].layer, layers[1].destinations[1].feature_shift) == (3, 5)
    dvs = proxy.dvs_layer
    assert (dvs.off_channel, dvs.mirror_diagonal, dvs.on_channel) == (False, True, True)
    factory = proxy.factory_settings
    assert (factory.io_drive_strength, factory.readout[15].clock_delay, factory.readout[15].reset_delay) == (3, 1, 2)
    debug = proxy.debug_config
    assert debug.cnn_layers_config[4].neuron.read_timing == 3
    assert debug.cnn_layers_config[4].probe_points.leak == cfg.LeakProbePoint.DecoderLoop2
    assert debug.router2 == cfg.ProbePointRouter2.C5ToC6

    # Values read are copies; a whole record written replaces the remote one.
    dvs.merge = True
    assert proxy.dvs_layer.merge is False
    proxy.dvs_layer = dvs
    assert proxy.dvs_layer.merge is True and proxy.dvs_layer.off_channel is False

    sent = cfg.MirelConfiguration()
    sent.cnn_layers[7].neurons_initial_value = [[[1, 2], [3, 4]]]
    sent.readout.threshold = 77
    sent.debug_config.router1 = cfg.ProbePointRouter1.C5ToC2
    for name in ("cnn_layers", "dvs_layer", "readout", "factory_settings", "debug_config"):
        setattr(proxy, name, getattr(sent, name))
    back = cfg.MirelConfiguration()
    for name in ("cnn_layers", "dvs_layer", "readout", "factory_settings", "debug_config"):
        setattr(back, name, getattr(proxy, name))
    assert back.to_json() == sent.to_json()


def test_served_probe_points_are_read_and_written_whole(served):
    probe, router = served.probe, served.router
    assert type(probe).__name__ == "__Remote__mirel::configuration::DVSProbePoint__"
    assert probe.value == cfg.DVSProbePoint.EncoderRow1
    assert router.value == cfg.ProbePointRouter3.C7ToC8
    probe.value = cfg.DVSProbePoint.ImageCut_ROI
    assert probe.value == cfg.DVSProbePoint.ImageCut_ROI
    with pytest.raises(TypeError):
        probe.value = cfg.ProbePointRouter3.C7ToC8
    with pytest.raises(TypeError):
        router.value = 3
    assert router.value == cfg.ProbePointRouter3.C7ToC8


def test_mirel_config_to_event_gives_a_plain_list_of_alternative_objects():
    from ostrel.mirel import event as ev
    c = cfg.MirelConfiguration()
    events = ev.mirel_config_to_event(c)
    assert type(events) is list and len(events) == 337
    assert {type(e).__name__ for e in events} == {"WriteRegisterValue", "WriteWeightValue", "WriteBiasValue",
                                                   "WriteNeuronValue"}
    last = events[-1]
    assert (last.layer, last.index, last.data) == (14, 11, 0)
    c.cnn_layers[0].weights = [[[[1, 2], [3, 4]]]]
    c.cnn_layers[0].weights_kill_bit = [[[[False, True], [False, False]]]]
    weights = [e for e in ev.mirel_config_to_event(c) if type(e).__name__ == "WriteWeightValue" and e.layer == 0]
    assert [(w.address, w.weight, w.kill) for w in weights] == [(0, 1, False), (2, 2, True), (1, 3, False),
                                                                (3, 4, False)]
    c.cnn_layers[0].weights_kill_bit = [[[[False]]]]
    with pytest.raises(IndexError):
        ev.mirel_config_to_event(c)
    c = cfg.MirelConfiguration()
    c.debug_config.cnn_layers_config[2].probe_points.kernel = cfg.KernelSectionProbePoint.CompressBlockB
    assert ev.mirel_config_to_event(c)[2 * 34 + 9].data == 0x0f


def test_a_served_layers_tensors_travel_as_tensor_objects(served):
    layer = served.layer
    biases = layer.biases
    assert type(biases).__name__ == "Array1Int16" and type(biases).__module__ == "ostrel.util.tensor"
    assert (list(biases.dimensions), list(biases.values)) == ([3], [7, -8, 9])
    biases.values = [1, 2, 3]
    layer.biases = biases
    assert list(layer.biases.values) == [1, 2, 3]
    assert list(layer.weights.dimensions) == [1, 1, 1, 1]
