"""The DVS filter: a small set of pixels held in place in its DVS interface."""
import json

import pytest

import ostrel
from ostrel import corvex2 as c2

Pixel = ostrel.Vec2_unsigned_int


def pixels(filt):
    return [(p.x, p.y) for p in filt]


@pytest.fixture
def filt():
    return c2.Corvex2DvsInterface().filter


def test_a_set_of_pixels_in_row_order(filt):
    assert type(filt) is ostrel.Corvex2DvsFilter
    assert (len(filt), str(filt)) == (0, "{}")
    filt.add(Pixel(3, 1))
    filt.add(Pixel(5, 0))
    filt.add(Pixel(5, 0))
    assert (len(filt), pixels(filt), str(filt)) == (2, [(5, 0), (3, 1)], "{(5,0), (3,1)}")
    assert Pixel(3, 1) in filt and Pixel(1, 3) not in filt
    popped = filt.pop()
    assert (popped.x, popped.y, len(filt)) == (5, 0, 1)
    filt.discard(Pixel(7, 2))
    filt.remove(Pixel(3, 1))
    assert len(filt) == 0
    # Out-of-range pixels with one key are one element; nothing is checked before validation.
    filt.add(Pixel(0, 1))
    assert Pixel(512, 0) in filt
    filt.add(Pixel(512, 0))
    assert pixels(filt) == [(0, 1)]
    for x in range(70):
        filt.add(Pixel(x, 600))
    assert len(filt) == 71
    filt.clear()
    assert len(filt) == 0


def test_errors_leave_the_set_unchanged(filt):
    with pytest.raises(KeyError) as error:
        filt.pop()
    assert error.value.args == ("pop from an empty set",)
    filt.add(Pixel(1, 1))
    with pytest.raises(KeyError) as error:
        filt.remove(Pixel(7, 2))
    assert error.value.args == ("(7,2)",)
    for bad in ((7, 2), {"x": 7, "y": 2}, 7, ostrel.Vec2_int(1, 1)):
        with pytest.raises(TypeError):
            filt.add(bad)
    assert pixels(filt) == [(1, 1)]


def test_iteration_yields_copies_of_a_snapshot(filt):
    for x in range(4):
        filt.add(Pixel(x, 0))
    seen = []
    for pixel in filt:
        seen.append((pixel.x, pixel.y))
        filt.clear()
        pixel.x = 99
    assert seen == [(0, 0), (1, 0), (2, 0), (3, 0)] and len(filt) == 0
    iterator = iter(filt)
    filt.add(Pixel(1, 1))
    assert list(iterator) == []


def test_edits_reach_the_owner_even_through_a_list_of_chips():
    config = c2.Corvex2Configuration()
    filt = config.chips[0].dvs_if.filter
    filt.add(Pixel(3, 1))
    config.chips[0].dvs_if.filter.add(Pixel(5, 0))
    assert json.loads(config.to_json())["value0"]["chips"][0]["dvsIf"]["filter"] == [{"x": 5, "y": 0},
                                                                                      {"x": 3, "y": 1}]
    dvs = c2.Corvex2DvsInterface()
    dvs.filter = config.chips[0].dvs_if.filter
    dvs.filter.discard(Pixel(5, 0))
    assert (pixels(dvs.filter), len(filt)) == ([(3, 1)], 2)
    with pytest.raises(TypeError):
        dvs.filter = {"x": 1}
    with pytest.raises(TypeError):
        dvs.filter = [Pixel(1, 1)]
    config.chips = []
    with pytest.raises(IndexError, match="no longer exists"):
        len(filt)


def test_the_filter_in_json_and_validation():
    dvs = c2.Corvex2DvsInterface()
    dvs.from_json(json.dumps({"value0": {**json.loads(dvs.to_json())["value0"],
                                         "filter": [{"x": 3, "y": 1}, {"x": 5, "y": 0}, {"x": 3, "y": 1}]}}))
    assert pixels(dvs.filter) == [(5, 0), (3, 1)]
