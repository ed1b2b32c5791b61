"""Records of the board's monitor modules and I2C peripheral drivers as local Python classes.

ostrel.tolvane.modules.events (cluster and ATIS events), ostrel.tolvane.adc.ads1119,
ostrel.tolvane.dac.dac7678 and ostrel.tolvane.monitor.ina226: properties, defaults, refusals,
JSON state, the nested channel pair of an ADS1119 sample and the classes of the output variants.
"""
import json
import math

import pytest

import ostrel
from ostrel.tolvane.adc import ads1119
from ostrel.tolvane.dac import dac7678
from ostrel.tolvane.modules import events
from ostrel.tolvane.monitor import ina226

# class: [(property, JSON key, default)] in member order
RECORDS = {
    events.ClusterEvent: [("cluster_id", "clusterId", 0), ("x", "x", 0), ("y", "y", 0), ("timestamp", "timestamp", 0)],
    events.AtisEvent: [("polarity", "polarity", 0), ("x", "x", 0), ("y", "y", 0)],
    ads1119.ChannelPair: [("p", "p", 0), ("n", "n", 1), ("single_ended", "singleEnded", False),
                          ("both_to_half_vdd", "bothToHalfVdd", False)],
    ads1119.Configuration: [("external_reference", "externalReference", False),
                            ("continuous_conversion", "continuousConversion", False), ("data_rate", "dataRate", 0),
                            ("gain4", "gain4", False), ("input_mux_sel", "inputMuxSel", 0)],
    ads1119.RegisterValue: [("address", "address", 0), ("value", "value", 0)],
    dac7678.RegisterValue: [("address", "address", 0), ("value", "value", 0)],
    ina226.Configuration: [("operating_mode", "operatingMode", 7), ("v_shunt_conversion_time", "vShuntConversionTime", 4),
                           ("v_bus_conversion_time", "vBusConversionTime", 4), ("averaging_mode", "averagingMode", 0)],
    ina226.RegisterValue: [("address", "address", 0), ("value", "value", 0)],
    ina226.ShuntVoltageValue: [("value", "value", 0.0)],
    ina226.BusVoltageValue: [("value", "value", 0.0)],
    ina226.PowerValue: [("value", "value", 0.0)],
    ina226.CurrentValue: [("value", "value", 0.0)],
}


def properties(cls):
    return [name for name, attr in vars(cls).items() if isinstance(attr, property)]


def state(record):
    return json.loads(record.to_json())["value0"]


def test_records_are_local_classes_and_drivers_only_proxies():
    for cls, members in RECORDS.items():
        record = cls()
        assert properties(cls) == [p for p, _, _ in members], cls
        assert list(state(record)) == [key for _, key, _ in members], cls
        for prop, _, default in members:
            value = getattr(record, prop)
            assert value == default and type(value) is type(default), (cls, prop)
        assert cls.__doc__.startswith("%s, a record of %s: " % (cls.__name__, cls.__module__)), cls
    sample = ads1119.Sample()
    assert properties(ads1119.Sample) == ["address", "value"]
    assert state(sample) == {"address": {"p": 0, "n": 1, "singleEnded": False, "bothToHalfVdd": False}, "value": 0}

    modules = [ostrel.tolvane.modules.events, ostrel.tolvane.adc.ads1119, ostrel.tolvane.dac.dac7678,
               ostrel.tolvane.monitor.ina226]
    names = {name for module in modules for name in vars(module)}
    for driver in ("Adc", "Dac", "Cluster", "AtisModule", "Ads1119", "Dac7678", "Ina226"):
        assert driver not in names
    assert not hasattr(ostrel.tolvane.modules, "cluster") and not hasattr(ostrel.tolvane.modules, "atismodule")


def test_the_output_variants_have_classes_named_after_their_registered_names():
    # The ADS1119 variant is registered under the compiler's text of its type; every "::"
    # opens a submodule and "<", ">" become "_".
    scope = ostrel.std.variant_tolvane.adc.ads1119
    scope = getattr(scope, "RegisterValue, tolvane").adc.ads1119
    for cls in (scope.Sample_, ina226.OutputEvent):
        value = cls()
        assert properties(cls) == []
        assert not hasattr(value, "to_json")
        with pytest.raises(AttributeError):
            value.note = 1


@pytest.mark.parametrize("cls, prop, value, text", [
    (ads1119.ChannelPair, "p", 2**31, "(int), integer bounds [-2147483648,2147483647]"),
    (ads1119.ChannelPair, "n", 1.5, "(int), integer bounds [-2147483648,2147483647]"),
    (ads1119.Configuration, "data_rate", 256, "(unsigned char), integer bounds [0,255]"),
    (ads1119.Configuration, "input_mux_sel", -1, "(unsigned char), integer bounds [0,255]"),
    (ads1119.Configuration, "gain4", "yes", "(bool), integer bounds [0,1]"),
    (ads1119.Configuration, "external_reference", [], "(bool), integer bounds [0,1]"),
    (ads1119.Sample, "value", 65536, "(short unsigned int), integer bounds [0,65535]"),
    (ina226.Configuration, "operating_mode", 256, "(unsigned char), integer bounds [0,255]"),
    (ina226.Configuration, "averaging_mode", "1", "(unsigned char), integer bounds [0,255]"),
    (ina226.RegisterValue, "value", 65536, "(short unsigned int), integer bounds [0,65535]"),
    (ina226.ShuntVoltageValue, "value", "1.0", "(double)"),
    (events.ClusterEvent, "cluster_id", 256, "(unsigned char), integer bounds [0,255]"),
    (events.ClusterEvent, "x", 65536, "(short unsigned int), integer bounds [0,65535]"),
    (events.ClusterEvent, "timestamp", 2**32, "(unsigned int), integer bounds [0,4294967295]"),
    (events.ClusterEvent, "timestamp", 1.0, "(unsigned int), integer bounds [0,4294967295]"),
    (dac7678.RegisterValue, "value", -1, "(short unsigned int), integer bounds [0,65535]"),
])
def test_a_value_outside_its_member_is_refused_with_the_type_and_bounds(cls, prop, value, text):
    record = cls()
    before = getattr(record, prop)
    with pytest.raises(TypeError) as error:
        setattr(record, prop, value)
    assert str(error.value) == f"{type(value)} could not be casted to expected type {text}"
    assert getattr(record, prop) == before


