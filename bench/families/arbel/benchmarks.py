"""arbel's rows of bench/run.py: (cores, program, arguments, arguments with --quick), and the aims."""
RUNS = [
    ("2", "arbel_configuration_bench", "", "--benchmark_filter=BM_Validate|BM_Translate|BM_Binary"),
    ("2", "arbel_translation_bench.py", "", "1"),
    ("2", "arbel_link_bench", "", ""),
    ("2", "arbel_sink_bench", "", ""),
    ("2,3", "arbel_chip_bench", "", None),
    ("2,3,4,5", "arbel_devkit_bench.py", "", "--events 10000 --repeats 1"),
]
AIMS = [
    ("arbel_translation_bench.py", "arbel_configuration_to_event", "<= 500 ms"),
    ("arbel_link_bench", "FullConfigurationToPackets", "<= 10 ms"),
    ("arbel_link_bench", "SpikesToPackets|SpikeWordsFromPackets|RepliesFromPackets|ReadoutWordsFromPackets",
     ">= 50 M words/s"),
    ("arbel_sink_bench", "NeuronStateSinkFiling", ">= 20 M events/s"),
    ("arbel_devkit_bench.py", "configuration call", "<= 300 ms"),
    ("arbel_devkit_bench.py", "configuration on the chip", "<= 1000 ms"),
    ("arbel_devkit_bench.py", "output spikes to a buffer sink", ">= 1 M events/s"),
]
