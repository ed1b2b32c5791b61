"""Arbel configurations from Python: where the classes, rules and functions live, defaults,
property texts and bounds, views into their owner, matrices as nested rows, dict assignment,
JSON, validation and translation, and the configuration's proxy against arbel-test-server
(tests/families/arbel/ArbelServer.cpp), whose store holds a default configuration as
"configuration" (object 1).
"""
import gc
import json
import struct

import pytest

import ostrel
from ostrel import arbel
from ostrel.arbel import configuration as cfg
from ostrel.arbel import event as ev
from servers import SERVER_ID, mirrored, running_server
from enum_values import check_refused

# Reflected names in member order (the properties are the same).
CLASSES = {
    "InputConfig": ["weight_bit_shift", "weights", "syn2_weights"],
    "ReservoirNeuron": ["threshold", "v_mem_decay", "i_syn_decay", "i_syn2_decay", "alias_target"],
    "ReservoirConfig": ["weight_bit_shift", "weights", "syn2_weights", "neurons", "aliasing"],
    "OutputNeuron": ["threshold", "v_mem_decay", "i_syn_decay"],
    "ReadoutConfig": ["weight_bit_shift", "weights", "neurons"],
    "NeuronRange": ["neuron_id", "length"],
    "DebugConfig": ["clock_enable", "ram_power_enable", "monitors", "input_write_select", "input_read_select",
                    "input_select_enable", "monitor_neuron_v_mem", "monitor_neuron_i_syn", "monitor_neuron_i_syn2",
                    "monitor_neuron_spike"],
    "ArbelConfiguration": ["operation_mode", "synapse2_enable", "clear_network_state", "time_resolution_wrap",
                           "input", "reservoir", "readout", "debug"],
}
MATRIX = {"dimensions": {"value0": 1, "value1": 1}, "offsets": {"value0": 1, "value1": 1}, "values": [0]}


def properties(cls):
    return [p for p in vars(cls) if isinstance(vars(cls)[p], property)]


def state(record):
    return json.loads(record.to_json())["value0"]


def failure_line(member, type_text):
    return ("Failed reading dictionary member ' " + member + " ' Value could not be casted to the expected type ( "
            + type_text + " )  nor to a sub-dictionary.\n")


def sized(n, m, inputs=1, expansion=1):
    """A valid configuration of n reservoir and m output neurons, every weight 0."""
    c = cfg.ArbelConfiguration()
    c.input.weights = [[0] * expansion for _ in range(inputs)]
    c.reservoir.weights = [[0] * n for _ in range(n)]
    c.reservoir.neurons = [cfg.ReservoirNeuron() for _ in range(n)]
    c.readout.weights = [[0] * m for _ in range(n)]
    c.readout.neurons = [cfg.OutputNeuron() for _ in range(m)]
    return c


def configured():
    """A valid configuration with every part away from its defaults."""
    c = sized(4, 2, inputs=2, expansion=3)
    c.operation_mode = arbel.OperationMode.RealTime
    c.synapse2_enable = True
    c.time_resolution_wrap = 1000
    c.input.weight_bit_shift = 2
    c.input.weights = [[1, -2, 3], [-128, 127, 0]]
    c.input.syn2_weights = [[4, 5, 6], [7, 8, 9]]
    c.reservoir.weights = [[0, 1, 0, 0], [0, 0, -1, 0], [5, 0, 0, 0], [0, 0, 0, 2]]
    c.reservoir.syn2_weights = [[9] * 4] * 4
    c.reservoir.aliasing = True
    c.reservoir.neurons[1].alias_target = 3
    c.reservoir.neurons[2].threshold = -300
    c.reservoir.neurons[0].i_syn2_decay = 15
    c.readout.weights = [[1, 2], [3, 4], [5, 6], [7, 8]]
    c.readout.neurons[0].v_mem_decay = 3
    c.debug.monitors = [1, 2, 3, 4095]
    c.debug.input_select_enable = True
    c.debug.input_read_select = 1
    c.debug.monitor_neuron_v_mem = cfg.NeuronRange(2, 3)
    c.debug.monitor_neuron_spike = cfg.NeuronRange(0, 4)
    return c


# ---- where things are ---------------------------------------------------------------------------------

