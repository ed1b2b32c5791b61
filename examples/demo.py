"""A tour of ostrel:

    pip install . && python examples/demo.py

1. Local records: a board description (ostrel.device.DeviceInfo) made in Python, its JSON
   state and back, and a value it refuses.
2. A mirel2 dev kit through a device server: the demo starts a device server (this file
   with --device-server) in a second process with an emulated mirel2 dev kit plugged in,
   and as its client finds the kit, opens it, applies a chip configuration, sets and
   measures the supply rails, and receives the chip's scripted spikes; where a display
   exists, the spikes are shown in the visualiser (ostrelgui) for a few seconds too.
3. A node in a second process: the demo starts a node of its own (this file with
   --node-server) that holds an event graph and a counter for other processes, mirrors
   its store, calls the objects through their proxies, gets the server's error for a
   refused call, and sees the mirror follow when the server serves one more object.
"""
import json
import math
import os
import select
import socket
import subprocess
import sys
import time

import ostrel
import ostrelgui

SERVER_ID = 1
CLIENT_ID = 2
NODE_SERVER_ID = 4
KIT_SERIAL = "MIREL2-DEMO"
VISUALISER_NODE = 3
# The visualiser joins the hub on these: with a display, the device server binds them.
HUB_PUB, HUB_PULL = "tcp://127.0.0.1:33336", "tcp://127.0.0.1:33335"
RAILS = [("io", 1.8), ("ram", 1.2), ("logic", 1.293), ("pixel digital", 1.1), ("pixel analog", 0.85)]


def local_records():
    # Reflected records are Python classes with snake_case properties.
    info = ostrel.device.DeviceInfo("FX3-0001", 2, 5, 7, "Mirel2DevKit")
    info.daughter_board_num = 1
    print("a board description:", info)
    print("its JSON state:")
    print(info.to_json())

    copy = ostrel.device.DeviceInfo()
    copy.from_json(info.to_json())
    print("read back:", copy, "serial", copy.serial_number)

    try:
        info.daughter_board_num = 300  # an 8-bit member refuses values that do not fit
    except TypeError as error:
        print("refused:", error)


def free_endpoint():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return "tcp://127.0.0.1:%d" % s.getsockname()[1]


def read_line(process, timeout=30):
    ready, _, _ = select.select([process.stdout], [], [], timeout)
    return process.stdout.readline().decode().rstrip("\n") if ready else ""


# ---- the device server (second process) ----------------------------------------------

def device_server(pub, pull, stream_endpoint):
    """Holds an emulated mirel2 dev kit and serves it; answers the demo's questions about the
    emulated board on standard input, one JSON line each, until that closes. Asked to be the
    visualiser's hub where another program holds the hub's ports, it serves on ports of the
    system's choice instead, and says so in its ready line."""
    emu = ostrel._emulation
    board = emu.plug_fx3_board(0x04B4, 0x5BC2, KIT_SERIAL, 4)  # chip-set id 4: a mirel2 dev kit
    chip = board.chip()  # the emulated mirel2 chip behind the kit's FPGA
    # What the rails' current ADCs read: ADC 78 input 0 (io); ADC 79 inputs 0 to 3 (the chip core).
    board.set_ads1119_sample(78, 3, 0x7000)
    for mux, code in zip(range(3, 7), (0x7800, 0x6400, 0x6C00, 0x6A00)):
        board.set_ads1119_sample(79, mux, code)

    hub = (pub, pull) == (HUB_PUB, HUB_PULL)
    try:
        node = ostrel.OstrelNode(pub, pull, SERVER_ID)
    except RuntimeError as error:
        if not hub or "Address already in use" not in str(error):
            raise
        node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", SERVER_ID)
        hub = False
    # Channel handles are valid only in this process, so what the kit's events flow into
    # lives here: a counter, and a graph that streams them to other processes.
    node.serve("counter", ostrel.EventCounterSink_mirel2_event_output_event())
    stream = ostrel.graph.EventFilterGraph()
    converter = stream.add_filter_node("Mirel2DvsToVantorConverter")
    streamer = stream.add_filter_node("VantorEventStreamer")
    stream.connect(converter, streamer)
    stream.get_node(streamer).set_streamer_endpoint(stream_endpoint)
    stream.start()
    node.serve("stream", stream)
    print("ready", node.sender_endpoint(), node.receiver_endpoint(), "hub" if hub else "", flush=True)

    for line in sys.stdin:
        command, *arguments = json.loads(line)
        if command == "play":  # words, events per second, repetitions
            answer = chip.play(arguments[0], arguments[1], arguments[2], False)
        elif command == "stop":
            answer = chip.stop_output()
        elif command == "await_input_events":
            answer = chip.await_input_events(arguments[0], 20000)
        elif command == "input_events":
            answer = chip.input_event_count()
        else:
            answer = "unknown command " + command
        print("answer", json.dumps(answer), flush=True)
    stream.stop()
    del node
    emu.unplug_all()


