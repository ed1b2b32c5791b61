"""Fennic configurations from Python: defaults, members that refer into their owner, tensors,
fixed-size arrays, dict assignment, enumerations, JSON, validation, and proxies of what
fennic-configuration-test-server (FennicConfigurationServer.cpp) holds as "configuration",
"probe", "dvs" and "layer"."""
import gc
import json

import pytest

from ostrel import fennic
from ostrel.fennic import configuration as cfg
from servers import mirrored, running_server
from enum_values import check_dict_refused, check_refused

INCONSISTENT = "Input vector dimensions are not consistent."
CLIENT_ID = 14
DVS_ROWS = ["destinations", "merge", "on_channel", "off_channel", "mirror_diagonal", "pass_sensor_events",
            "monitor_enable", "monitor_sensor_enable", "sensor_timing", "current_control_p3", "current_control_p4",
            "current_control_p5", "current_control_p6", "current_control_p7", "pooling", "cut", "origin", "mirror"]


def state(record):
    return json.loads(record.to_json())["value0"]


def properties(cls):
    return [p for p in vars(cls) if isinstance(vars(cls)[p], property)]


def test_classes_have_their_properties_and_json_keys_in_table_order():
    expected = {
        "DVSLayerConfig": DVS_ROWS,
        "CNNLayerConfig": ["destinations", "return_to_zero", "leak_enable", "threshold_high", "threshold_low",
                           "monitor_enable", "dimensions", "weights", "weights_kill_bit", "biases",
                           "biases_kill_bit", "neurons_initial_value", "neurons_value_kill_bit"],
        "CNNLayerDimensions": ["padding", "stride", "kernel_size", "input_shape", "output_shape"],
        "ReadoutConfig": ["threshold", "low_pass_filter_disable", "low_pass_filter_32_not_16",
                          "input_address_interpretation"],
        "FactorySettings": ["aer_hs_timing_for_kill_switches", "cnn_layers_settings", "readout",
                            "io_drive_strength", "monitor_input_enable"],
        "CNNLayerDebugConfig": ["probe_points", "kernel", "leak", "neuron"],
        "DebugConfig": ["cnn_layers_config", "dvs_probe_point", "readout", "router0", "router1", "router2",
                        "router3"],
        "FennicConfiguration": ["cnn_layers", "dvs_layer", "readout", "factory_settings", "debug_config"],
    }
    for name, rows in expected.items():
        cls = getattr(cfg, name)
        assert cls.__module__ == "ostrel.fennic.configuration"
        assert properties(cls) == rows, name
        pairs = json.loads(cls().to_json(), object_pairs_hook=lambda p: p)[0][1]
        assert [k for k, _ in pairs] == rows, name
    # No class of the fennic configuration is bound twice into mirel's module or the other way.
    from ostrel.mirel import configuration as mcfg
    assert cfg.DVSLayerConfig is not mcfg.DVSLayerConfig


