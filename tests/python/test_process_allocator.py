"""The process is the program's: a node, and a stream it receives, leave the allocator's settings as they
were. glibc raises its mapping threshold by itself once a large mapped block is freed, so the next block of
that size comes from the heap, without a fresh mapping and its page faults (numpy's temporaries among them);
a fixed threshold set with mallopt would map every one of them apart for good, and a block freed by the SDK
to move the thresholds would move them for the whole program."""
import ctypes
import ctypes.util
import json
import os
import pathlib
import subprocess
import sys

import pytest

# What the probes read of glibc's allocator.
MALLINFO = r"""
import ctypes, json, struct, sys, time

class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                 "keepcost")]

libc = ctypes.CDLL(None)
libc.malloc.restype = ctypes.c_void_p
libc.malloc.argtypes = [ctypes.c_size_t]
libc.free.argtypes = [ctypes.c_void_p]
libc.mallinfo2.restype = MallInfo2
"""

# A stream received here from a publisher of this process, once the receiver's subscription has reached it (an
# XPUB hands it over), so that what is sent from then on is received. SNDHWM is the probe's.
STREAM_READER = r"""
import zmq
import ostrel
context = zmq.Context()
publisher = context.socket(zmq.XPUB)
publisher.setsockopt(zmq.SNDHWM, SNDHWM)
port = publisher.bind_to_random_port("tcp://127.0.0.1")
receiver = ostrel.ZMQReceivingNode_vantor.Event()
counter = ostrel.EventCounterSink_vantor_event()
assert receiver.add_destination(counter.get_input_channel())
receiver.set_receiver_endpoint("tcp://127.0.0.1:%d" % port)
assert publisher.poll(60000), "the receiving node did not subscribe"
publisher.recv()
record = struct.pack("<QQQQII", 1, 2, 3, 4, 5, 6)
header = struct.pack("<Q", 0)
"""

PROBE = MALLINFO + r"""
BLOCK = 8 << 20

def second_block_mapped():
    # The first block of 8 MiB frees a mapping of its own, which raises the threshold above it
    # (where no setting fixes the threshold); the second then comes from the heap.
    libc.free(libc.malloc(BLOCK))
    mapped = libc.mallinfo2().hblkhd
    block = libc.malloc(BLOCK)
    grown = libc.mallinfo2().hblkhd - mapped
    libc.free(block)
    return grown >= BLOCK

seen = {"before": second_block_mapped()}
import ostrel
server = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", 1)
seen["server node"] = second_block_mapped()
ostrel.setup_local_node(server.receiver_endpoint(), server.sender_endpoint(), 2)
ostrel.open_remote_node(1, "server")
ostrel.server.DeviceController.get_opened_devices()
seen["client node, a call"] = second_block_mapped()
print(json.dumps(seen))
"""


# A stream received: a node that read frames of 40 KB (those ZeroMQ's I/O thread allocates one by one) has
# moved no threshold of the allocator: a block of 8 MiB that the heap has no room for is still mapped apart,
# as glibc's defaults have it until the program itself frees a mapped block that large. Nothing before the
# probe frees one. glibc weighs the threshold only when the heap must grow: a free block of the heap that
# large is taken first whatever the threshold, and the publisher's queue (what this thread sent while the
# receiver fell behind, up to SNDHWM frames) leaves such holes. So the probe takes blocks until one is not
# from a hole: that one was mapped apart, or the heap grew for it because the threshold had moved. The
# publisher's context ends first, so that no thread of its frees or trims this heap meanwhile.
STREAM_PROBE = MALLINFO + "SNDHWM = 1000\n" + STREAM_READER + r"""
body = record * 1024
counted, deadline = 0, time.monotonic() + 60
while counted < 2000 * 1024 and time.monotonic() < deadline:
    publisher.send_multipart([header, body])
    counted += counter.get_count()  # each read counts what came since the last
publisher.close(linger=0)
context.term()
libc.sbrk.restype = ctypes.c_void_p
libc.sbrk.argtypes = [ctypes.c_ssize_t]
BLOCK = 8 << 20
blocks, apart = [], None
for _ in range(libc.mallinfo2().arena // BLOCK + 2):  # the heap has no more holes of a block's size than that
    mapped, heap_end = libc.mallinfo2().hblkhd, libc.sbrk(0)
    blocks.append(libc.malloc(BLOCK))
    if libc.mallinfo2().hblkhd - mapped >= BLOCK or libc.sbrk(0) != heap_end:
        apart = libc.mallinfo2().hblkhd - mapped >= BLOCK
        break
for block in blocks:
    libc.free(block)
print(json.dumps({"counted": counted >= 2000 * 1024, "mapped apart": apart}))
"""


