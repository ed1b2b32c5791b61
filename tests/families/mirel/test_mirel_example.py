"""examples/mirel.py runs on the emulated boards and shows every part."""
from test_emulation import example_lines


def test_the_mirel_example_runs_on_the_emulated_boards(build_dir):
    lines = example_lines(build_dir, "mirel", timeout=600)
    assert any(line.startswith("an invalid configuration is refused with its report: ") for line in lines)
    assert "DVS events sent by the chip: 1000, received here: 1000, as sent: True" in lines
    assert "ADC sample: [100, 200, 300, 400, 500, 600, 700, 800]" in lines
    assert "self test: ['BistValue layer 1 address 42']" in lines
    assert lines[-1] == "done"