def test_values_the_members_take():
    config = ads1119.Configuration()
    for value, stored in ((2, True), (0.0, False), (None, False), (True, True)):
        config.gain4 = value
        assert config.gain4 is stored
    config.data_rate = 255  # only the low two bits reach the chip
    assert config.data_rate == 255
    event = events.ClusterEvent()
    event.x, event.timestamp = 65535, 4294967295
    assert (event.x, event.timestamp) == (65535, 4294967295)
    shunt = ina226.ShuntVoltageValue()
    shunt.value = 3
    assert shunt.value == 3.0 and type(shunt.value) is float
    # A misspelt property is an attribute of its own and no member.
    monitor = ina226.Configuration()
    monitor.averaging = 3
    assert monitor.averaging_mode == 0 and "averaging" not in state(monitor)


def test_a_sample_hands_out_its_channel_pair_in_place_and_takes_a_dict_all_or_nothing(capsys):
    sample = ads1119.Sample()
    pair = sample.address
    pair.p = 3
    assert sample.address.p == 3 and state(sample)["address"]["p"] == 3
    del sample
    assert pair.p == 3, "the pair keeps its sample alive"

    sample = ads1119.Sample()
    sample.address = {"p": 2, "singleEnded": True}
    assert (sample.address.p, sample.address.n, sample.address.single_ended) == (2, 1, True)
    sample.address = {"single_ended": False}  # not a reflected name: nothing changes
    assert sample.address.single_ended is True

    with pytest.raises(TypeError):
        sample.address = {"p": 1, "n": 1.5}
    assert capsys.readouterr().out == ("Failed reading dictionary member ' n ' Value could not be casted to the "
                                       "expected type ( int )  nor to a sub-dictionary.\n")
    assert (sample.address.p, sample.address.n) == (2, 1), "p is back as it was"
    with pytest.raises(TypeError) as error:
        sample.address = 5
    assert str(error.value).endswith("(tolvane::adc::ads1119::ChannelPair)")

    other = ads1119.ChannelPair()
    other.both_to_half_vdd = True
    sample.address = other
    other.p = 3
    assert sample.address.both_to_half_vdd is True and sample.address.p == 0, "assigned by value"


def test_json_round_trips_and_refuses_what_a_member_cannot_hold():
    filled = {
        events.ClusterEvent: {"clusterId": 31, "x": 1023, "y": 7, "timestamp": 4294967295},
        ads1119.Configuration: {"externalReference": True, "continuousConversion": False, "dataRate": 3,
                                "gain4": True, "inputMuxSel": 7},
        ads1119.Sample: {"address": {"p": 3, "n": -2, "singleEnded": True, "bothToHalfVdd": False}, "value": 65535},
        ina226.Configuration: {"operatingMode": 1, "vShuntConversionTime": 2, "vBusConversionTime": 3,
                               "averagingMode": 4},
        ina226.PowerValue: {"value": 0.1},
    }
    for cls, values in filled.items():
        record = cls()
        record.from_json(json.dumps({"any key": dict(reversed(list(values.items())), extra=1)}))
        assert state(record) == values, cls
        again = cls()
        again.from_json(record.to_json())
        assert again.to_json() == record.to_json()

    config = ina226.Configuration()
    with pytest.raises(RuntimeError, match="operatingMode"):
        config.from_json(json.dumps({"value0": {"operatingMode": 300, "vShuntConversionTime": 0,
                                                "vBusConversionTime": 0, "averagingMode": 0}}))
    with pytest.raises(RuntimeError, match=r"provided NVP \(averagingMode\) not found"):
        config.from_json(json.dumps({"value0": {"operatingMode": 1, "vShuntConversionTime": 0,
                                                "vBusConversionTime": 0}}))
    assert state(config) == {"operatingMode": 7, "vShuntConversionTime": 4, "vBusConversionTime": 4,
                             "averagingMode": 0}, "a failed load changes nothing"

    for special in (math.nan, math.inf, -math.inf):
        value = ina226.CurrentValue()
        value.value = special
        back = ina226.CurrentValue()
        back.from_json(value.to_json())
        assert math.isnan(back.value) if math.isnan(special) else back.value == special


def test_cluster_events_compare_member_by_member_and_are_unhashable():
    a, b = events.ClusterEvent(), events.ClusterEvent()
    assert a == b and not a != b
    b.timestamp = 1
    assert a != b and not a == b
    with pytest.raises(TypeError):
        {a}
    assert "__eq__" not in vars(events.AtisEvent)
