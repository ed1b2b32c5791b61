"""examples/ocel128.py runs on the emulated board and shows each step done."""
from test_emulation import example_lines


def test_the_ocel128_example_runs_every_step(build_dir):
    lines = example_lines(build_dir, "ocel128", timeout=600)
    assert "opened as devices.ocel: __Remote__ocel128Testboard::Ocel128Testboard__" in lines
    assert any(line.startswith("setup took ") and line.endswith("resets released: [True, True]") for line in lines)
    report = lines.index("an invalid configuration is refused with its validation report:")
    assert lines[report + 1:report + 3] == [
        "  destination layer must be in {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13}. Actual: 9",
        "  DVS Layer is configured incorrectly."]
    assert "a valid configuration becomes 20 register writes" in lines
    assert "read back 20 registers; each holds what the configuration wrote: True" in lines
    assert "the sensor sent 20000 DVS events; the server's counter counted 20000" in lines
    assert lines[-1] == "closed; unopened again: ['OCEL128-DEMO']"
