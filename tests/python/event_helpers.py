"""What the families' event and node tests share: records made from keyword members, events
compared by class and reflected members, a node wired or built between a source and a sink,
a record's JSON text with one value replaced, a load of such a text refused by its key, and a
node made where a deleted one was."""
import json

import pytest

import ostrel


def make(cls, **members):
    value = cls()
    for name, member in members.items():
        setattr(value, name, member)
    return value


def replaced(document, path, value):
    """The JSON text of a record's `document` with the value at `path` replaced."""
    document = json.loads(json.dumps(document))
    at = document
    for key in path[:-1]:
        at = at[key]
    at[path[-1]] = value
    return json.dumps({"value0": document})


def check_load_names_key(make, path, value, text):
    """A record made by `make`, loaded from its own JSON with the value at `path` replaced,
    refuses it with an error starting with `text` and stays as it was."""
    record = make()
    before = record.to_json()
    with pytest.raises(RuntimeError) as error:
        record.from_json(replaced(json.loads(before)["value0"], path, value))
    assert str(error.value).startswith(text)
    assert record.to_json() == before


def fields(events):
    return [(type(e).__name__, json.loads(e.to_json())["value0"]) for e in events]


def wired(source, node, buffer):
    """Puts node between source and buffer, and gives back (source, buffer)."""
    assert source.add_destination(node.get_input_channel()) is True
    assert node.add_destination(buffer.get_input_channel()) is True
    return source, buffer


def through(name, source, sink, events):
    """Builds the named node in an event filter graph between source and sink, and gives it
    one pass over events."""
    from ostrel_fixtures import fixture

    g = ostrel.graph.EventFilterGraph()
    node_id = g.add_filter_node(name)
    assert node_id is not None, name
    assert g.add_destination(node_id, sink.get_input_channel()) is True, name
    assert source.add_destination(g.get_node_input(node_id)) is True, name
    node = g.get_node(node_id)
    source.write(events)
    fixture.apply_node(node)
    return g, node


def camera_event(x, y, polarity=True):
    return make(ostrel.camera.event.DvsEvent, x=x, y=y, polarity=polarity)


def handle_pointer(box):
    """Where a live channel handle of this process points: its own field tells nothing of it."""
    from ostrel_fixtures import fixture
    return fixture.handle_pointer(box)


# An address that no object has, where the registry of live handles is warmed up: its blocks freed once, so
# that boxing after a node was deleted takes them again rather than splitting the deleted node's block.
NO_OBJECT = 8


def made_at(pointer, make, pointer_of):
    """A node made by make() whose input is at `pointer` (pointer_of(node) tells where a node's input is),
    where a deleted node's was, as the allocator gives a node made after a deleted one of its type: tried a
    few times, the misses kept meanwhile."""
    missed = []
    for _ in range(16):
        node = make()
        if pointer_of(node) == pointer:
            return node
        missed.append(node)
    # Another allocation of the process took the address meanwhile: nothing here can be made there.
    pytest.skip("no node was made at the deleted one's address: the allocator gave it to something else")
