"""ocel128's rows of bench/run.py: (cores, program, arguments, arguments with --quick), and the aims."""
RUNS = [
    ("2", "ocel128_codec_bench", "", ""),
    ("2", "ocel128_decode_bench.py", "", "--count 1000 --repeats 1"),
    ("2,3", "ocel128_chip_bench", "", ""),
    ("2,3,4", "ocel128_board_bench.py", "", "--rounds 10"),
]
AIMS = [
    ("ocel128_board_bench.py", "until the sensor holds all 20", "<= 20 ms"),
]