def test_a_new_configuration_holds_the_chips_defaults():
    c = cfg.FennicConfiguration()
    assert len(c.cnn_layers) == 9
    for layer in c.cnn_layers:
        assert (layer.return_to_zero, layer.leak_enable, layer.monitor_enable) == (True, False, False)
        assert (layer.threshold_high, layer.threshold_low) == (0, 0)
        assert [(d.layer, d.enable, d.feature_shift, d.pooling) for d in layer.destinations] == [(0, False, 0, 1)] * 2
        assert (layer.weights, layer.weights_kill_bit, layer.biases, layer.biases_kill_bit) == (
            [[[[0]]]], [[[[False]]]], [0], [False])
        assert (layer.neurons_initial_value, layer.neurons_value_kill_bit) == ([[[0]]], [[[False]]])
        dim = layer.dimensions
        assert (dim.padding.x, dim.padding.y, dim.stride.x, dim.stride.y, dim.kernel_size) == (0, 0, 1, 1, 1)
        for shape in (dim.input_shape, dim.output_shape):
            assert (shape.feature_count, shape.size.x, shape.size.y) == (1, 1, 1)
        assert dim.get_weights_array_dimensions() == [1, 1, 1, 1]
    dvs = c.dvs_layer
    assert [(d.layer, d.enable) for d in dvs.destinations] == [(0, False)] * 2
    assert (dvs.merge, dvs.on_channel, dvs.off_channel, dvs.mirror_diagonal, dvs.pass_sensor_events,
            dvs.monitor_enable, dvs.monitor_sensor_enable, dvs.sensor_timing) == (
        False, True, True, False, True, False, False, 64)
    assert [getattr(dvs, f"current_control_p{k}") for k in range(3, 8)] == [0] * 5
    assert [(v.x, v.y) for v in (dvs.pooling, dvs.cut, dvs.origin, dvs.mirror)] == [
        (1, 1), (127, 127), (0, 0), (False, False)]
    r = c.readout
    assert (r.threshold, r.low_pass_filter_disable, r.low_pass_filter_32_not_16,
            r.input_address_interpretation) == (0, False, True, 0)
    f = c.factory_settings
    assert (f.aer_hs_timing_for_kill_switches, f.io_drive_strength, f.monitor_input_enable) == (0, 4, True)
    assert [(n.clock_delay, n.reset_delay) for n in f.readout] == [(4, 7)] * 16
    assert len(f.cnn_layers_settings) == 9
    for s in f.cnn_layers_settings:
        assert (s.enable_kernel_skip_memory_cell, s.enable_leak_skip_memory_cell,
                s.enable_neuron_skip_memory_defect) == (False, False, False)
        assert {(t.clock_pulse, t.clock_setup, t.macro_read) for t in (s.kernel, s.leak, s.neuron)} == {(16, 16, 1)}
    d = c.debug_config
    assert len(d.cnn_layers_config) == 9
    for layer in d.cnn_layers_config:
        p = layer.probe_points
        assert (p.kernel, p.kernel_enable, p.neuron, p.neuron_enable, p.leak, p.leak_enable) == (
            cfg.KernelSectionProbePoint.Disabled, False, cfg.NeuronProbePoint.Disabled, False,
            cfg.LeakProbePoint.Disabled, False)
        assert {(b.memory_sub_block, b.word_part, b.read_timing, b.enable)
                for b in (layer.kernel, layer.leak, layer.neuron)} == {(0, 0, 1, False)}
    assert (d.dvs_probe_point, d.readout, d.router0, d.router1, d.router2, d.router3) == (
        cfg.DVSProbePoint.Disabled, cfg.ReadoutProbePoint.ReadoutChannel0, cfg.ProbePointRouter0.Disabled,
        cfg.ProbePointRouter1.C2ToC0, cfg.ProbePointRouter2.C4ToC3, cfg.ProbePointRouter3.C6ToC6)


def test_a_nested_member_refers_into_its_owner_and_outlives_it():
    c = cfg.FennicConfiguration()
    probes = c.debug_config.cnn_layers_config[6].probe_points
    probes.neuron = cfg.NeuronProbePoint.SpikeHeaderA
    assert c.debug_config.cnn_layers_config[6].probe_points.neuron == cfg.NeuronProbePoint.SpikeHeaderA
    dvs = c.dvs_layer
    del c
    gc.collect()
    for other in [cfg.FennicConfiguration() for _ in range(20)]:
        other.dvs_layer.sensor_timing = 1
    assert probes.neuron == cfg.NeuronProbePoint.SpikeHeaderA
    dvs.cut.x = 12
    assert (dvs.cut.x, dvs.sensor_timing) == (12, 64)


