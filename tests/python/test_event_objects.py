"""Event objects in Python: what they cost the cyclic collector, their dynamic
attributes, and batches that arrive as lists."""
import gc
import struct
import weakref

import pytest
import zmq

import ostrel


class Marker:
    pass


def fresh_objects():
    return [ostrel.vantor.Event(1, 2, 3, 4, 5, 6), ostrel.vantor.Event()]


# The ways of giving an object a dynamic attribute; a family's records are checked with them too.
GIVERS = [
    lambda item, value: setattr(item, "note", value),
    lambda item, value: item.__dict__.__setitem__("note", value),
    lambda item, value: vars(item).update(note=value),
    lambda item, value: setattr(item, "__dict__", {"note": value}),
]


def check_untracked(items):
    for item in items:
        assert not gc.is_tracked(item), type(item)


def check_attribute_cycles_are_collected(items, give):
    while items:
        item = items.pop()
        marker = Marker()
        give(item, marker)
        assert gc.is_tracked(item)
        assert item.note is marker
        marker.back = item  # a cycle only the collector can free
        gone = weakref.ref(marker)
        del item, marker
        gc.collect()
        assert gone() is None


def test_objects_without_attributes_are_not_tracked_and_properties_do_not_change_that():
    check_untracked(fresh_objects())
    item = ostrel.vantor.Event()
    item.x = 7
    assert item.x == 7 and not gc.is_tracked(item)
    with pytest.raises(TypeError):
        item.x = "seven"
    assert not gc.is_tracked(item)


@pytest.mark.parametrize("give", GIVERS)
def test_a_dynamic_attribute_works_and_a_cycle_through_it_is_collected(give):
    check_attribute_cycles_are_collected(fresh_objects(), give)


def test_instances_of_python_subclasses_are_tracked_as_usual():
    class Sub(ostrel.vantor.Event):
        __slots__ = ("held",)

    item = Sub()
    assert gc.is_tracked(item)
    marker = Marker()
    item.held = marker
    marker.back = item
    gone = weakref.ref(marker)
    del item, marker
    gc.collect()
    assert gone() is None


def test_every_node_shows_what_it_dropped():
    for node in (ostrel.BufferSinkNode_vantor_event(), ostrel.EventCounterSink_vantor_event(),
                 ostrel.ZMQStreamingNode_vantor.Event(), ostrel.ZMQReceivingNode_vantor.Event()):
        assert node.get_dropped_events() == 0


def test_a_streamed_batch_becomes_a_list_of_untracked_events_in_order():
    context = zmq.Context()
    publisher = context.socket(zmq.PUB)
    publisher.setsockopt(zmq.LINGER, 0)
    port = publisher.bind_to_random_port("tcp://127.0.0.1")
    receiver = ostrel.ZMQReceivingNode_vantor.Event()
    buffer = ostrel.BufferSinkNode_vantor_event()
    assert receiver.add_destination(buffer.get_input_channel())
    receiver.set_receiver_endpoint("tcp://127.0.0.1:%d" % port)
    header = struct.pack("<Q", 0)
    try:
        for _ in range(1000):  # until the subscription stands
            publisher.send_multipart([header, struct.pack("<QQQQII", 9, 9, 9, 9, 9, 9)])
            if buffer.get_events_blocking(20):
                break
        else:
            pytest.fail("the subscription never stood")
        records = [(0, i % 480, i % 640, 0, i, i & 1) for i in range(5000)]
        publisher.send_multipart([header, b"".join(struct.pack("<QQQQII", *r) for r in records)])
        events = buffer.get_n_events(len(records), 10000)
        assert [(e.source, e.y, e.x, e.layer, e.timestamp, e.feature) for e in events] == records
        assert all(type(e) is ostrel.vantor.Event and not gc.is_tracked(e) for e in events)
        assert len({id(e) for e in events}) == len(events)
        assert buffer.get_dropped_events() == 0
    finally:
        receiver.remove_destination(buffer.get_input_channel())
        publisher.close()
        context.term()
