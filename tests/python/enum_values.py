"""Checks shared by the tests of every family's enumerations: an enumeration called with a
number makes a value of that number, one that may name no enumerator; a record refuses such a
value and keeps what it held, so what it holds always saves and loads."""
import re

import pytest


def refusal(name, number):
    """The error text, as a pattern: the enumeration's registered name and the value."""
    return "^%s$" % re.escape("value %d names no enumerator of %s" % (number, name))


def check_refused(record, member, enum, name, number, named):
    """record.member refuses enum(number), which names no enumerator, and takes `named`."""
    unnamed = enum(number)
    assert unnamed.value == number, "the enumeration still makes it"
    before = record.to_json()
    with pytest.raises(ValueError, match=refusal(name, number)):
        setattr(record, member, unnamed)
    assert record.to_json() == before
    setattr(record, member, named)
    assert getattr(record, member) == named
    again = type(record)()
    again.from_json(record.to_json())
    assert getattr(again, member) == named


def check_dict_refused(owner, member, items, name, number):
    """owner.member = items (a dict with one such value) raises and changes nothing of owner."""
    before = owner.to_json()
    with pytest.raises(ValueError, match=refusal(name, number)):
        setattr(owner, member, items)
    assert owner.to_json() == before, "all or nothing"