def test_tensors_are_set_from_nested_lists_and_ragged_ones_are_refused():
    layer = cfg.CNNLayerConfig()
    layer.weights = [[[[1, 2], [3, 4]]] * 3] * 2
    assert list(state(layer)["weights"]["dimensions"].values()) == [2, 3, 2, 2]
    assert list(state(layer)["weights"]["offsets"].values()) == [12, 4, 2, 1]
    assert layer.weights_kill_bit == [[[[False]]]] and layer.dimensions.kernel_size == 1  # untouched
    before = layer.to_json()
    for member, ragged in (("weights", [[[[1, 2]], [[3]]]]), ("weights_kill_bit", [[[[True]]], [[]]]),
                           ("neurons_initial_value", [[[1, 2], [3]]]), ("neurons_value_kill_bit", [[[True], []]])):
        with pytest.raises(ValueError, match=INCONSISTENT):
            setattr(layer, member, ragged)
    assert layer.to_json() == before
    layer.biases_kill_bit = [True, False, True]
    assert layer.biases_kill_bit == [True, False, True]
    layer.neurons_initial_value = [[], []]
    assert list(state(layer)["neurons_initial_value"]["dimensions"].values()) == [2, 0, 0]


def test_fixed_arrays_take_exactly_their_length_and_name_their_type():
    c = cfg.FennicConfiguration()
    for owner, member, length in ((c, "cnn_layers", 9), (c.factory_settings, "cnn_layers_settings", 9),
                                  (c.factory_settings, "readout", 16), (c.debug_config, "cnn_layers_config", 9),
                                  (c.dvs_layer, "destinations", 2)):
        values = getattr(owner, member)
        assert len(values) == length
        for wrong in (values[:-1], values + values[:1]):
            with pytest.raises(TypeError, match=r"std::array<fennic::configuration::\w+, " + str(length) + ">"):
                setattr(owner, member, wrong)
    layers = [cfg.CNNLayerConfig() for _ in range(9)]
    layers[8].threshold_high = 5
    c.cnn_layers = layers
    assert c.cnn_layers[8].threshold_high == 5


def test_dict_assignment_is_all_or_nothing():
    c = cfg.FennicConfiguration()
    c.readout = {"threshold": 300, "input_address_interpretation": 2}
    assert (c.readout.threshold, c.readout.input_address_interpretation) == (300, 2)
    with pytest.raises(ValueError):
        c.dvs_layer = {"merge": True, "cut": {"x": 5, "y": "far"}}
    assert (c.dvs_layer.merge, c.dvs_layer.cut.x) == (False, 127)
    with pytest.raises((ValueError, TypeError)):
        c.cnn_layers = [{"threshold_high": 1}] * 8 + [{"threshold_high": "x"}]
    assert [l.threshold_high for l in c.cnn_layers] == [0] * 9
    for owner, member in ((c.readout, "threshold"), (c.debug_config, "router0"), (c.dvs_layer, "cut"),
                          (c.factory_settings, "readout")):
        before = c.to_json()
        with pytest.raises(TypeError):
            setattr(owner, member, {"x": 1} if member != "cut" else {"x": {"y": 1}})
        assert c.to_json() == before, member


def test_a_probe_point_that_names_no_enumerator_is_refused():
    c = cfg.FennicConfiguration()
    check_refused(c.debug_config, "dvs_probe_point", cfg.DVSProbePoint, "fennic::configuration::DVSProbePoint", 40,
                  cfg.DVSProbePoint.Pooling)
    check_dict_refused(c, "debug_config", {"readout": cfg.ReadoutProbePoint.ReadoutChannel5,
                                           "dvs_probe_point": cfg.DVSProbePoint(40)},
                       "fennic::configuration::DVSProbePoint", 40)


