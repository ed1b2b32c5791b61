"""An enumeration value that names no enumerator is refused wherever Python hands it to a record:
a property, a dict, a container member, a constructor (a proxy's write: test_remote.py and
test_table_rows.py; each family's records: its own tests, through enum_values)."""
import pytest

from enum_values import check_dict_refused, check_refused, refusal
from ostrel_fixtures import fixture

rows = fixture.rows


# Values of single bits: one between two of them names none, and so does one past the last.
@pytest.mark.parametrize("number", [3, 384, 2048])
def test_a_property_refuses_a_value_that_names_no_enumerator(number):
    check_refused(rows.Synapse(), "dendrite", rows.Dendrite, "fixture::rows::Dendrite", number, rows.Dendrite.shunt)


def test_a_dict_or_a_container_with_such_a_value_changes_nothing():
    chip = fixture.nested.Chip()
    chip.layer.label = "kept"
    check_dict_refused(chip, "layer", {"label": "changed", "mode": fixture.Mode(2)}, "fixture::Mode", 2)
    assert chip.layer.label == "kept"
    tables = rows.Tables()
    tables.dendrites = {1: rows.Dendrite.shunt}
    check_dict_refused(tables, "dendrites", {1: rows.Dendrite.ampa, 2: rows.Dendrite(3)}, "fixture::rows::Dendrite", 3)
    assert tables.dendrites == {1: rows.Dendrite.shunt}


def test_a_constructor_refuses_such_a_value():
    with pytest.raises(ValueError, match=refusal("fixture::rows::Dendrite", 3)):
        rows.Synapse(rows.Dendrite(3), True)
    synapse = rows.Synapse(rows.Dendrite.nmda, True)
    assert (synapse.dendrite, synapse.stp, synapse.tag) == (rows.Dendrite.nmda, True, 0)
