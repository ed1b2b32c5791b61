"""Proxies of a mirel model, its nodes, its chip module and the event counters, held by
mirel-kit-test-server (MirelKitServer.cpp) on an emulated 0x5BC1 board in its own process.

The server (node 1) holds "kit" (object 0), which leads to the model and the chip module as the
dev kit does and tells what the emulated chip received, "output_counter" (object 1) and
"input_counter" (object 2), and the event variants "input_event" (3) and "output_event" (4).
Nothing is wired there.
"""

import pytest

import ostrel
from ostrel import mirel
from ostrel.mirel import configuration as cfg
from ostrel.mirel import event as ev
from servers import SERVER_ID, mirrored, running_server
from event_helpers import make, fields

CLIENT_ID = 12


def public(proxy):
    return {n for n in dir(proxy) if not n.startswith("_")}


@pytest.fixture
def server(build_dir):
    with running_server(build_dir, "mirel-kit-test-server") as server:
        yield server


@pytest.fixture
def dev(server):
    with mirrored(server, CLIENT_ID, "dev") as dev:
        yield dev


def test_the_model_proxy_applies_configurations_whole_or_raises_their_report(dev):
    model = dev.kit.get_model()
    assert type(model).__name__ == "__Remote__mirel::MirelModel__"
    assert public(model) == {"read", "write", "apply_configuration", "get_source_node", "get_sink_node",
                             "get_store_reference"}
    invalid = cfg.MirelConfiguration()
    for source in (0, 1):
        invalid.cnn_layers[source].destinations[0].enable = True
        invalid.cnn_layers[source].destinations[0].layer = 2
    valid, report = mirel.validate_configuration(invalid)
    assert not valid and report
    with pytest.raises(RuntimeError) as error:
        model.apply_configuration(invalid)
    assert str(error.value) == report
    # A write of the model goes out in group order: the register write after the router event.
    assert model.write([make(ev.WriteRegisterValue, layer=3, index=5, data=0x1234),
                        make(ev.RouterEvent, layer=1, feature=2, y=3, x=4)]) is None
    assert dev.kit.take_group_words(2, 1) == [0x00C51234]
    assert dev.kit.take_group_words(1, 1) == [ostrel.mirel_encode_input_interface_event(
        make(ev.RouterEvent, layer=1, feature=2, y=3, x=4)) & 0xFFFFFFFFFFFF]
    # A refused batch is answered with its error, and nothing is sent.
    with pytest.raises(RuntimeError, match="Event 0 of the batch: WriteNeuronValue.layer = 9"):
        model.write([make(ev.WriteNeuronValue, layer=9)])


def test_node_proxies_wire_the_chips_output_to_a_counter_on_the_server(dev, server):
    model = dev.kit.get_model()
    source, sink = model.get_source_node(), model.get_sink_node()
    assert type(source).__name__ == "__Remote__BasicSourceNode_mirel_event_output_event__"
    assert type(sink).__name__ == "__Remote__BasicSinkNode_mirel_event_input_event__"
    ref = source.get_store_reference()
    assert (ref.store_id, ref.obj_id) == (SERVER_ID, 0)
    # Only a live output-event channel of the server's process is taken.
    assert source.add_destination(dev.input_counter.get_input_channel()) is False
    assert source.add_destination(ostrel.EventCounterSink_mirel_event_output_event().get_input_channel()) is False
    assert source.add_destination(dev.output_counter.get_input_channel()) is True

    dev.kit.play_spikes(500)
    counted = 0
    for _ in range(20000):  # each call is one round trip to the server
        counted += dev.output_counter.get_count()
        if counted >= 500:
            break
    assert counted == 500
    assert dev.output_counter.get_count() == 0
    assert dev.input_counter.get_count() == 0


def test_the_chip_module_proxy_sends_actions_and_register_writes(dev):
    io = dev.kit.get_io_module()
    assert type(io).__name__ == "__Remote__mirelDevKit::TolvaneModule__"
    assert public(io) == {"read", "write", "write_config", "assert_reset", "pulse_readout_clk", "deassert_reset",
                          "dropped_packets", "short_words", "refused_words", "unread_packets", "dropped_words",
                          "unread_words", "get_store_reference"}
    io.assert_reset()
    io.deassert_reset()
    io.pulse_readout_clk()
    io.write_config(9, 31)
    with pytest.raises(TypeError):
        io.write_config(65536, 0)
    assert dev.kit.take_chip_actions(3) == [4, 5, 7]
    assert dev.kit.take_module_register_writes(1) == [9, 31]


def test_counter_proxies_count_events_since_their_last_call(dev):
    for counter, name in ((dev.output_counter, "output"), (dev.input_counter, "input")):
        assert type(counter).__name__ == "__Remote__EventCounterSink_mirel_event_%s_event__" % name
        assert public(counter) == {"get_count", "get_input_channel", "get_dropped_events", "get_store_reference"}
        assert counter.get_count() == 0


def test_stored_event_variants_are_mirrored_as_bare_proxies(dev):
    for name, class_name, obj_id in (("input_event", "__Remote__mirel::event::InputEvent__", 3),
                                     ("output_event", "__Remote__mirel::event::OutputEvent__", 4)):
        proxy = getattr(dev, name)
        cls = type(proxy)
        assert cls.__name__ == class_name and cls.__kestrum_proxy_object__ is True
        assert [n for n in vars(cls) if not n.startswith("_")] == ["get_store_reference"]
        ref = proxy.get_store_reference()
        assert (ref.store_id, ref.obj_id) == (SERVER_ID, obj_id)