def test_classes_and_functions_where_the_binding_table_puts_them():
    assert sorted(n for n, v in vars(cfg).items() if isinstance(v, type)) == sorted(CLASSES)
    for name in CLASSES:
        assert getattr(cfg, name).__module__ == "ostrel.arbel.configuration"
    for name in ("CurrentMeasurement", "PowerMeasurement", "Measurement", "InputEvent", "Spike", "TriggerReadout"):
        assert getattr(ev, name).__module__ == "ostrel.arbel.event"
    assert ostrel.BasicSinkNode_arbel_event_input_event.__module__ == "ostrel"
    assert callable(arbel.validate_configuration) and callable(arbel.arbel_configuration_to_event)
    assert [(v.name, int(v)) for v in arbel.OperationMode.__members__.values()] == [
        ("Manual", 0), ("AcceleratedTime", 1), ("RealTime", 2)]
    assert arbel.OperationMode(1) == arbel.OperationMode.AcceleratedTime
    assert not hasattr(arbel, "Manual")  # values are not exported
    assert ostrel.util.tensor.Array2Int8.__module__ == "ostrel.util.tensor"


def test_every_record_has_its_properties_json_keys_and_no_other_methods():
    for name, keys in CLASSES.items():
        cls = getattr(cfg, name)
        assert properties(cls) == keys, name
        assert list(state(cls())) == keys, name
        assert [n for n in vars(cls) if not n.startswith("_") and n not in keys] == ["to_json", "from_json"], name
        with pytest.raises(TypeError):
            cls({})
        a = cls()
        assert a == a and a != cls()  # identity
        a.misspelt = 1  # dynamic attributes
        assert "misspelt" not in state(a)
    assert (cfg.NeuronRange(10, 4).neuron_id, cfg.NeuronRange(10, 4).length) == (10, 4)
    with pytest.raises(TypeError):
        cfg.NeuronRange(1, 70000)


def test_a_new_configuration_holds_one_neuron_per_layer():
    c = cfg.ArbelConfiguration()
    assert state(c) == {
        "operation_mode": 0, "synapse2_enable": False, "clear_network_state": False, "time_resolution_wrap": 0,
        "input": {"weight_bit_shift": 0, "weights": MATRIX, "syn2_weights": MATRIX},
        "reservoir": {"weight_bit_shift": 0, "weights": MATRIX, "syn2_weights": MATRIX,
                      "neurons": [{"threshold": 0, "v_mem_decay": 0, "i_syn_decay": 0, "i_syn2_decay": 0,
                                   "alias_target": {"nullopt": True}}], "aliasing": False},
        "readout": {"weight_bit_shift": 0, "weights": MATRIX,
                    "neurons": [{"threshold": 0, "v_mem_decay": 0, "i_syn_decay": 0}]},
        "debug": {"clock_enable": False, "ram_power_enable": False,
                  "monitors": {"value0": 0, "value1": 0, "value2": 0, "value3": 0}, "input_write_select": 0,
                  "input_read_select": 0, "input_select_enable": False,
                  "monitor_neuron_v_mem": {"nullopt": True}, "monitor_neuron_i_syn": {"nullopt": True},
                  "monitor_neuron_i_syn2": {"nullopt": True}, "monitor_neuron_spike": {"nullopt": True}},
    }
    assert c.operation_mode == arbel.OperationMode.Manual
    assert (c.input.weights, c.debug.monitors, c.debug.monitor_neuron_v_mem) == ([[0]], [0, 0, 0, 0], None)


# ---- properties -----------------------------------------------------------------------------------------

