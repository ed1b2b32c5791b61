"""A corvex1 board from Python, on an emulated board:

    pip install . && python examples/corvex1.py

This process plugs in an emulated corvex1 board, holds it in its own device server node and
drives it through a mirror of that node, as a client in another process would: it finds the
board, opens it, applies a configuration and a bias, programs the FPGA spike generator and the
Poisson generator, and receives the board's spikes in a buffer sink.
"""
import ostrel

SERVER_ID, CLIENT_ID = 1, 2


def main():
    board = ostrel._emulation.plug_corvex1_board("CORVEX1-DEMO")
    node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", SERVER_ID)
    ostrel.setup_local_node(node.receiver_endpoint(), node.sender_endpoint(), CLIENT_ID)
    ostrel.open_remote_node(SERVER_ID, "server")
    server = ostrel.server

    (info,) = [i for i in server.DeviceController.get_unopened_devices() if i.device_type_name == "Corvex1DevKit"]
    print("found:", info.device_type_name, info.serial_number)
    server.DeviceController.open_device(info, "corvex1")
    model = server.corvex1

    # Neuron 3 of core 1 of chip 2 listens to neuron 17 of core 2 through CAM entry 5.
    configuration = model.get_configuration()
    synapse = configuration.chips[2].cores[1].neurons[3].synapses[5]
    synapse.listen_core_id, synapse.listen_neuron_id = 2, 17
    synapse.syn_type = ostrel.corvex1.Corvex1SynType.AMPA
    model.apply_configuration(configuration)
    print("CAM entry on the board:", board.cam_entry(2, 259, 5))

    model.update_single_parameter(ostrel.corvex1.Corvex1Parameter("IF_DC_P", 2, 40), 0, 1)
    print("last configuration write (module, parameter, bias word):", board.config_triples()[-3:])

    sink = ostrel.BufferSinkNode_corvex1_corvex1_event()
    model.get_source_node().add_destination(sink.get_input_channel())

    # Two stimuli into the FPGA spike generator; the emulated board plays them back as spikes.
    board.set_playback(True)
    generator = model.get_fpga_spike_gen()
    generator.set_isi(100)
    generator.preload_stimulus([ostrel.corvex1.FpgaSpikeEvent(0b0001, 5, 0, 0),
                                ostrel.corvex1.FpgaSpikeEvent(0b1000, 9, 1, 0)])
    generator.start()
    spikes = sink.get_n_events(2, 10000)
    print("spikes:", [(s.chip_id, s.core_id, s.neuron_id, s.timestamp) for s in spikes])
    generator.stop()

    poisson = model.get_poisson_gen()
    poisson.write_poisson_rate_hz(7, 25.0)
    poisson.set_chip_id(1)
    poisson.start()
    print("Poisson rate of neuron 7:", poisson.get_poisson_rate_hz(7), "running:", poisson.is_running())
    poisson.stop()

    server.DeviceController.close_device("corvex1")
    print("closed:", not board.is_open())
    ostrel.close_remote_node("server")
    del node
    ostrel._emulation.unplug_all()


if __name__ == "__main__":
    main()
