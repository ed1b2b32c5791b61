"""The arbel dev kit from Python, on an emulated kit: a device server node, the kit opened through
its device controller, the chip configured, spikes written to it, its output spikes counted and its
neuron states recorded, and the supply rails measured. The server runs in this process here; on a lab
machine it runs beside the board and the client elsewhere, with the same calls.

    python examples/arbel.py
"""
import time

import ostrel
from ostrel import arbel
from ostrel.arbel import configuration as cfg
from ostrel.arbel import event as ev

SERVER_ID, CLIENT_ID = 1, 2


def until(read, enough, timeout=20):
    """What read() returns once enough(it) holds, or when the time is up."""
    deadline = time.monotonic() + timeout
    got = read()
    while not enough(got) and time.monotonic() < deadline:
        time.sleep(0.01)
        got = read()
    return got


def main():
    # An emulated kit: an FX3 board 0x04B4:0x5BC2 whose daughter board answers chip-set id 5, with the
    # chip at module 2 and the rails' ADS1119 at I2C address 64 (0x40).
    emulated = ostrel._emulation.plug_fx3_board(0x04B4, 0x5BC2, "ARBEL-EXAMPLE", 5)
    emulated.set_ads1119_sample(0x40, 3, 16384)  # the I/O rail's input (AIN0)
    emulated.set_ads1119_sample(0x40, 4, 32768)  # the core rail's input (AIN1)

    # The device server: a node on this machine's loopback, a counter for the chip's output and a
    # neuron-state sink.
    node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", SERVER_ID)
    node.serve("counter", ostrel.EventCounterSink_arbel_event_output_event())
    node.serve("states", arbel.NeuronStateSinkNode())

    # The client: its own node, and the server's store mirrored as ostrel.server.
    ostrel.setup_local_node(node.receiver_endpoint(), node.sender_endpoint(), CLIENT_ID)
    ostrel.open_remote_node(SERVER_ID, "server")
    server = ostrel.server
    (info,) = [i for i in server.DeviceController.get_unopened_devices() if i.device_type_name == "ArbelDevKit"]
    print("found:", info)
    server.DeviceController.open_device(info, "kit")
    board = server.kit.get_daughter_board(0)
    model = board.get_model()  # a proxy: the chip is brought up by the first call through it

    # Configure: three reservoir neurons, two output neurons, every membrane potential monitored.
    configuration = cfg.ArbelConfiguration()
    configuration.operation_mode = arbel.OperationMode.AcceleratedTime
    configuration.reservoir.weights = [[0, 4, 0], [0, 0, 4], [4, 0, 0]]
    configuration.reservoir.neurons = [cfg.ReservoirNeuron() for _ in range(3)]
    configuration.readout.weights = [[2, 0], [0, 2], [1, 1]]
    configuration.readout.neurons = [cfg.OutputNeuron() for _ in range(2)]
    configuration.debug.monitor_neuron_v_mem = cfg.NeuronRange(0, 5)
    print("valid:", arbel.validate_configuration(configuration)[0])
    model.apply_configuration(configuration)

    # Stream: the model's output into the server's counter and neuron-state sink.
    states = server.states
    states.set_configuration(configuration)
    board.get_model_source_node().add_destination(states.get_input_channel())
    board.get_model_source_node().add_destination(server.counter.get_input_channel())
    spikes = []
    for t in range(4):
        spike = ev.Spike()
        spike.neuron_id, spike.timestamp = t % 3, t
        spikes.append(spike)
    model.write(spikes)
    print("spikes written:", emulated.chip().await_input_spikes(len(spikes), 20000))
    model.write([ev.TriggerReadout() for _ in range(3)])
    v_mem = until(states.get_output_v_mem, lambda series: series and len(series[0]) >= 3)
    print("output membrane potentials per neuron:", [len(series) for series in v_mem])
    print("membrane potential series:", len(states.get_reservoir_v_mem()))  # neurons 0 to 4

    # Measure: ask, then read what arrived (I/O rail channel 0, core rail channel 1).
    board.init_adc()
    board.measure_io_power()
    board.measure_core_power()
    for m in until(board.read_power, lambda got: len(got) >= 4):
        print("%s channel %d: %.6f" % (type(m).__name__, m.channel, m.value))

    server.DeviceController.close_device("kit")
    ostrel.close_remote_node("server")
    del node
    ostrel._emulation.unplug_all()
    print("closed")


if __name__ == "__main__":
    main()
