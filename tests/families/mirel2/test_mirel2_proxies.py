"""Proxies of a mirel2 model, its nodes, its chip module and the event counters, held by
mirel2-kit-test-server (Mirel2KitServer.cpp) on an emulated board in its own process.

The server (node 1) holds "kit" (object 0), which leads to the model and the chip module as the
daughter board does and tells what the emulated chip received, "output_counter" (object 1) and
"input_counter" (object 2). Nothing is wired there.
"""
import json

import pytest

import ostrel
from ostrel.mirel2 import configuration as cfg
from ostrel.mirel2 import event as ev
from servers import SERVER_ID, mirrored, running_server
from event_helpers import make, fields

CLIENT_ID = 11

MODULE_METHODS = {"read", "write", "write_config", "reset_all", "reset_logic", "disable_dvs", "enable_dvs",
                  "reset_registers", "power_on", "set_average_clk_rate", "pulse_average_clk", "set_average_clk",
                  "set_bias_clk_rate", "pulse_bias_clk", "set_bias_clk", "set_in_out_interface_clk_rate",
                  "pulse_in_out_interface_clk", "set_in_out_interface_clk", "set_timestamper_time_unit",
                  "set_timestamper_enable", "dropped_packets", "short_words", "refused_words", "unread_packets",
                  "dropped_words", "unread_words", "get_store_reference"}


def pid_of(box):
    return json.loads(box.to_json())["value0"]["pid"]


def public(proxy):
    return {n for n in dir(proxy) if not n.startswith("_")}


@pytest.fixture
def server(build_dir):
    with running_server(build_dir, "mirel2-kit-test-server") as server:
        yield server


@pytest.fixture
def dev(server):
    with mirrored(server, CLIENT_ID, "dev") as dev:
        yield dev


def test_a_configuration_reaches_the_chip_whole_or_not_at_all(dev):
    model = dev.kit.get_model()
    assert type(model).__name__ == "__Remote__mirel2::Mirel2Model__"
    assert public(model) == {"read", "write", "apply_configuration", "get_source_node", "get_sink_node",
                             "get_store_reference"}
    invalid = cfg.MirelConfiguration()
    invalid.cnn_layers[2].destinations[1].pooling = 3
    with pytest.raises(RuntimeError) as error:
        model.apply_configuration(invalid)
    assert str(error.value) == ("Pooling must be in {1, 2, 4, 8}. Actual: 3\n"
                                "Layer[2] Destination[1] is configured incorrectly.\n"
                                "Layer[2] is configured incorrectly \n")
    marker = [make(ev.RouterEvent, layer=1, feature=2, y=3, x=4)]
    assert model.write(marker) is None
    assert fields(dev.kit.take_chip_input_events(1)) == fields(marker)

    default = cfg.MirelConfiguration()
    model.apply_configuration(default)
    received = dev.kit.take_chip_input_events(322)
    assert fields(received[1:]) == fields(ev.mirel_configuration_to_event(default))
    assert len(received) == 322


def test_node_proxies_wire_the_chips_output_to_a_counter_on_the_server(dev, server):
    model = dev.kit.get_model()
    source, again, sink = model.get_source_node(), model.get_source_node(), model.get_sink_node()
    assert source is not again
    assert type(source).__name__ == "__Remote__BasicSourceNode_mirel2_event_output_event__"
    assert type(sink).__name__ == "__Remote__BasicSinkNode_mirel2_event_input_event__"
    assert public(source) == {"write", "add_destination", "get_store_reference"}
    assert public(sink) == {"get_event_buf", "get_input_node", "get_store_reference"}
    ref = source.get_store_reference()
    assert (ref.store_id, ref.obj_id) == (SERVER_ID, 0)

    assert pid_of(sink.get_input_node()) == server[0].pid
    assert sink.get_event_buf() == []
    # Only a live output-event channel of the server's process is taken.
    assert source.add_destination(sink.get_input_node()) is False
    assert source.add_destination(dev.input_counter.get_input_channel()) is False
    assert source.add_destination(ostrel.EventCounterSink_mirel2_event_output_event().get_input_channel()) is False
    assert again.add_destination(dev.output_counter.get_input_channel()) is True

    dev.kit.play_spikes(500)
    counted = 0
    for _ in range(20000):  # each call is one round trip to the server
        counted += dev.output_counter.get_count()
        if counted >= 500:
            break
    assert counted == 500
    assert dev.output_counter.get_count() == 0
    # Written into the source node by a client, forwarded like the chip's own output.
    source.write([make(ev.Spike, layer=3), make(ev.ReadoutValue, value=9)])
    source.write([])
    assert dev.output_counter.get_count() == 2
    assert dev.input_counter.get_count() == 0


def test_the_chip_module_proxy_drives_the_fpga_modules_registers_and_actions(dev):
    io = dev.kit.get_io_module()
    assert type(io).__name__ == "__Remote__mirel2::TolvaneModule__"
    assert public(io) == MODULE_METHODS
    io.power_on()
    io.set_average_clk_rate(1000000)
    io.set_timestamper_time_unit(1)  # an int goes as the float 1.0
    io.write_config(65535, 0)
    for call, args in ((io.write_config, (65536, 0)), (io.write_config, (-1, 0)), (io.set_average_clk_rate, (1.5,)),
                       (io.set_bias_clk, ("yes",))):
        with pytest.raises(TypeError):
            call(*args)
    # Refused on the server before anything is queued: its text comes back.
    with pytest.raises(RuntimeError, match="clock rate must be above 0 Hz"):
        io.set_bias_clk_rate(0)
    with pytest.raises(RuntimeError, match="time unit must be positive"):
        io.set_timestamper_time_unit(-1.0)
    io.set_bias_clk(True)
    io.reset_all()
    io.reset_all()
    assert dev.kit.take_chip_actions(2) == [0, 0]
    assert dev.kit.take_module_register_writes(7) == [1, 31, 16, 0, 17, 24, 80, 762, 81, 61567, 65535, 0, 34, 1]
    assert io.read() == []  # what the chip sent went to the model's worker


def test_counter_proxies_count_events_since_their_last_call(dev):
    for counter, name in ((dev.output_counter, "output"), (dev.input_counter, "input")):
        assert type(counter).__name__ == "__Remote__EventCounterSink_mirel2_event_%s_event__" % name
        assert public(counter) == {"get_count", "get_input_channel", "get_dropped_events", "get_store_reference"}
        assert counter.get_dropped_events() == 0
        assert counter.get_count() == 0
        with pytest.raises(TypeError):
            counter.get_count(1)
