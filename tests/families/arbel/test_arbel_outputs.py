"""Arbel output events and output nodes from Python: the node classes and their methods, the
output events' property texts, readouts (made by the test module's ArbelReadouts, since Python
cannot make one), the source node feeding a buffer and a neuron-state sink, the buffer's
waits and its deprecated get_buf, and the neuron-state sink's series.
"""
import json

import pytest

import ostrel
import ostrel_fixtures
from ostrel import arbel, iris
from ostrel.arbel import configuration as cfg
from ostrel.arbel import event as ev
from event_helpers import make, fields

Source = ostrel.BasicSourceNode_arbel_event_output_event
Buffer = ostrel.BufferSinkNode_arbel_event_output_event
InputSink = ostrel.BasicSinkNode_arbel_event_input_event
NeuronStates = arbel.NeuronStateSinkNode

DEPRECATION = "Warning: get_buf is deprecated and will be removed in a future release, use get_events instead.\n"


def readout(values, timestamp):
    (event,) = ostrel_fixtures.fixtures.ArbelReadouts().readout(values, timestamp)
    return event


def connected(sink):
    source = Source()
    assert source.add_destination(sink.get_input_channel()) is True
    return source


def own_methods(cls):
    return [n for n, v in vars(cls).items() if not n.startswith("_") and callable(v)]


# ---- classes ------------------------------------------------------------------------------------------

def test_node_classes_in_their_places_with_their_methods_in_table_order():
    rows = {
        Source: ["write", "add_destination"],
        Buffer: ["is_empty", "get_buf", "get_events", "get_events_blocking", "get_n_events", "get_input_channel"],
        NeuronStates: ["reset", "set_configuration", "get_reservoir_v_mem", "get_reservoir_i_syn",
                       "get_reservoir_i_syn2", "get_reservoir_spike", "get_output_v_mem", "get_output_spike",
                       "get_input_channel"],
    }
    for cls, methods in rows.items():
        assert issubclass(cls, iris.NodeInterface)
        assert own_methods(cls) == methods, cls.__name__
        assert not [n for n in vars(cls) if isinstance(vars(cls)[n], property)]
        assert "to_json" not in dir(cls)
        node = cls()
        node.note = 1  # dynamic attributes
        assert node == node and node != cls()  # identity
        hash(node)
    assert (Source.__module__, Buffer.__module__, NeuronStates.__module__) == ("ostrel", "ostrel", "ostrel.arbel")


def test_output_event_objects_equality_hashing_and_attributes():
    assert ev.RegisterValue() == ev.RegisterValue()
    assert make(ev.Version, major=1) != ev.Version()
    with pytest.raises(TypeError):
        hash(ev.Version())
    with pytest.raises(TypeError):
        ev.Version() == ev.MemoryValue()
    with pytest.raises(TypeError):
        ev.Version() == None  # noqa: E711 - no conversion from None
    with pytest.raises(TypeError):
        ev.Readout()
    version = ev.Version()
    version.note = "kept"
    assert version.note == "kept"
    variant = ev.OutputEvent()
    assert [n for n in dir(variant) if not n.startswith("_")] == []
    with pytest.raises(AttributeError):
        variant.note = 1


@pytest.mark.parametrize("cls, name, good, bad, type_text, bounds", [
    (ev.MembranePotential, "value", -32768, 32768, "short int", "[-32768,32767]"),
    (ev.MembranePotential, "neuron_id", 65535, -1, "short unsigned int", "[0,65535]"),
    (ev.ReservoirSpike, "count", 255, 256, "unsigned char", "[0,255]"),
    (ev.MemoryValue, "data", -1, 2.0, "int", "[-2147483648,2147483647]"),
    (ev.MemoryValue, "address", 4294967295, -1, "unsigned int", "[0,4294967295]"),
    (ev.RegisterValue, "address", 255, 300, "unsigned char", "[0,255]"),
    (ev.SynapticCurrent, "value", 7, "7", "short int", "[-32768,32767]"),
    (ev.Version, "minor", 1, 2.0, "short unsigned int", "[0,65535]"),
])
def test_a_refused_value_raises_its_text_and_keeps_the_field(cls, name, good, bad, type_text, bounds):
    value = cls()
    setattr(value, name, good)
    with pytest.raises(TypeError) as error:
        setattr(value, name, bad)
    assert str(error.value) == f"{type(bad)} could not be casted to expected type ({type_text}), integer bounds {bounds}"
    assert getattr(value, name) == good
    with pytest.raises(TypeError):
        setattr(value, name, {})  # a dict for a member without a table
    assert getattr(value, name) == good