def test_enumerations_carry_names_and_values_and_stay_in_their_submodule():
    counts = {"KernelSectionProbePoint": 16, "NeuronProbePoint": 16, "LeakProbePoint": 16, "DVSProbePoint": 16,
              "ReadoutProbePoint": 16, "ProbePointRouter0": 32, "ProbePointRouter1": 32, "ProbePointRouter2": 32,
              "ProbePointRouter3": 32}
    for name, count in counts.items():
        members = getattr(cfg, name).__members__
        assert [m.value for m in members.values()] == list(range(count)), name
    assert cfg.ProbePointRouter0.AERSRAMEventInToMonitorBufferBeforeFIFO.value == 15
    assert cfg.ProbePointRouter1.C3ToC3.value == 31
    assert cfg.ProbePointRouter3.DVSToReadout.value == 12
    assert cfg.ReadoutProbePoint.ReadoutChannel11.value == 11
    assert cfg.DVSProbePoint.ImageCut_ROI.value == 3
    assert not hasattr(cfg, "Disabled") and not hasattr(cfg, "C7ToC8")
    points = cfg.CNNLayerProbePoints()
    with pytest.raises(TypeError, match=r"\(fennic::configuration::LeakProbePoint\)$"):
        points.leak = 3
    with pytest.raises(TypeError):
        points.leak = cfg.NeuronProbePoint.RWBlockA0
    points.leak = cfg.LeakProbePoint.DecoderLoop1
    assert state(points)["leak"] == 11


def test_json_round_trips_refuses_bad_values_and_reads_the_doubled_dvs_form():
    c = cfg.FennicConfiguration()
    c.cnn_layers[4].weights = [[[[1, -2]]]]
    c.dvs_layer.off_channel = False
    c.dvs_layer.mirror.y = True
    c.factory_settings.readout[3].clock_delay = 6
    c.debug_config.router3 = cfg.ProbePointRouter3.C7ToC8
    text = c.to_json()
    assert state(c)["dvs_layer"]["off_channel"] is False
    back = cfg.FennicConfiguration()
    back.from_json(text)
    assert back.to_json() == text

    dvs_text = '{"value0": {"off_channel": true, ' + json.dumps(state(c.dvs_layer))[1:] + "}"
    assert dvs_text.count("off_channel") == 2
    dvs = cfg.DVSLayerConfig()
    dvs.from_json(dvs_text)
    assert dvs.off_channel is False and dvs.mirror.y is True

    before = c.to_json()
    for path, value in ((("readout", "input_address_interpretation"), 300), (("debug_config", "router0"), 32),
                        (("dvs_layer", "merge"), 2)):
        doc = json.loads(before)
        doc["value0"][path[0]][path[1]] = value
        with pytest.raises(RuntimeError):
            c.from_json(json.dumps(doc))
        assert c.to_json() == before


def test_validate_configuration_returns_answer_and_report():
    assert fennic.validate_configuration(cfg.FennicConfiguration()) == (True, "")
    c = cfg.FennicConfiguration()
    c.cnn_layers[3].destinations[1].feature_shift = 1024
    c.dvs_layer.current_control_p5 = 16
    valid, report = fennic.validate_configuration(c)
    assert valid is False
    assert report == ("Feature shift must be in [0,1023]. Actual: 1024\n"
                      "Layer[3] Destination[1] is configured incorrectly ^^^^^^\n"
                      "Layer[3] is configured incorrectly ^^^^^^\n"
                      "Current control P5 must be in [0,15]. Actual: 16\n"
                      "DVS Layer is configured incorrectly ^^^^^^.\n")


@pytest.fixture
def served(build_dir):
    with running_server(build_dir, "fennic-configuration-test-server") as server:
        with mirrored(server, CLIENT_ID, "fenniccfg") as node:
            yield node


def test_a_served_configuration_is_read_and_written_through_its_proxies(served):
    proxy = served.configuration
    assert type(proxy).__name__ == "__Remote__fennic::configuration::FennicConfiguration__"
    layers = proxy.cnn_layers
    assert len(layers) == 9
    assert layers[2].weights == [[[[1, 2]]], [[[3, 4]]]]
    assert layers[2].weights_kill_bit == [[[[False, False]]], [[[False, True]]]]
    assert [(d.layer, d.enable, d.feature_shift, d.pooling) for d in layers[2].destinations][0] == (6, True, 9, 4)
    assert proxy.factory_settings.readout[8].reset_delay == 3
    debug = proxy.debug_config
    assert debug.cnn_layers_config[7].probe_points.kernel == cfg.KernelSectionProbePoint.CompressBlockA
    assert debug.router1 == cfg.ProbePointRouter1.C3ToC3

    # A nine-element array written whole and read back.
    settings = proxy.factory_settings
    settings.cnn_layers_settings[8].neuron.clock_pulse = 3
    proxy.factory_settings = settings
    assert proxy.factory_settings.cnn_layers_settings[8].neuron.clock_pulse == 3
    layers = [cfg.CNNLayerConfig() for _ in range(9)]
    layers[0].biases = [5, 6]
    proxy.cnn_layers = layers
    assert proxy.cnn_layers[0].biases == [5, 6] and proxy.cnn_layers[2].weights == [[[[0]]]]


