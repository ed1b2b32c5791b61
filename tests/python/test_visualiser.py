"""The visualiser as a user runs it: `ostrelgui.runVisualizer()` in a process of
its own under Xvfb, joined to a hub on the fixed ports 33335/33336, wired by a
remote client (the C++ driver program, or this process through its proxies) and
fed by an event stream from a third process."""
import fcntl
import json
import os
import pathlib
import select
import shutil
import signal
import socket
import subprocess
import sys
import time

import pytest

import ostrel
import xclose
import xwdimage
from servers import leave_the_fixed_ports, start_streamer

pytestmark = pytest.mark.fixed_ports

# Where the first two plots of a fresh visualiser show their 200 x 200 maps on screen:
# side by side from the top left corner (x, y of the map's top left pixel).
LEFT_MAP = (18, 37)
RIGHT_MAP = (244, 37)
MAP_SIDE = 200
BACKGROUND = (128, 128, 128)



def _read_line(process, timeout):
    ready, _, _ = select.select([process.stdout], [], [], timeout)
    return process.stdout.readline().strip() if ready else ""


def _stop(process, timeout=5):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def _start_xvfb():
    """An Xvfb on a free display number with its display-number pipe, or None. The pipe
    stays open while the server runs: Xvfb ends itself when it cannot write there."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten",
                             "tcp", "-noreset"], pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    ready, _, _ = select.select([read_end], [], [], 10)
    number = os.read(read_end, 16).decode().strip() if ready else ""
    deadline = time.monotonic() + 3
    while number and xvfb.poll() is None and time.monotonic() < deadline:
        if not xclose.available() or xclose.can_open(":" + number):
            return xvfb, read_end, ":" + number
        time.sleep(0.02)
    _stop(xvfb)
    os.close(read_end)
    return None


@pytest.fixture
def display():
    if shutil.which("Xvfb") is None or shutil.which("xwd") is None:
        pytest.skip("needs Xvfb and xwd (x11-apps)")
    for _ in range(3):
        started = _start_xvfb()
        if started:
            break
    else:
        pytest.skip("Xvfb did not start")
    xvfb, pipe, name = started
    yield name
    _stop(xvfb)
    os.close(pipe)


FIXED_PORTS = (33335, 33336)


def _bindable(port):
    """Whether a listener could bind the port now, as ZeroMQ binds (SO_REUSEADDR)."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind(("127.0.0.1", port))
        except OSError:
            return False
    return True