def test_a_readouts_values_are_replaced_only_whole():
    event = readout([5, 6], 9)
    assert (type(event), event.neuron_values, event.timestamp) == (ev.Readout, [5, 6], 9)
    event.neuron_values = [1, -2]
    assert event.neuron_values == [1, -2]
    event.neuron_values.append(3)
    assert event.neuron_values == [1, -2]
    event.neuron_values = (4,)
    assert event.neuron_values == [4]
    vector_text = None
    for bad in ([40000], "ab", [1.0]):
        with pytest.raises(TypeError) as error:
            event.neuron_values = bad
        prefix = f"{type(bad)} could not be casted to expected type ("
        assert str(error.value).startswith(prefix) and str(error.value).endswith(")")
        text = str(error.value)[len(prefix):-1]
        assert "short" in text and "bounds" not in text
        assert vector_text in (None, text)
        vector_text = text
    with pytest.raises(TypeError):
        event.neuron_values = {}
    assert event.neuron_values == [4]


def test_json_keeps_the_reflected_names_and_reads_back():
    potential = make(ev.MembranePotential, neuron_id=4, value=-3)
    assert list(json.loads(potential.to_json())["value0"]) == ["neuronId", "value"]
    back = ev.MembranePotential()
    back.from_json(potential.to_json())
    assert back == potential
    first, second = readout([1, 2, 3], 4), readout([], 0)
    second.from_json(first.to_json())
    assert (second.neuron_values, second.timestamp) == ([1, 2, 3], 4) and second == first
    with pytest.raises(RuntimeError):
        second.from_json('{"value0": {"neuron_values": [1]}}')


# ---- source and buffer --------------------------------------------------------------------------------

def test_a_source_hands_its_batches_to_a_buffer_that_takes_them_only_when_read():
    buffer = Buffer()
    source = connected(buffer)
    written = [make(ev.RegisterValue, address=3, data=7), make(ev.Version, major=1), readout([-1], 2)]
    source.write(written)
    assert buffer.is_empty()  # still in the channel
    got = buffer.get_events()
    assert fields(got) == fields(written) and [type(e) for e in got] == [ev.RegisterValue, ev.Version, ev.Readout]
    assert buffer.get_events() == []
    source.write([])
    assert buffer.get_events() == []


def test_destinations_must_carry_output_batches():
    source = Source()
    states = NeuronStates()
    assert source.add_destination(states.get_input_channel()) is True
    assert source.add_destination(InputSink().get_input_node()) is False
    # The same buffer again is not added again (it is a destination): it gets every batch once.
    buffer = Buffer()
    handle = buffer.get_input_channel()
    assert source.add_destination(handle) is True
    assert source.add_destination(handle) is True
    source.write([ev.Version()])
    assert len(buffer.get_events()) == 1


@pytest.mark.parametrize("batch", [[ev.OutputEvent()], [ev.Spike(), 5], [ev.ReadVersion()], [None]])
def test_writing_anything_but_output_events_raises_and_delivers_nothing(batch):
    buffer = Buffer()
    source = connected(buffer)
    with pytest.raises(TypeError):
        source.write(batch)
    assert buffer.get_events() == []


def test_blocking_reads_and_their_arguments():
    buffer = Buffer()
    source = connected(buffer)
    assert buffer.get_events_blocking(0) == []
    source.write([ev.Version()])
    assert fields(buffer.get_events_blocking(None)) == fields([ev.Version()])
    for call in (lambda: buffer.get_events_blocking(1.5), lambda: buffer.get_events_blocking(),
                 lambda: buffer.get_n_events(-1, None), lambda: buffer.get_n_events(2, 0.5)):
        with pytest.raises(TypeError):
            call()

    source.write([make(ev.Spike, timestamp=t) for t in (1, 2, 3)])
    assert [e.timestamp for e in buffer.get_n_events(2, None)] == [1, 2]
    assert [e.timestamp for e in buffer.get_events()] == [3]
    assert buffer.get_n_events(0, None) == []


