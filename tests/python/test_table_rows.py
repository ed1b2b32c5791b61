"""Tables that differ from their records, as the chip families' tables do: a field named
twice, members reflected under other names, sparse enumeration values, a method named
twice, containers and chars as members, and a store element that is one enumeration value."""
import json
import time

import pytest

import ostrel
import ostrel_fixtures
from ostrel_fixtures import fixture
from servers import mirrored, running_server

rows = fixture.rows
CLIENT_ID = 9


def public(cls):
    return {name for name in vars(cls) if not name.startswith("_")}


def test_a_repeated_row_is_one_property_and_stands_twice_in_the_json_text():
    layer = rows.DvsLayer()
    assert public(rows.DvsLayer) == {"merge", "on_channel", "off_channel", "mirror_diagonal", "to_json", "from_json"}
    assert layer.off_channel is True
    layer.off_channel = False
    text = layer.to_json()
    assert text.count('"offChannel"') == 2
    back = rows.DvsLayer()
    back.from_json(text)
    assert back.off_channel is False
    # A text with the key once loads: both reads find it.
    back.from_json(json.dumps({"value0": {"merge": True, "onChannel": True, "offChannel": True,
                                          "mirrorDiagonal": False}}))
    assert (back.merge, back.off_channel) == (True, True)


def test_named_members_take_their_python_names_from_the_table():
    assert public(rows.ShiftStageA) >= {"feature_shift", "count", "biases"}
    assert public(rows.ShiftStageB) >= {"feature_shift", "neuron_count", "bias_values"}
    stage = rows.ShiftStageB()
    stage.feature_shift = -2
    stage.neuron_count = 9
    stage.bias_values = [3, 4]
    state = json.loads(stage.to_json())["value0"]
    assert (state["featureShift"], state["neuronCount"]) == (-2, 9)
    assert "biasValues" in state and stage.bias_values == [3, 4]


def test_a_method_named_twice_is_bound_once():
    doc = rows.Board.read_write.__doc__
    assert doc.count("read_write(") == 1, doc
    board = rows.Board()
    board.read_write()
    assert board.get_passes() == 1


def test_sparse_enumeration_values_are_named_and_checked():
    Dendrite = rows.Dendrite
    assert {name: int(value) for name, value in Dendrite.__members__.items()} == {
        "none": 0, "shunt": 128, "nmda": 256, "gaba": 512, "ampa": 1024}
    synapse = rows.Synapse()
    synapse.dendrite = Dendrite.ampa
    assert json.loads(synapse.to_json())["value0"]["dendrite"] == 1024
    with pytest.raises(RuntimeError, match="value 384 names no enumerator of fixture::rows::Dendrite"):
        synapse.from_json('{"value0": {"dendrite": 384, "stp": false, "tag": 0}}')
    assert synapse.dendrite == Dendrite.ampa


def test_maps_sets_and_chars_as_members():
    tables = rows.Tables()
    tables.biases = {"leak": 3}
    tables.names = {7: "seven"}
    tables.taps = {-1, 2}
    tables.tag = "z"
    tables.dendrites = {1: rows.Dendrite.gaba}
    back = rows.Tables()
    back.from_json(tables.to_json())
    assert (back.biases, back.names, back.taps, back.tag, back.dendrites) == (
        {"leak": 3}, {7: "seven"}, {-1, 2}, "z", {1: rows.Dendrite.gaba})
    with pytest.raises(TypeError):
        tables.biases = {"leak": 70000}


@pytest.fixture
def srv(build_dir):
    with running_server(build_dir, timeout=5) as server, mirrored(server, CLIENT_ID, "srv") as mirror:
        yield mirror


def wait_for(module, name, timeout=30.0):
    """The attribute once the mirror has it (content updates arrive on the node's own thread)."""
    deadline = time.monotonic() + timeout
    while not hasattr(module, name) and time.monotonic() < deadline:
        time.sleep(0.01)
    return getattr(module, name)


def test_an_enumeration_element_is_read_and_written_whole_through_its_proxy(srv):
    Mode = ostrel_fixtures.fixtures.Mode
    srv.registry.add_mode("mode", Mode.run)
    mode = wait_for(srv, "mode")
    assert type(mode).__kestrum_proxy_object__ is True
    assert mode.value == Mode.run
    mode.value = Mode.idle
    # A write is not answered; the next read is queued behind it.
    assert mode.value == Mode.idle
    with pytest.raises(TypeError):
        mode.value = 1
    with pytest.raises(ValueError, match="^value 2 names no enumerator of fixtures::Mode$"):
        mode.value = Mode(2)
    assert mode.value == Mode.idle
    assert srv.registry.remove("mode") is True