# A frame far larger than a stream's batches, and then a quiet stream: the node keeps no such frame, so the
# process gives back what the frame took (here mapped apart, as glibc maps a block this large) once it is
# handled. It waits for the resident size to come back, 20 s at most.
HUGE_FRAME_PROBE = r"""
import gc
from servers import wait_until
def resident():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmRSS:"))

SNDHWM = 0  # what the receiver has not read yet waits: nothing is dropped
""" + MALLINFO + STREAM_READER + r"""
counted = 0

def sent(body, frames):
    global counted
    wanted = counted + frames * (len(body) // len(record))
    for _ in range(frames):
        publisher.send_multipart([header, body])

    def received():
        global counted
        counted += counter.get_count()  # each read counts what came since the last
        return counted >= wanted
    return wait_until(received, 60)

steady = sent(record * 1024, 500)
before = resident()
huge = record * ((100 << 20) // len(record))
counted_huge = sent(huge, 1)
del huge
gc.collect()
after = resident()
wait_until(lambda: resident() - before <= 24 << 20, 20)
print(json.dumps({"counted": steady and counted_huge, "before MiB": before >> 20, "after MiB": after >> 20,
                  "quiet MiB": resident() >> 20}))
"""


def glibc_with_mallinfo2():
    name = ctypes.util.find_library("c")
    return name is not None and "libc.so" in name and hasattr(ctypes.CDLL(None), "mallinfo2")


@pytest.mark.skipif(not sys.platform.startswith("linux") or not glibc_with_mallinfo2(),
                    reason="the allocator's settings probed are glibc's (2.33 or newer)")
def test_a_node_leaves_the_allocators_settings_as_they_were(build_dir):
    environment = dict(os.environ, PYTHONPATH=str(build_dir / "python"))
    for tunable in ("MALLOC_MMAP_THRESHOLD_", "MALLOC_TRIM_THRESHOLD_", "GLIBC_TUNABLES"):
        environment.pop(tunable, None)  # the allocator's defaults, whatever the caller set
    result = subprocess.run([sys.executable, "-c", PROBE], capture_output=True, text=True, timeout=120,
                            env=environment)
    assert result.returncode == 0, result.stderr
    seen = json.loads(result.stdout.splitlines()[-1])
    assert seen == {"before": False, "server node": False, "client node, a call": False}, seen


@pytest.mark.skipif(not sys.platform.startswith("linux") or not glibc_with_mallinfo2(),
                    reason="the allocator's settings probed are glibc's (2.33 or newer)")
def test_a_received_stream_leaves_the_allocators_thresholds_where_they_were(build_dir):
    pytest.importorskip("zmq")
    paths = [str(build_dir / "python"), str(pathlib.Path(__file__).parent)]  # the SDK and the test helpers
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(
        paths + [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p]))
    for tunable in ("MALLOC_MMAP_THRESHOLD_", "MALLOC_TRIM_THRESHOLD_", "GLIBC_TUNABLES"):
        environment.pop(tunable, None)
    result = subprocess.run([sys.executable, "-c", STREAM_PROBE], capture_output=True, text=True, timeout=120,
                            env=environment)
    assert result.returncode == 0, result.stderr
    seen = json.loads(result.stdout.splitlines()[-1])
    assert seen == {"counted": True, "mapped apart": True}, seen


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="the resident size is read from /proc")
def test_a_received_frame_larger_than_a_streams_batches_is_given_back_while_the_stream_is_quiet(build_dir):
    pytest.importorskip("zmq")
    paths = [str(build_dir / "python"), str(pathlib.Path(__file__).parent)]  # the SDK and the test helpers
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(
        paths + [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p]))
    result = subprocess.run([sys.executable, "-c", HUGE_FRAME_PROBE], capture_output=True, text=True, timeout=180,
                            env=environment)
    assert result.returncode == 0, result.stderr
    seen = json.loads(result.stdout.splitlines()[-1])
    assert seen["counted"], seen
    # The frame's 100 MiB (and its batch's) were there; kept past its turn, the frame stayed resident.
    assert seen["quiet MiB"] - seen["before MiB"] < 24, seen
