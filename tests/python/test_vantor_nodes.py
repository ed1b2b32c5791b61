"""The graph nodes on the visualiser's event type as local classes."""
import pytest

import ostrel

NODES = [
    (ostrel.ZMQStreamingNode_vantor.Event, "get_input"),
    (ostrel.ZMQReceivingNode_vantor.Event, None),
    (ostrel.EventCounterSink_vantor_event, "get_input_channel"),
    (ostrel.SplittingNode_vantor.Event, "get_input_channel"),
]


@pytest.mark.parametrize("cls,input_method", NODES)
def test_nodes_are_node_interfaces_with_inputs_valid_here(cls, input_method):
    node = cls()
    assert isinstance(node, ostrel.iris.NodeInterface)
    if input_method:
        assert getattr(node, input_method)().is_valid()


def test_wiring_takes_only_live_channels_and_known_routes():
    splitter = ostrel.SplittingNode_vantor.Event()
    receiver = ostrel.ZMQReceivingNode_vantor.Event()
    counter = ostrel.EventCounterSink_vantor_event()
    assert counter.get_count() == 0
    channel = counter.get_input_channel()
    assert splitter.add_destination("no_such_route", channel) is False
    assert receiver.add_destination(channel) is True
    assert receiver.remove_destination(channel) is True
    assert receiver.remove_destination(channel) is False
    gone = ostrel.EventCounterSink_vantor_event().get_input_channel()  # its node is collected at once
    assert receiver.add_destination(gone) is False
    with pytest.raises(TypeError):
        ostrel.ZMQStreamingNode_vantor.Event().set_streamer_header(-1)