@pytest.mark.parametrize("record, name, good, bad, type_text, bounds", [
    (cfg.InputConfig, "weight_bit_shift", 255, 256, "unsigned char", ", integer bounds [0,255]"),
    (cfg.ReservoirNeuron, "threshold", -32768, -32769, "short int", ", integer bounds [-32768,32767]"),
    (cfg.NeuronRange, "length", 65535, 65536, "short unsigned int", ", integer bounds [0,65535]"),
    (cfg.ArbelConfiguration, "synapse2_enable", True, "yes", "bool", ", integer bounds [0,1]"),
    (cfg.ArbelConfiguration, "operation_mode", arbel.OperationMode.RealTime, 1, "arbel::OperationMode", ""),
    (cfg.ArbelConfiguration, "input", None, 5, "arbel::configuration::InputConfig", ""),
    (cfg.ArbelConfiguration, "debug", None, None, "arbel::configuration::DebugConfig", ""),
    (cfg.InputConfig, "weights", [[1, 2]], [[128]], "util::tensor::Array2Int8", ""),
    (cfg.ReservoirNeuron, "alias_target", 7, "7", "std::optional<short unsigned int>", ""),
    (cfg.DebugConfig, "monitors", [1, 2, 3, 4], [1, 2, 3], "std::array<short unsigned int, 4>", ""),
    (cfg.ReadoutConfig, "neurons", None, [cfg.OutputNeuron(), None],
     "std::vector<arbel::configuration::OutputNeuron>", ""),
    (cfg.DebugConfig, "monitor_neuron_i_syn", None, cfg.OutputNeuron(),
     "std::optional<arbel::configuration::NeuronRange>", ""),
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


def test_values_besides_ints():
    c = cfg.ArbelConfiguration()
    c.synapse2_enable = 2
    assert c.synapse2_enable is True
    c.synapse2_enable = None
    assert c.synapse2_enable is False
    c.operation_mode = arbel.OperationMode(1)
    assert c.operation_mode == arbel.OperationMode.AcceleratedTime
    n = cfg.ReservoirNeuron()
    n.alias_target = 5
    assert n.alias_target == 5
    n.alias_target = None
    assert n.alias_target is None
    # A dict for a member without a table is refused, the member kept.
    for record, name in ((c, "time_resolution_wrap"), (c, "synapse2_enable"), (c, "operation_mode"),
                         (n, "alias_target"), (c.debug, "monitors"), (c.reservoir, "neurons")):
        before = record.to_json()
        with pytest.raises(TypeError):
            setattr(record, name, {})
        assert record.to_json() == before


def test_an_operation_mode_that_names_no_enumerator_is_refused():
    # Taken, it passed validation, and the file it saved would not load.
    check_refused(cfg.ArbelConfiguration(), "operation_mode", arbel.OperationMode, "arbel::OperationMode", 7,
                  arbel.OperationMode.RealTime)


# ---- matrices ---------------------------------------------------------------------------------------------

def test_matrices_as_nested_rows():
    i = cfg.InputConfig()
    i.weights = [[1, 2, 3], [4, 5, 6]]
    rows = i.weights
    assert rows == [[1, 2, 3], [4, 5, 6]]
    rows[0][0] = 99
    rows.append([7, 8, 9])
    assert i.weights == [[1, 2, 3], [4, 5, 6]]
    assert state(i)["weights"] == {"dimensions": {"value0": 2, "value1": 3}, "offsets": {"value0": 3, "value1": 1},
                                   "values": [1, 2, 3, 4, 5, 6]}
    with pytest.raises(ValueError, match="^Input vector dimensions are not consistent.$"):
        i.weights = [[1, 2], [3]]
    assert i.weights == [[1, 2, 3], [4, 5, 6]]


def test_a_matrix_dict_must_keep_values_and_dimensions_together():
    i = cfg.InputConfig()
    i.weights = [[1, 2], [3, 4]]
    before = i.to_json()
    for value in ({"values": [1, 2]}, {"dimensions": [3, 3]}, {"offsets": [1, 2]},
                  {"dimensions": [1, 2], "offsets": [2, 1], "values": [1]}):
        with pytest.raises(ValueError):
            i.weights = value
        assert i.to_json() == before, value
    i.weights = {"dimensions": [1, 3], "offsets": [3, 1], "values": [7, 8, 9]}
    assert i.weights == [[7, 8, 9]]
    # An object of the matrix's own class may hold values that miss its dimensions: it is
    # refused where it enters a record.
    short = ostrel.util.tensor.Array2Int8(2, 3)
    short.values = [1]
    c = cfg.ArbelConfiguration()
    before = c.to_json()
    with pytest.raises(ValueError):
        c.input = {"weight_bit_shift": 4, "weights": short}
    assert c.to_json() == before
    whole = ostrel.util.tensor.Array2Int8(1, 2)
    whole.values = [5, 6]
    c.input = {"syn2_weights": whole}
    assert c.input.syn2_weights == [[5, 6]]


# ---- views --------------------------------------------------------------------------------------------------

def test_views_write_through_and_copies_stay_apart():
    c = cfg.ArbelConfiguration()
    c.input.weight_bit_shift = 3
    assert state(c)["input"]["weight_bit_shift"] == 3
    part = cfg.InputConfig()
    c.input = part
    part.weight_bit_shift = 5  # a copy went in
    assert c.input.weight_bit_shift == 0

    neurons = c.reservoir.neurons
    neurons[0].threshold = -7
    assert state(c)["reservoir"]["neurons"][0]["threshold"] == -7
    neurons.append(cfg.ReservoirNeuron())
    assert len(c.reservoir.neurons) == 1
    given = [cfg.ReservoirNeuron(), cfg.ReservoirNeuron()]
    given[1].v_mem_decay = 4
    c.reservoir.neurons = given
    given[1].v_mem_decay = 9
    assert [n.v_mem_decay for n in c.reservoir.neurons] == [0, 4]

    c.debug.monitor_neuron_v_mem = cfg.NeuronRange(10, 4)
    view = c.debug.monitor_neuron_v_mem
    assert (type(view), view.neuron_id, view.length) == (cfg.NeuronRange, 10, 4)
    view.length = 6
    assert state(c)["debug"]["monitor_neuron_v_mem"] == {"nullopt": False, "data": {"neuron_id": 10, "length": 6}}


def test_a_view_whose_item_is_gone_raises_and_views_keep_their_owner():
    c = cfg.ArbelConfiguration()
    c.reservoir.neurons = [cfg.ReservoirNeuron(), cfg.ReservoirNeuron()]
    second = c.reservoir.neurons[1]
    c.reservoir.neurons = [cfg.ReservoirNeuron()]
    with pytest.raises(Exception):
        second.threshold = 1
    c.debug.monitor_neuron_spike = cfg.NeuronRange(1, 1)
    spike = c.debug.monitor_neuron_spike
    c.debug.monitor_neuron_spike = None
    with pytest.raises(Exception):
        spike.length
    assert c.debug.monitor_neuron_spike is None

    debug = cfg.ArbelConfiguration().debug
    gc.collect()
    others = [cfg.ArbelConfiguration() for _ in range(20)]
    for other in others:
        other.debug.monitors = [9, 9, 9, 9]
    debug.clock_enable = True
    assert (debug.monitors, debug.clock_enable) == ([0, 0, 0, 0], True)


# ---- dicts --------------------------------------------------------------------------------------------------

def test_dicts_assign_the_members_they_name(capsys):
    c = configured()
    c.input = {"weight_bit_shift": 3}
    assert state(c)["input"]["weight_bit_shift"] == 3 and c.input.weights == [[1, -2, 3], [-128, 127, 0]]
    before = c.to_json()
    c.reservoir = {}
    c.reservoir = {"not_a_member": 1}
    assert c.to_json() == before
    c.debug = {"monitor_neuron_v_mem": None, "monitor_neuron_i_syn": cfg.NeuronRange(1, 2)}
    assert (c.debug.monitor_neuron_v_mem, c.debug.monitor_neuron_i_syn.length) == (None, 2)
    # A nested list for a matrix sets it through its accessor.
    c.input = {"weights": [[1, 2], [3, 4]]}
    assert c.input.weights == [[1, 2], [3, 4]]
    c.readout = {"neurons": [cfg.OutputNeuron()] * 3}
    assert len(c.readout.neurons) == 3
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("part, value, error, lines", [
    ("reservoir", {"weight_bit_shift": 3, "aliasing": "yes"}, ValueError, [("aliasing", "bool")]),
    ("readout", {"weight_bit_shift": 300}, TypeError, [("weight_bit_shift", "unsigned char")]),
    ("input", {"weight_bit_shift": {}}, TypeError, [("weight_bit_shift", "unsigned char")]),
    ("reservoir", {"weight_bit_shift": 2, "neurons": 5}, TypeError,
     [("neurons", "std::vector<arbel::configuration::ReservoirNeuron>")]),
    ("input", {"weight_bit_shift": 1, "weights": {"values": [1, 2]}}, ValueError,
     [("weights", "util::tensor::Array2Int8")]),
    ("input", {"syn2_weights": {"dimensions": [1, 1], "values": [1, 300]}}, TypeError,
     [("values", "std::vector<signed char, std::allocator<signed char> >"), ("syn2_weights", "util::tensor::Array2Int8")]),
    ("debug", {"clock_enable": True, "monitors": [1, 2]}, TypeError,
     [("monitors", "std::array<short unsigned int, 4>")]),
])
def test_a_failed_dict_changes_nothing_and_prints_its_lines(capsys, part, value, error, lines):
    c = configured()
    before = c.to_json()
    with pytest.raises(error):
        setattr(c, part, value)
    assert c.to_json() == before
    assert capsys.readouterr().out == "".join(failure_line(*line) for line in lines)


# ---- JSON ----------------------------------------------------------------------------------------------------

def test_json_texts_and_a_whole_configuration_read_back():
    r = cfg.NeuronRange(3, 5)
    assert r.to_json() == '{\n    "value0": {\n        "neuron_id": 3,\n        "length": 5\n    }\n}'
    back = cfg.NeuronRange()
    back.from_json(r.to_json())
    assert (back.neuron_id, back.length) == (3, 5)
    back.from_json('{"x": {"length": 2, "extra": 9, "neuron_id": 1}}')
    assert (back.neuron_id, back.length) == (1, 2)

    text = configured().to_json()
    c = cfg.ArbelConfiguration()
    c.from_json(text)
    assert c.to_json() == text
    assert arbel.arbel_configuration_to_event(c) == arbel.arbel_configuration_to_event(configured())
    neuron = cfg.ReservoirNeuron()
    assert neuron.to_json().endswith('"alias_target": {\n            "nullopt": true\n        }\n    }\n}')
    d = cfg.DebugConfig()
    d.from_json('{"value0": ' + json.dumps({**state(d), "monitors": [1, 2, 3, 4]}) + "}")
    assert d.monitors == [1, 2, 3, 4]
    d.from_json('{"value0": ' + json.dumps({**state(d), "monitors": {"a": 5, "b": 6, "c": 7, "d": 8}}) + "}")
    assert d.monitors == [5, 6, 7, 8]


def test_a_refused_json_text_changes_nothing():
    c = configured()
    good = state(c)
    before = c.to_json()
    bad = [
        "{}", "[]", "5", "not json",
        {**good, "input": {**good["input"], "weight_bit_shift": 300}},
        {**good, "input": {**good["input"], "weight_bit_shift": -1}},
        {**good, "reservoir": {k: v for k, v in good["reservoir"].items() if k != "aliasing"}},
        {**good, "reservoir": {**good["reservoir"], "aliasing": 1}},
        {**good, "operation_mode": 7},
        {**good, "readout": {**good["readout"], "weights": {**good["readout"]["weights"], "values": [1, 2, 3, 4]}}},
        {**good, "debug": {**good["debug"], "monitors": [1, 2, 3]}},
        {**good, "debug": {**good["debug"], "monitor_neuron_i_syn": {"nullopt": False}}},
    ]
    for text in bad:
        if isinstance(text, dict):
            text = json.dumps({"value0": text})
        with pytest.raises(RuntimeError):
            c.from_json(text)
        assert c.to_json() == before, text
    with_data = {**good, "reservoir": {**good["reservoir"], "neurons": [
        {**n, "alias_target": {"nullopt": True, "data": 5}} for n in good["reservoir"]["neurons"]]}}
    c.from_json(json.dumps({"value0": with_data}))
    assert [n.alias_target for n in c.reservoir.neurons] == [None] * 4


# ---- free functions ---------------------------------------------------------------------------------------------

def test_validation_answers_the_verdict_and_the_whole_report():
    assert arbel.validate_configuration(cfg.ArbelConfiguration()) == (True, "")
    assert arbel.validate_configuration(configured()) == (True, "")
    c = configured()
    c.input.weights = [[0]] * 17
    c.readout.neurons[1].threshold = 4
    assert arbel.validate_configuration(c) == (False, "Active input neurons must be in [1,16]. Actual: 17\n"
                                                      "Input layer weights 2 must have dimensions [17][1]\n"
                                                      "Output neuron 1 threshold must be equal to output neuron 0\n")
    for bad in ((), (None,), (cfg.InputConfig(),), (c, c)):
        with pytest.raises(TypeError):
            arbel.validate_configuration(*bad)


def test_translation_gives_plain_lists_of_write_objects():
    events = arbel.arbel_configuration_to_event(cfg.ArbelConfiguration())
    assert type(events) is list and len(events) == 29
    assert [type(e).__name__ for e in events[:10]] == ["WriteRegisterValue"] * 9 + ["WriteMemoryValue"]
    assert (events[0].address, events[0].data, events[9].address) == (1, 0x10006, 0x100)
    events[0].data = 5
    assert arbel.arbel_configuration_to_event(cfg.ArbelConfiguration())[0].data == 0x10006
    with pytest.raises(TypeError):
        arbel.arbel_configuration_to_event(None)
    c = configured()
    c.reservoir.neurons = c.reservoir.neurons[:2]
    with pytest.raises(ValueError, match="The reservoir has 4 neurons but only 2 are configured"):
        arbel.arbel_configuration_to_event(c)


# ---- the proxy -----------------------------------------------------------------------------------------------------

CLIENT_ID = 24


@pytest.fixture
def server(build_dir):
    with running_server(build_dir, "arbel-test-server") as server:
        yield server


@pytest.fixture
def arb(server):
    with mirrored(server, CLIENT_ID, "arb") as arb:
        yield arb


def test_a_configuration_written_through_its_proxy_comes_back_equal(arb):
    proxy = arb.configuration
    assert type(proxy).__name__ == "__Remote__arbel::configuration::ArbelConfiguration__"
    assert type(proxy).__kestrum_proxy_object__ is True
    assert [p for p in vars(type(proxy)) if not p.startswith("_")] == [*CLASSES["ArbelConfiguration"],
                                                                       "get_store_reference"]
    ref = proxy.get_store_reference()
    assert (ref.store_id, ref.obj_id) == (SERVER_ID, 1)
    first, second = proxy.input, proxy.input
    assert type(first) is cfg.InputConfig and first is not second
    first.weight_bit_shift = 5  # a local copy: nothing is sent
    assert proxy.input.weight_bit_shift == 0

    sent = configured()
    for name in CLASSES["ArbelConfiguration"]:
        setattr(proxy, name, getattr(sent, name))
    back = cfg.ArbelConfiguration()
    for name in CLASSES["ArbelConfiguration"]:
        setattr(back, name, getattr(proxy, name))
    assert back.to_json() == sent.to_json()

    for name, bad in (("debug", {"clock_enable": True}), ("input", cfg.ReadoutConfig()), ("time_resolution_wrap", -1),
                      ("operation_mode", 1)):
        with pytest.raises(TypeError):
            setattr(proxy, name, bad)
    proxy.treshold = 4  # a plain attribute of the Python object
    assert proxy.debug.monitors == [1, 2, 3, 4095]


def test_member_values_on_the_wire(arb, server):
    """The proxy writes; pyzmq alone reads the members of "configuration" and finds their bytes."""
    from test_wire import member_reader

    proxy = arb.configuration
    proxy.operation_mode = arbel.OperationMode.AcceleratedTime
    reservoir = cfg.ReservoirConfig()
    reservoir.neurons = [cfg.ReservoirNeuron(), cfg.ReservoirNeuron()]
    for n, target in zip(reservoir.neurons, (None, 0x0102)):
        n.threshold, n.v_mem_decay, n.i_syn_decay, n.i_syn2_decay, n.alias_target = -1, 1, 2, 3, target
    proxy.reservoir = reservoir
    debug = cfg.DebugConfig()
    debug.monitor_neuron_spike = cfg.NeuronRange(5, 2)
    proxy.debug = debug
    assert proxy.debug.monitor_neuron_spike.neuron_id == 5  # the writes have been applied

    _, pub, pull = server
    with member_reader(pub, pull, "00000000-0000-0000-0000-0000arbelcfg") as read:
        matrix = struct.pack("<5Q", 1, 1, 1, 1, 1) + b"\x00"
        assert len(matrix) == 41
        assert read(0) == bytes([1, 0])
        assert read(3) == bytes([0, 0])
        assert read(5) == (b"\x00" + matrix + matrix + struct.pack("<Q", 2)
                           + bytes.fromhex("FFFF010203 01") + bytes.fromhex("FFFF010203 00 0201") + b"\x00")
        assert read(7) == bytes(13) + b"\x01\x01\x01" + bytes.fromhex("00 0500 0200")
        assert read(4) == b"\x00" + matrix + matrix
