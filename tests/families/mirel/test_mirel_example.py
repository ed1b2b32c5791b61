"""examples/mirel.py runs on the emulated boards and shows every part."""
from test_emulation import example_lines


def test_the_mirel_example_runs_on_the_emulated_boards(build_dir):
    lines = example_lines(build_dir, "mirel", timeout=600)
    # The whole report, each reason under the layer it concerns: two layers feeding one overlap.
    report = lines.index("an invalid configuration is refused with its validation report:")
    assert lines[report + 1:report + 7] == [
        "  Layer[2]", "  \tOverlap between:", "  \t\tLayer[0] destination[0] bottom: 0 top: 0 with",
        "  \t\tLayer[1] destination[0] bottom: 0 top: 0", "  Layer[2]",
        "  \tInput space feature count does not match target input feature count. 2 versus 1"]
    assert "DVS events sent by the chip: 1000, received here: 1000, as sent: True" in lines
    assert "ADC sample: [100, 200, 300, 400, 500, 600, 700, 800]" in lines
    assert "self test: ['BistValue layer 1 address 42']" in lines
    assert lines[-1] == "done"
