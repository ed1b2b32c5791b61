"""mirel's rows of bench/run.py: (cores, program, arguments, arguments with --quick), and the aims."""
RUNS = [
    ("2,3", "mirel_chip_bench", "", ""),
    ("2", "mirel_configuration_bench", "", "--benchmark_filter=BM_Validate|BM_Translate|BM_Binary"),
    ("2", "mirel_configuration_bench.py", "", "--repeats 1 --layers 1"),
    ("2,3,4,5", "mirel_devkit_bench.py", "", "--events 10000 --repeats 1 --layers 1 --no-test-board --no-mirel2"),
    ("2", "mirel_codec_bench", "", ""),
    ("2", "mirel_decode_bench.py", "", "--count 1000 --repeats 1"),
]
AIMS = [
    ("mirel_devkit_bench.py", "configuration call", "< 1 s"),
    ("mirel_devkit_bench.py", "configuration on the chip", "< 3 s"),
    ("mirel_devkit_bench.py", "against mirel2's", ">= 80 %"),
]
