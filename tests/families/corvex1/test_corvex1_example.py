"""examples/corvex1.py runs on the emulated board and shows what the board received."""
from test_emulation import example_lines


def test_the_corvex1_example_runs_on_the_emulated_board(build_dir):
    lines = example_lines(build_dir, "corvex1", timeout=300)
    assert "found: Corvex1DevKit CORVEX1-DEMO" in lines
    assert "CAM entry on the board: [529, 3]" in lines
    assert "New configuration applied to CORVEX1!" in lines
    assert "spikes: [(0, 0, 5, 100), (1, 3, 9, 200)]" in lines
    assert "Poisson rate of neuron 7: 25.0 running: True" in lines
    assert lines[-1] == "closed: True"