class SecondProcess:
    """This file run in a second process as a server (mode --device-server or --node-server),
    asked questions on its standard input."""

    def __init__(self, mode, *arguments):
        self.proc = subprocess.Popen([sys.executable, __file__, mode, *arguments],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
        line = read_line(self.proc)
        while line and not line.startswith("ready "):
            line = read_line(self.proc)
        if not line:
            self.proc.kill()
            self.proc.wait()
            raise RuntimeError("the server did not start")
        _, self.pub, self.pull, *rest = line.split()
        self.hub = rest == ["hub"]

    def ask(self, command, *arguments):
        self.proc.stdin.write((json.dumps([command, *arguments]) + "\n").encode())
        self.proc.stdin.flush()
        while True:
            line = read_line(self.proc)
            if not line:
                raise RuntimeError("the device server did not answer " + command)
            if line.startswith("answer "):
                return json.loads(line[len("answer "):])

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


# ---- the client -------------------------------------------------------------------------

def ring(points=256, radius=24, centre=32):
    """Spikes on a ring of the 64 x 64 map, feature 1 of layer 0, stamped 0, 1, 2, ..."""
    spikes = []
    for i in range(points):
        angle = 2 * math.pi * i / points
        y, x = round(centre + radius * math.sin(angle)), round(centre + radius * math.cos(angle))
        spikes.append((0, 1, y, x, i))
    return spikes


def configure(server, model):
    configuration = ostrel.mirel2.configuration.MirelConfiguration()
    configuration.cnn_layers[2].destinations[1].pooling = 3
    try:
        model.apply_configuration(configuration)
    except RuntimeError as error:
        print("an invalid configuration is refused with its validation report:")
        print("  " + str(error).rstrip("\n").replace("\n", "\n  "))
    configuration.cnn_layers[2].destinations[1].pooling = 2
    configuration.readout.threshold = 512
    events = ostrel.mirel2.event.mirel_configuration_to_event(configuration)
    model.apply_configuration(configuration)
    server.ask("await_input_events", len(events))
    print("a valid configuration becomes %d write events; the emulated chip received %d"
          % (len(events), server.ask("input_events")))


def measure_rails(board):
    board.set_vdd_io(1.8)
    try:
        board.set_vdd_io(3.0)
    except RuntimeError as error:
        print("refused:", error)
    board.init_adc()
    for measure in (board.measure_io_power, board.measure_ram_power, board.measure_logic_power,
                    board.measure_pixel_digital_power, board.measure_pixel_analog_power):
        measure()
    readings, deadline = [], time.monotonic() + 10
    while len(readings) < 2 * len(RAILS) and time.monotonic() < deadline:
        readings += board.read_power()  # what has arrived from the ADCs so far
        time.sleep(0.01)
    current = {m.channel: m.value for m in readings if type(m).__name__ == "CurrentMeasurement"}
    power = {m.channel: m.value for m in readings if type(m).__name__ == "PowerMeasurement"}
    print("rail            volts   current    power")
    for channel, (name, volts) in enumerate(RAILS):
        print("%-14s  %5.3f  %6.3f mA  %6.3f mW" % (name, volts, current[channel] * 1e3, power[channel] * 1e3))


def receive_spikes(server, mirror, board):
    source = board.get_model_source_node()
    source.add_destination(mirror.counter.get_input_channel())
    source.add_destination(mirror.stream.get_node_input(0))
    # The stream into a buffer of this process.
    receiver = ostrel.ZMQReceivingNode_vantor.Event()
    buffer = ostrel.BufferSinkNode_vantor_event()
    receiver.add_destination(buffer.get_input_channel())
    receiver.set_receiver_endpoint(server.stream)
    # A subscription takes effect a moment after it is made: one probe at a time until one comes.
    probe = ostrel._emulation.mirel2_spike_word(8, 0, 0, 0, 0)
    for _ in range(100):
        server.ask("play", [probe], 0, 1)
        if buffer.get_events_blocking(100):
            break
    mirror.counter.get_count()  # the count restarts

    spikes = ring()
    words = [ostrel._emulation.mirel2_spike_word(*s) for s in spikes]
    repetitions = 20
    server.ask("play", words, 0, repetitions)
    received = buffer.get_n_events(len(words) * repetitions, 20000)
    counted, deadline = 0, time.monotonic() + 10
    while counted < len(received) and time.monotonic() < deadline:
        counted += mirror.counter.get_count()
    print("the chip sent %d spikes of a ring; this process received %d through the server's stream, "
          "the server's counter counted %d" % (len(words) * repetitions, len(received), counted))
    print("the first three: " + ", ".join("(layer %d, feature %d, y %d, x %d, t %d)"
                                         % (e.layer, e.feature, e.y, e.x, e.timestamp) for e in received[:3]))
    as_sent = all((e.layer, e.feature, e.y, e.x, e.timestamp) == spikes[i % len(spikes)]
                  for i, e in enumerate(received))
    print("every spike arrived as the chip sent it, in order:", as_sent)
    return words


def show_in_visualiser(server, words, seconds=5):
    visualiser = subprocess.Popen([sys.executable, "-c", "import ostrelgui; ostrelgui.runVisualizer()"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 15
        while True:  # until the visualiser has joined the device server's hub
            try:
                ostrel.open_remote_node(VISUALISER_NODE, "vis")
                break
            except ostrel.CallTimeoutError:  # not joined yet: its content did not come in time
                if time.monotonic() > deadline:
                    print("the visualiser did not join: not shown")
                    return
                time.sleep(0.2)
        vis = ostrel.vis
        vis.receiver.set_receiver_endpoint(server.stream)
        plot = vis.plots.add_activity_plot(64, 64, "mirel2 spikes")
        vis.receiver.add_destination(vis.plots.get_plot_input(plot))
        server.ask("play", words, 20000, 0)  # 20,000 spikes a second until stopped
        print("the ring is shown in the visualiser for %d s" % seconds)
        time.sleep(seconds)
        server.ask("stop")
        ostrel.close_remote_node("vis")
    finally:
        visualiser.terminate()
        visualiser.wait(timeout=10)


def mirel2_dev_kit():
    if not hasattr(ostrel, "_emulation"):
        print("dev kit part skipped: this build has no emulated boards")
        return
    display = os.environ.get("DISPLAY")
    stream = free_endpoint()
    server = SecondProcess("--device-server",
                           *((HUB_PUB, HUB_PULL) if display else ("tcp://127.0.0.1:*", "tcp://127.0.0.1:*")),
                           stream)
    server.stream = stream
    try:
        # This interpreter's node sends to the server's PULL endpoint and listens on its PUB endpoint.
        ostrel.setup_local_node(server.pull, server.pub, CLIENT_ID)
        ostrel.open_remote_node(SERVER_ID, "server")
        mirror = ostrel.server
        controller = mirror.DeviceController
        for info in controller.get_unopened_devices():
            print("found: %s, serial %s, %d daughter board" % (info, info.serial_number, info.daughter_board_num))
        (info,) = controller.get_unopened_devices()
        start = time.monotonic()
        controller.open_device(info, "kit")
        kit = mirror.kit
        print("opened as server.kit in %.1f s (the chip powers up)" % (time.monotonic() - start))
        board = kit.get_daughter_board(0)
        configure(server, board.get_model())
        measure_rails(board)
        words = receive_spikes(server, mirror, board)
        if display and server.hub:
            show_in_visualiser(server, words)
        elif display:
            print("the visualiser's ports %s and %s are taken by another program: the visualiser is left out"
                  % (HUB_PULL.rsplit(":", 1)[1], HUB_PUB.rsplit(":", 1)[1]))
        else:
            print("no display: the visualiser is left out")
        controller.close_device("kit")
        print("closed; unopened again:", [i.serial_number for i in controller.get_unopened_devices()])
        ostrel.close_remote_node("server")
    finally:
        server.close()


# ---- a node in a second process ----------------------------------------------------------

def node_server(pub, pull):
    """A node that holds an event graph and an event counter for other processes; serves one
    more counter under each name it reads on standard input."""
    node = ostrel.OstrelNode(pub, pull, NODE_SERVER_ID)
    node.serve("graph", ostrel.graph.EventFilterGraph())
    node.serve("counter", ostrel.EventCounterSink_mirel2_event_output_event())
    print("ready", node.sender_endpoint(), node.receiver_endpoint(), flush=True)
    counters = []
    for line in sys.stdin:
        command, name = json.loads(line)
        counters.append(ostrel.EventCounterSink_mirel2_event_output_event())
        node.serve(name, counters[-1])
        print("answer", json.dumps(name), flush=True)
    del node


def element_names(store):
    return sorted(name for name in dir(store) if not name.startswith("_") and name != "is_open")


def node_in_second_process():
    server = SecondProcess("--node-server", "tcp://127.0.0.1:*", "tcp://127.0.0.1:*")
    try:
        ostrel.setup_local_node(server.pull, server.pub, CLIENT_ID)
        ostrel.open_remote_node(NODE_SERVER_ID, "node")
        node = ostrel.node
        print("mirrored store:", element_names(node))
        converter = node.graph.add_filter_node("Mirel2DvsToVantorConverter")
        streamer = node.graph.add_filter_node("VantorEventStreamer")
        print("remote calls graph.add_filter_node(...) =", converter, streamer)
        node.graph.connect(converter, streamer)
        try:
            node.graph.connect(converter, 99)
        except RuntimeError as error:
            print("the server's error:", error)
        print("remote call counter.get_count() =", node.counter.get_count())
        # The store tells its observers what it gains; the submodule follows.
        server.ask("serve", "spikes")
        for _ in range(500):
            if hasattr(node, "spikes"):
                break
            time.sleep(0.01)
        print("after a content update:", element_names(node))
        print("store still open:", node.is_open())
        ostrel.close_remote_node("node")
    finally:
        server.close()


def main():
    if sys.argv[1:2] == ["--device-server"]:
        device_server(*sys.argv[2:5])
        return
    if sys.argv[1:2] == ["--node-server"]:
        node_server(*sys.argv[2:4])
        return
    print("modules:", ostrel.__name__, ostrelgui.__name__)
    print("\n-- local records --")
    local_records()
    print("\n-- a mirel2 dev kit through a device server --")
    mirel2_dev_kit()
    print("\n-- a node in a second process --")
    node_in_second_process()


if __name__ == "__main__":
    main()
