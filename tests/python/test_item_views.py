"""Items of vectors, maps and optionals of records are edited in place: each is a view
that keeps its owner alive and finds its item again on every access."""
import gc
import json

import pytest

from ostrel_fixtures import fixture

deep = fixture.deep
Config, Chip, Core, Neuron, Synapse, Bias = deep.Config, deep.Chip, deep.Core, deep.Neuron, deep.Synapse, deep.Bias


def state(obj):
    return json.loads(obj.to_json())["value0"]


def make_config(chips=1):
    """chips x 2 cores x 6 neurons x 4 synapses, built bottom up from copies."""
    neuron = Neuron()
    neuron.synapses = [Synapse() for _ in range(4)]
    core = Core()
    core.neurons = [neuron] * 6
    core.biases = {"vdd": Bias(), "vth": Bias()}
    core.range = fixture.Pixel(1, 2)
    chip = Chip()
    chip.cores = [core, core]
    config = Config()
    config.chips = [chip] * chips
    config.spare = chip
    return config


def stp_values(config):
    return [syn["stp"] for chip in state(config)["chips"] for core in chip["cores"]
            for neuron in core["neurons"] for syn in neuron["synapses"]]


def test_nested_in_place_edit_changes_the_owner_through_four_levels():
    config = make_config(chips=2)
    config.chips[0].cores[1].neurons[5].synapses[3].stp = 1
    chips = state(config)["chips"]
    assert chips[0]["cores"][1]["neurons"][5]["synapses"][3]["stp"] == 1
    assert stp_values(config).count(1) == 1
    # A record member of an item, and a record inside a fixed place of it, are views too.
    config.chips[1].origin.y = 7
    assert state(config)["chips"][1]["origin"] == {"x": 0, "y": 7}


def test_a_view_follows_its_path_across_reallocation_and_keeps_its_owner_alive():
    config = make_config()
    synapse = config.chips[0].cores[1].neurons[5].synapses[3]
    neuron = config.chips[0].cores[1].neurons[5]
    # Every level grows: each vector moves its items to new storage.
    config.chips = config.chips + [Chip() for _ in range(50)]
    config.chips[0].cores = config.chips[0].cores + [Core() for _ in range(50)]
    neuron.synapses = neuron.synapses + [Synapse() for _ in range(50)]
    synapse.stp = 2
    assert state(config)["chips"][0]["cores"][1]["neurons"][5]["synapses"][3]["stp"] == 2
    del config
    gc.collect()
    synapse.weight = 3
    assert (neuron.synapses[3].stp, neuron.synapses[3].weight, len(neuron.synapses)) == (2, 3, 54)


def test_map_values_and_present_optionals_are_views():
    config = make_config()
    core = config.chips[0].cores[0]
    vdd = core.biases["vdd"]
    vdd.coarse = 5
    core.range.x = 8
    assert state(config)["chips"][0]["cores"][0]["range"]["data"] == {"x": 8, "y": 2}
    assert config.chips[0].cores[0].biases["vdd"].coarse == 5 and core.biases["vth"].coarse == 0
    # Growing the map moves nothing a view holds on to.
    core.biases = {**{f"b{i}": Bias() for i in range(40)}, "vdd": Bias()}
    vdd.fine = 6
    assert (core.biases["vdd"].coarse, core.biases["vdd"].fine) == (0, 6)
    core.range = None
    assert core.range is None


def test_numbers_stay_plain_values():
    config = make_config()
    core = config.chips[0].cores[0]
    core.counters = {"spikes": 4}
    counters = core.counters
    counters["spikes"] = 99
    assert type(counters) is dict and core.counters == {"spikes": 4}


def shrink_cores(config):
    config.chips[0].cores = [Core()]


def drop_chips(config):
    config.chips = []


def drop_key(config):
    config.chips[0].cores[0].biases = {"vth": Bias()}


def empty_range(config):
    config.chips[0].cores[0].range = None