@pytest.fixture
def fixed_ports_lock():
    """The visualiser's ports are fixed: test runs on one machine take turns for them.
    They also lie in the ephemeral range, so an earlier test's connection may hold one
    as its own end (or in TIME_WAIT, up to a minute): wait until both are free."""
    with open("/tmp/ostrel-visualiser-ports.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        deadline = time.monotonic() + 150
        while not all(_bindable(port) for port in FIXED_PORTS):
            if time.monotonic() > deadline:
                pytest.fail("ports %d/%d stayed taken" % FIXED_PORTS)
            time.sleep(0.2)
        yield


@pytest.fixture
def hub(build_dir, fixed_ports_lock):
    server = subprocess.Popen([str(build_dir / "bin" / "kestrum-test-server"), "tcp://127.0.0.1:33336",
                               "tcp://127.0.0.1:33335", "1"], stdout=subprocess.PIPE, text=True)
    line = _read_line(server, 60)
    if not line.startswith("ready"):
        _stop(server)
        pytest.fail("the hub did not start (ports 33335/33336 in use?): %r" % line)
    yield server
    _stop(server)


def _start_visualiser(build_dir, display, calls=1):
    env = dict(os.environ, DISPLAY=display,
               PYTHONPATH=os.pathsep.join(filter(None, [str(build_dir / "python"), os.environ.get("PYTHONPATH")])))
    code = "import ostrelgui\nfor _ in range(%d): print('returned', ostrelgui.runVisualizer(), flush=True)" % calls
    return subprocess.Popen([sys.executable, "-c", code], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def _screenshot(display, path):
    dump = subprocess.run(["xwd", "-root", "-silent", "-display", display], capture_output=True, check=True).stdout
    image = xwdimage.read_xwd(dump)
    image.save_png(path)
    return image


def _lit(image, x0, y0, x1, y1):
    """Pixels of the rectangle that are grey levels above black, as a plot draws activity."""
    return sum(1 for r, g, b in image.region(x0, y0, x1, y1) if r == g == b and r > 40)


def _screenshot_when(display, path, shown, timeout=60):
    """Screenshots until `shown(image)` holds (the stream has reached the plots), or the
    last one when it did not within the timeout."""
    deadline = time.monotonic() + timeout
    while True:
        image = _screenshot(display, path)
        if shown(image) or time.monotonic() > deadline:
            return image
        time.sleep(0.1)


def _shows(left, right):
    """Whether the left and right plots light (True) or leave dark (False) the left and
    right halves of their maps as given: the screen once the stream is routed."""
    half = MAP_SIDE // 2

    def shown(image):
        halves = []
        for x, y in (LEFT_MAP, RIGHT_MAP):
            halves.append(_lit(image, x, y, x + half, y + MAP_SIDE))
            halves.append(_lit(image, x + half + 1, y, x + MAP_SIDE, y + MAP_SIDE))
        return all((count > 1000) if lit else (count == 0) for count, lit in zip(halves, left + right))

    return shown


def test_remote_client_wires_a_stream_into_two_plots(build_dir, display, hub):
    visualiser = _start_visualiser(build_dir, display)
    streamer, stream = start_streamer(build_dir, "bars", str(MAP_SIDE))
    try:
        driver = subprocess.run([str(build_dir / "bin" / "visualiser-driver"), stream], capture_output=True,
                                text=True, timeout=60)
        answers = driver.stdout.splitlines()
        assert driver.returncode == 0, driver.stdout + driver.stderr
        assert answers[:3] == ["element: 0 receiver ZMQReceivingNode_vantor::Event",
                               "element: 1 plots graph::nodes::PlotComposerNode",
                               "element: 2 splitter SplittingNode_vantor::Event"]
        assert "plots before: 0" in answers
        assert "plot ids: 0 1 2" in answers
        assert "remove extra: true false" in answers
        assert [a for a in answers if a.startswith("plot: ")] == ["plot: 0 left Activity Map",
                                                                  "plot: 1 right Activity Map"]
        assert "unknown plot input: 0 0 ''" in answers
        assert "refused: false false" in answers
        # The splitter takes one route per plot; the receiver takes any live channel.
        assert "wired: true true false true" in answers
        assert "flipped: true" in answers
        assert any(a.startswith("index past the table: 'Tuple index out of range!") for a in answers)

        image = _screenshot_when(display, build_dir / "visualiser.png", _shows((True, False), (False, True)))
        left_x, left_y = LEFT_MAP
        right_x, right_y = RIGHT_MAP
        half = MAP_SIDE // 2
        assert image.pixel(1000, 700) == BACKGROUND
        # Columns below 100 are routed to the left plot only, those above 100 to the right one;
        # column 100, which the stream keeps lit, to neither.
        assert _lit(image, left_x, left_y, left_x + half, left_y + MAP_SIDE) > 1000
        assert _lit(image, left_x + half, left_y, left_x + MAP_SIDE, left_y + MAP_SIDE) == 0
        assert _lit(image, right_x, right_y, right_x + half + 1, right_y + MAP_SIDE) == 0
        assert _lit(image, right_x + half + 1, right_y, right_x + MAP_SIDE, right_y + MAP_SIDE) > 1000
        # The removed third plot is gone from the screen.
        assert set(image.region(right_x + MAP_SIDE + 20, 10, right_x + MAP_SIDE + 80, 80)) == {BACKGROUND}

        assert visualiser.poll() is None
        start = time.monotonic()
        visualiser.send_signal(signal.SIGTERM)
        out, err = visualiser.communicate(timeout=30)
        elapsed = time.monotonic() - start
        assert visualiser.returncode == 0, err
        assert out.strip() == "returned 0"
        assert "Traceback" not in err
        assert elapsed < 5.0
    finally:
        _stop(streamer)
        _stop(visualiser)


def _open_visualiser_store(name, timeout=60):
    """Mirrors node 3 into ostrel.<name> once the visualiser has joined the hub."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            ostrel.open_remote_node(3, name)
            return getattr(ostrel, name)
        except RuntimeError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.2)


def _wait_for_attribute(module, name, timeout=30):
    deadline = time.monotonic() + timeout
    while not hasattr(module, name):
        assert time.monotonic() < deadline, "no element " + name
        time.sleep(0.02)
    return getattr(module, name)


def test_python_client_wires_a_stream_through_the_proxies(build_dir, display, hub):
    visualiser = _start_visualiser(build_dir, display)
    streamer, stream = start_streamer(build_dir, "bars", str(MAP_SIDE))
    try:
        ostrel.setup_local_node("tcp://127.0.0.1:33335", "tcp://127.0.0.1:33336", 8)
        vis = _open_visualiser_store("vis")
        assert type(vis.plots).__name__ == "__Remote__graph::nodes::PlotComposerNode__"
        assert type(vis.receiver).__name__ == "__Remote__ZMQReceivingNode_vantor::Event__"
        assert type(vis.splitter).__name__ == "__Remote__SplittingNode_vantor::Event__"

        whole = vis.plots.add_activity_plot(MAP_SIDE, MAP_SIDE, "whole")
        right = vis.plots.add_activity_plot(MAP_SIDE, MAP_SIDE, "right")
        assert vis.plots.report() == [(whole, "whole", "Activity Map"), (right, "right", "Activity Map")]
        assert vis.plots.remove_plot(right + 1) is False
        unknown = json.loads(vis.plots.get_plot_input(right + 1).to_json())
        assert unknown.get("value0", unknown)["address"] == 0
        plot = _wait_for_attribute(vis, "plot_%d" % right)
        assert type(plot).__name__ == "__Remote__vantor::imgui::ActivityPlot__"
        assert plot.flip_y_axis() is None

        # The first plot takes the whole stream from the receiver, the second only
        # the columns right of 100 through the splitter.
        vis.receiver.set_receiver_endpoint(stream)
        assert not vis.plots.get_plot_input(whole).is_valid()  # a handle of the visualiser's process
        assert vis.receiver.add_destination(vis.plots.get_plot_input(whole))
        assert vis.splitter.add_destination("col_greater_100", vis.plots.get_plot_input(right))
        assert vis.receiver.add_destination(vis.splitter.get_input_channel())

        image = _screenshot_when(display, build_dir / "visualiser-python.png",
                                 _shows((True, True), (False, True)))
        left_x, left_y = LEFT_MAP
        right_x, right_y = RIGHT_MAP
        half = MAP_SIDE // 2
        assert image.pixel(1000, 700) == BACKGROUND
        assert _lit(image, left_x, left_y, left_x + half, left_y + MAP_SIDE) > 1000
        assert _lit(image, left_x + half + 1, left_y, left_x + MAP_SIDE, left_y + MAP_SIDE) > 1000
        assert _lit(image, right_x, right_y, right_x + half + 1, right_y + MAP_SIDE) == 0
        assert _lit(image, right_x + half + 1, right_y, right_x + MAP_SIDE, right_y + MAP_SIDE) > 1000

        ostrel.close_remote_node("vis")
        start = time.monotonic()
        visualiser.send_signal(signal.SIGTERM)
        out, err = visualiser.communicate(timeout=30)
        assert time.monotonic() - start < 5.0
        assert visualiser.returncode == 0, err
        assert out.strip() == "returned 0"
    finally:
        if hasattr(ostrel, "vis"):
            ostrel.close_remote_node("vis")
        leave_the_fixed_ports(8)
        _stop(streamer)
        _stop(visualiser)


def test_module_offers_only_run_visualizer(build_dir):
    code = "import ostrelgui; print(sorted(n for n in dir(ostrelgui) if not n.startswith('_')))"
    env = dict(os.environ, PYTHONPATH=str(build_dir / "python"))
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, check=True).stdout
    assert out.strip() == "['runVisualizer']"


def test_sigint_ends_a_visualiser_without_hub_and_later_calls_return_at_once(build_dir, display, fixed_ports_lock):
    # Once a signal has ended the loop, a second call sets up, draws nothing and returns.
    if not xclose.available():
        pytest.skip("needs libX11")
    visualiser = _start_visualiser(build_dir, display, calls=2)
    try:
        # Once its window is up, the visualiser runs its loop.
        deadline = time.monotonic() + 60
        while not xclose.has_window(display, "Visualizer"):
            assert time.monotonic() < deadline, "no window titled Visualizer"
            assert visualiser.poll() is None, visualiser.stderr.read()
            time.sleep(0.05)
        start = time.monotonic()
        visualiser.send_signal(signal.SIGINT)
        out, err = visualiser.communicate(timeout=30)
        assert time.monotonic() - start < 5.0
        assert visualiser.returncode == 0, err
        assert out.split() == ["returned", "0", "returned", "0"]
        assert "KeyboardInterrupt" not in err
    finally:
        _stop(visualiser)


def test_closing_the_window_ends_the_visualiser(build_dir, display, fixed_ports_lock):
    if not xclose.available():
        pytest.skip("needs libX11")
    visualiser = _start_visualiser(build_dir, display)
    try:
        deadline = time.monotonic() + 60
        while not xclose.close_window(display, "Visualizer"):
            assert time.monotonic() < deadline, "no window titled Visualizer"
            assert visualiser.poll() is None, visualiser.stderr.read()
            time.sleep(0.1)
        out, err = visualiser.communicate(timeout=5)
        assert visualiser.returncode == 0, err
        assert out.strip() == "returned 0"
    finally:
        _stop(visualiser)