def test_served_dvs_layer_members_follow_the_eighteen_rows(served):
    dvs = served.dvs
    assert type(dvs).__name__ == "__Remote__fennic::configuration::DVSLayerConfig__"
    assert properties(type(dvs))[:len(DVS_ROWS)] == DVS_ROWS
    assert (dvs.origin.x, dvs.origin.y, dvs.off_channel, dvs.mirror_diagonal) == (4, 5, True, False)
    assert (dvs.sensor_timing, dvs.current_control_p7, dvs.mirror.x) == (64, 0, False)
    dvs.mirror_diagonal = True
    dvs.current_control_p7 = 9
    dvs.off_channel = False
    whole = served.configuration.dvs_layer
    assert (whole.off_channel, whole.current_control_p7, whole.mirror.x) == (False, 11, True)
    assert (dvs.mirror_diagonal, dvs.current_control_p7, dvs.off_channel, dvs.pass_sensor_events) == (
        True, 9, False, True)
    assert (dvs.origin.x, dvs.cut.y) == (4, 127)


def test_served_probe_point_and_tensor(served):
    probe = served.probe
    assert probe.value == cfg.ReadoutProbePoint.ReadoutChannel9
    probe.value = cfg.ReadoutProbePoint.ReadoutChannel15
    assert probe.value == cfg.ReadoutProbePoint.ReadoutChannel15
    with pytest.raises(TypeError):
        probe.value = cfg.DVSProbePoint.Pooling
    layer = served.layer
    weights = layer.weights
    assert type(weights).__name__ == "Array4Int8" and type(weights).__module__ == "ostrel.util.tensor"
    assert (list(weights.dimensions), list(weights.values)) == ([1, 1, 2, 2], [-1, 2, -3, 4])
    weights.values = [4, 3, 2, 1]
    layer.weights = weights
    assert list(layer.weights.values) == [4, 3, 2, 1]


def test_fennic_config_to_event_gives_a_plain_list_of_alternative_objects():
    from ostrel.fennic import event as ev
    c = cfg.FennicConfiguration()
    events = ev.fennic_config_to_event(c)
    # 310 registers and one weight, bias and neuron state per layer.
    assert type(events) is list and len(events) == 310 + 27
    assert type(events[0]).__name__ == "WriteRegisterValue"
    assert (events[-1].layer, events[-1].index, events[-1].data) == (14, 11, 0)
    c.cnn_layers[0].weights = [[[[1, 2], [3, 4]]]]
    c.cnn_layers[0].weights_kill_bit = [[[[False, True], [False, False]]]]
    weights = [e for e in ev.fennic_config_to_event(c) if type(e).__name__ == "WriteWeightValue" and e.layer == 0]
    assert [(w.address, w.weight, w.kill) for w in weights] == [(0, 1, False), (2, 2, True), (1, 3, False),
                                                                (3, 4, False)]
    c.cnn_layers[0].weights_kill_bit = [[[[False]]]]
    with pytest.raises(IndexError):
        ev.fennic_config_to_event(c)
    c = cfg.FennicConfiguration()
    c.debug_config.router0 = cfg.ProbePointRouter0.C1ToC0
    ii = [e for e in ev.fennic_config_to_event(c) if type(e).__name__ == "WriteRegisterValue" and e.layer == 13]
    assert [e.data for e in ii] == [0x03 | 31 << 3, 0, 0]
