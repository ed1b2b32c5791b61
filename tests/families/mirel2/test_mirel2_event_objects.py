"""mirel2's event records as Python objects: untracked by the cyclic collector until given
attributes, and batches of several kinds that arrive as lists of their classes."""
import gc

import pytest

from ostrel.mirel2 import event as mirel2
from mirel2_configurations import populated
from test_event_objects import GIVERS, check_attribute_cycles_are_collected, check_untracked


def fresh_records():
    return [mirel2.Spike(), mirel2.DvsEvent()]


def test_records_without_attributes_are_not_tracked():
    check_untracked(fresh_records())


@pytest.mark.parametrize("give", GIVERS)
def test_a_dynamic_attribute_works_and_a_cycle_through_it_is_collected(give):
    check_attribute_cycles_are_collected(fresh_records(), give)


def test_a_batch_of_several_kinds_becomes_their_classes():
    events = mirel2.mirel_configuration_to_event(populated())
    kinds = {type(e) for e in events}
    assert len(kinds) > 1
    assert all(not gc.is_tracked(e) for e in events)
    again = mirel2.mirel_configuration_to_event(populated())
    assert [type(e) for e in again] == [type(e) for e in events]
    assert all(a == b for a, b in zip(events, again))