def refill_from_json(config):
    smaller = Config()
    smaller.chips = [Chip()]
    config.from_json(smaller.to_json())


def fill_spare_from_dict(config):
    config.spare = {"cores": [Core()]}


# Where each class of item is taken as an argument: the view is converted there.
PASS_AS_ARGUMENT = {
    Core: lambda view: setattr(Chip(), "cores", [view]),
    Neuron: lambda view: setattr(Core(), "neurons", [view]),
    Synapse: lambda view: setattr(Neuron(), "synapses", [view]),
    Bias: lambda view: setattr(Core(), "biases", {"b": view}),
    fixture.Pixel: lambda view: fixture.Pixel(1, 2) == view,
}


@pytest.mark.parametrize("reach,remove,error,text", [
    (lambda c: c.chips[0].cores[1], shrink_cores, IndexError, "Config.chips[0].cores[1] no longer exists"),
    (lambda c: c.chips[0].cores[1].neurons[5].synapses[3], drop_chips, IndexError,
     "Config.chips[0] no longer exists"),
    (lambda c: c.chips[0].cores[0].neurons[2].synapses[0], refill_from_json, IndexError,
     "Config.chips[0].cores[0] no longer exists"),
    # A path starts at the record that owns the container: config.spare here.
    (lambda c: c.spare.cores[1].neurons[0], fill_spare_from_dict, IndexError, "Chip.cores[1] no longer exists"),
    (lambda c: c.chips[0].cores[0].biases["vdd"], drop_key, KeyError,
     "Config.chips[0].cores[0].biases['vdd'] no longer exists"),
    (lambda c: c.chips[0].cores[0].range, empty_range, ValueError,
     "Config.chips[0].cores[0].range no longer holds a value"),
])
def test_a_view_of_an_item_that_is_gone_raises_naming_its_path(reach, remove, error, text):
    config = make_config()
    view = reach(config)
    before_view_state = view.to_json()
    remove(config)
    after = config.to_json()
    attribute = next(name for name in dir(type(view)) if isinstance(getattr(type(view), name), property))
    uses = [
        lambda: getattr(view, attribute),
        lambda: setattr(view, attribute, getattr(type(view)(), attribute)),
        view.to_json,
        lambda: view.from_json(before_view_state),
        lambda: PASS_AS_ARGUMENT[type(view)](view),
    ]
    for use in uses:
        with pytest.raises(error) as raised:
            use()
        assert text in str(raised.value)
    # The failed uses changed nothing.
    assert config.to_json() == after


def test_a_view_passed_where_its_record_is_taken_is_found_again():
    config = make_config()
    second = config.chips[0].cores[1]
    second.id = 2
    config.chips[0].cores = [Core()] + config.chips[0].cores  # the view now names the old first core
    config.spare.cores = [second]
    assert [core["id"] for core in state(config)["spare"]["cores"]] == [0]
    config.chips[0].cores = [Core()]
    with pytest.raises(IndexError, match=r"cores\[1\] no longer exists"):
        config.spare.cores = [second]


def test_replacing_the_container_under_live_views_reads_only_live_storage():
    # Run under AddressSanitizer once: any read of a freed item would abort here.
    config = make_config()
    views = [config.chips[0].cores[i].neurons[j].synapses[k] for i in range(2) for j in range(6) for k in range(4)]
    biases = [config.chips[0].cores[i].biases["vdd"] for i in range(2)]
    ranges = [config.chips[0].cores[i].range for i in range(2)]
    for replace in (lambda: setattr(config.chips[0].cores[0], "neurons", [Neuron()] * 6),
                    lambda: setattr(config.chips[0], "cores", [Core(), Core()]),
                    lambda: config.from_json(make_config().to_json()),
                    lambda: setattr(config, "chips", [])):
        replace()
        for view in views + biases + ranges:
            try:
                view.stp if isinstance(view, Synapse) else view.x if isinstance(view, fixture.Pixel) else view.fine
            except (IndexError, KeyError, ValueError):
                pass
    assert config.chips == []