def test_get_buf_warns_on_native_standard_error_every_time(capfd):
    buffer = Buffer()
    source = connected(buffer)
    source.write([make(ev.MemoryValue, address=0x100, data=-3)])
    got = buffer.get_buf()
    assert fields(got) == [("MemoryValue", {"address": 0x100, "data": -3})]
    assert buffer.get_buf() == []
    captured = capfd.readouterr()
    assert captured.err == DEPRECATION * 2


# ---- the neuron-state sink ----------------------------------------------------------------------------

def sized(n, m):
    c = cfg.ArbelConfiguration()
    c.reservoir.weights = [[0] * n for _ in range(n)]
    c.reservoir.syn2_weights = [[0] * n for _ in range(n)]
    c.reservoir.neurons = [cfg.ReservoirNeuron() for _ in range(n)]
    c.readout.weights = [[0] * m for _ in range(n)]
    c.readout.neurons = [cfg.OutputNeuron() for _ in range(m)]
    return c


def test_a_neuron_state_sink_fed_by_a_local_source():
    states = NeuronStates()
    source = connected(states)
    c = sized(4, 2)
    monitor = cfg.NeuronRange()
    monitor.neuron_id, monitor.length = 3, 5
    c.debug.monitor_neuron_v_mem = monitor
    assert arbel.validate_configuration(c)[0]
    states.set_configuration(c)
    assert states.get_reservoir_v_mem() == [[], [], []]
    assert states.get_output_v_mem() == [[], []]

    source.write([readout([10, 20], 7), make(ev.Spike, neuron_id=1, timestamp=7),
                  make(ev.MembranePotential, neuron_id=5, value=-9), make(ev.MembranePotential, neuron_id=2, value=1)])
    assert states.get_output_v_mem() == [[10], [20]]
    assert states.get_output_spike() == [[0], [1]]
    assert states.get_reservoir_v_mem() == [[], [], [-9]]
    assert states.get_reservoir_i_syn() == states.get_reservoir_i_syn2() == states.get_reservoir_spike() == []

    source.write([make(ev.Spike, neuron_id=5, timestamp=8)])
    with pytest.raises(IndexError):  # a spike of an output neuron the sink has no series for
        states.get_output_spike()
    assert states.get_output_spike() == [[0, 0], [1, 0]]  # the step it opened stays

    states.reset()
    assert states.get_output_v_mem() == [[], []] and states.get_reservoir_v_mem() == [[], [], []]
    with pytest.raises(TypeError):
        states.set_configuration(cfg.DebugConfig())


# ---- a served neuron-state sink ----------------------------------------------------------------------

CLIENT_ID = 24


@pytest.fixture
def states_server():
    from pathlib import Path

    from servers import ScriptServer
    server = ScriptServer(Path(__file__).with_name("arbel_states_server.py"), "arbel states server", [])
    try:
        yield server
    finally:
        server.close()


def test_a_served_neuron_state_sink_is_configured_and_read_through_its_proxy(states_server):
    from servers import mirror
    remote = mirror(states_server.pub, states_server.pull, CLIENT_ID, "arbstates")
    try:
        proxy = remote.states
        assert type(proxy).__name__ == "__Remote__arbel::NeuronStateSinkNode__"
        c = sized(4, 2)
        monitor = cfg.NeuronRange()
        monitor.neuron_id, monitor.length = 4, 2
        c.debug.monitor_neuron_i_syn = monitor
        proxy.set_configuration(c)
        assert proxy.get_output_v_mem() == [[], []] and proxy.get_reservoir_i_syn() == [[], []]
        assert states_server.ask("feed", "", [["Readout", [3, -4], 9], ["Spike", 0, 9], ["Spike", 0, 10]]) is True
        assert proxy.get_output_v_mem() == [[3], [-4]]
        assert proxy.get_output_spike() == [[1, 1], [0, 0]]
        proxy.reset()
        assert proxy.get_output_spike() == [[], []]
    finally:
        ostrel.close_remote_node("arbstates")
