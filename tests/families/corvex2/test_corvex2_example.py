"""examples/corvex2.py runs on the emulated dev board and shows what the README shows."""
from test_emulation import example_lines


def test_the_example_configures_the_board_and_reads_it_out(build_dir):
    lines = example_lines(build_dir, "corvex2", timeout=300)
    for expected in ["opened: CORVEX2 DevBoard with 1 chip", "FPGA configured: True", "configuration applied: True",
                     "applied again, nothing to write: True", "SADC period: 0.5 ms",
                     "SADC channels 0-3: [1000, 1001, 1002, 1003]", "output words: [5, 6, 7]"]:
        assert expected in lines, "\n".join(lines)
