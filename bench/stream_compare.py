"""Events per second and CPU per event through ostrel's event stream beside dv-processing's network stream.

    python3 bench/stream_compare.py [STREAM_BENCH] [--cores 2,3] [--events N] [--batches 1024,32768] [--runs R]
                                    [--mode processes|one-process|both] [--json]

Separate processes (the default mode): the sender in one process, the receiver in another, as a
client that reads a server's stream. ostrel: STREAM_BENCH (default build-release/bench/stream_bench;
build it in Release) --send, a streaming node publishing batches of 40-byte vantor::Event records over
TCP on 127.0.0.1, and STREAM_BENCH --receive, a receiving node whose subscriber thread hands them to a
counter that counts each batch as it is pushed, as an EventCounterSink does (C++). dv-processing: a NetworkWriter (TCP on 127.0.0.1, compression off) writing
EventStores of the same size in one process, a NetworkReader in another, whose batches are counted as
they come (getNextEventBatch, which does not wait: the reader sleeps 0.1 ms when it finds none).

One process (--mode one-process, labelled so): both sides of each stream in one process, as before:
stream_bench's streamer and receiver on threads of one program; dv-processing's writer and reader in
one Python process.

Both streams send the same number of events in batches of the same size, rotating through 8 distinct
batches, and keep at most about 16 MB of their records in flight: the receiver tells the sender what
it has counted (through a pipe between the two processes), so a sender faster than its reader is
paced rather than thinned. Every process runs pinned to the same cores: --cores pins the script
(without it, pin the whole script with taskset), and the processes it starts inherit the pinning.

Runs alternate (ostrel, dv-processing, ostrel, ...) so that both see the same load. Per run: the rate
(events the receiver counted over the time from the sender's start to the receiver's last arrival),
and each side's CPU time per million events (getrusage of its process: every thread of it, over the
run). Printed per measure: min, median and max over the runs for each stream, and the ratio ostrel /
dv-processing of each run as min, median and max; then what was dropped and where (ostrel: at the
streamer, input and socket; dv-processing: events written and never read).
With --json the figures follow on one last line of JSON.
"""
import argparse
import json
import os
import pathlib
import resource
import select
import socket
import statistics
import subprocess
import sys
import time

import benchkit
import comparison

WIDTH, HEIGHT = 640, 480
# Records in flight at most, in bytes of each side's own records (dv's event is 16 bytes in memory).
WINDOW_BYTES = 16 << 20
DV_EVENT_BYTES = 16
# A side that has seen nothing new for this long takes the rest as lost.
STALL_S = 2.0
RUN_TIMEOUT_S = 600


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def whole_batches(events, batch):
    return -(-events // batch) * batch


def write_count(fd, value):
    os.write(fd, value.to_bytes(8, sys.byteorder))


def read_count(fd, timeout):
    """The latest count the receiver wrote (each one write of 8 bytes), or None when none came in time."""
    ready, _, _ = select.select([fd], [], [], timeout)
    if not ready:
        return None
    data = os.read(fd, 8 * 64)
    if not data:
        raise RuntimeError("the receiver closed its pipe")
    return int.from_bytes(data[len(data) - 8:], sys.byteorder)


def last_json(text):
    return json.loads(text.strip().splitlines()[-1])


# ---- dv-processing, each side in its own process ------------------------------------------

def dv_stores(dv, np, batch):
    rng = np.random.RandomState(12345)
    stores = []
    for k in range(8):
        store = dv.EventStore()
        xs = (rng.randint(0, WIDTH, size=batch)).tolist()
        ys = (rng.randint(0, HEIGHT, size=batch)).tolist()
        ps = (rng.randint(0, 2, size=batch)).astype(bool).tolist()
        for i in range(batch):
            store.push_back(k * batch + i, xs[i], ys[i], ps[i])
        stores.append(store)
    return stores


def dv_stream(dv):
    stream = dv.io.Stream.EventStream(0, "events", "bench", (WIDTH, HEIGHT))
    stream.setCompression(dv.CompressionType.NONE)
    return stream


def dv_send(port, ack_fd, events, batch):
    """The writer's process: waits for its reader, writes the run paced by the reader's counts. Ends
    without destroying the writer (its destructor waits for a thread that needs the interpreter lock)."""
    import dv_processing as dv
    import numpy as np
    stores = dv_stores(dv, np, batch)
    writer = dv.io.NetworkWriter("127.0.0.1", port, dv_stream(dv))
    print("ready", port, flush=True)
    deadline = time.monotonic() + 60
    while writer.getClientCount() == 0:
        if time.monotonic() > deadline:
            raise RuntimeError("the dv-processing reader did not connect")
        time.sleep(0.001)
    window = max(4 * batch, WINDOW_BYTES // DV_EVENT_BYTES)
    events = whole_batches(events, batch)
    sent = acked = k = 0
    cpu_before = cpu_seconds()
    start = last_ack = time.monotonic()
    while acked < events:
        while sent < events and sent - acked < window:
            writer.writeEvents(stores[k % len(stores)])
            k += 1
            sent += batch
        count = read_count(ack_fd, 0.1)
        if count is not None:
            acked, last_ack = count, time.monotonic()
        elif time.monotonic() - last_ack > STALL_S:
            break
    cpu = cpu_seconds() - cpu_before
    print(json.dumps({"role": "send", "events": sent, "start": start, "end": time.monotonic(), "cpu_seconds": cpu}),
          flush=True)
    os._exit(0)


def dv_receive(port, ack_fd, events, batch):
    """The reader's process: counts what arrives and tells the writer, every quarter of the window."""
    import dv_processing as dv
    events = whole_batches(events, batch)
    quarter = max(4 * batch, WINDOW_BYTES // DV_EVENT_BYTES) // 4
    cpu_before = cpu_seconds()
    reader = dv.io.NetworkReader("127.0.0.1", port)
    received = reported = 0
    first = None
    last = time.monotonic()
    while received < events:
        got = reader.getNextEventBatch()
        now = time.monotonic()
        if got is not None:
            received += got.size()
            first = first or now
            last = now
            if received >= reported + quarter or received >= events:
                write_count(ack_fd, received)
                reported = received
        elif now - last > (STALL_S if received else 60):
            break
        else:
            time.sleep(0.0001)
    cpu = cpu_seconds() - cpu_before
    print(json.dumps({"role": "receive", "counted": received, "first": first or 0.0, "last": last,
                      "cpu_seconds": cpu}), flush=True)
    os._exit(0)


# ---- the pairs ------------------------------------------------------------------------------

def run_pair(sender_command, receiver_command):
    """Starts the sender (which prints "ready <where>" first), then the receiver with <where> and the
    pipe's write end (receiver_command(where, fd)); answers both JSON rows."""
    read_end, write_end = os.pipe()
    sender = receiver = None
    try:
        sender = subprocess.Popen(sender_command(read_end), pass_fds=(read_end,), stdout=subprocess.PIPE, text=True)
        ready, _, _ = select.select([sender.stdout], [], [], 60)
        words = sender.stdout.readline().split() if ready else []
        if len(words) != 2 or words[0] != "ready":
            raise RuntimeError("the sender did not start: %r" % words)
        receiver = subprocess.Popen(receiver_command(words[1], write_end), pass_fds=(write_end,),
                                    stdout=subprocess.PIPE, text=True)
        os.close(write_end)
        write_end = None
        received = last_json(receiver.communicate(timeout=RUN_TIMEOUT_S)[0])
        sent = last_json(sender.communicate(timeout=RUN_TIMEOUT_S)[0])
        if receiver.returncode or sender.returncode:
            raise RuntimeError("exit %s (sender), %s (receiver)" % (sender.returncode, receiver.returncode))
        return sent, received
    finally:
        for fd in (read_end, write_end):
            if fd is not None:
                os.close(fd)
        for process in (sender, receiver):
            if process is not None and process.poll() is None:
                process.kill()
                process.wait()


def measures(sent, received):
    counted = received["counted"]
    seconds = received["last"] - sent["start"]
    return {"rate": counted / seconds if seconds > 0 else 0.0,
            "sender": sent["cpu_seconds"] / (sent["events"] / 1e6),
            "receiver": received["cpu_seconds"] / (counted / 1e6) if counted else float("inf")}


def ostrel_processes(bench, events, batch):
    common = ["--events", str(events), "--batch", str(batch), "--json"]
    sent, received = run_pair(lambda fd: [str(bench), "--send", "tcp://127.0.0.1:*", "--acks", str(fd), *common],
                              lambda where, fd: [str(bench), "--receive", where, "--acks", str(fd), *common])
    lost = {"at the streamer": sent["dropped_streamer"],
            "missing": sent["events"] - received["counted"] - sent["dropped_streamer"]}
    return measures(sent, received), lost


def dv_processes(events, batch):
    port = str(free_port())
    common = ["--events", str(events), "--batches", str(batch)]
    me = [sys.executable, __file__]
    sent, received = run_pair(lambda fd: [*me, "--dv-send", port, "--acks", str(fd), *common],
                              lambda where, fd: [*me, "--dv-receive", where, "--acks", str(fd), *common])
    return measures(sent, received), {"written, never read": sent["events"] - received["counted"]}


# ---- one process ----------------------------------------------------------------------------

def ostrel_one_process(bench, events, batch):
    row = last_json(subprocess.run([str(bench), "--events", str(events), "--batch", str(batch), "--json"], check=True,
                                   capture_output=True, text=True, timeout=RUN_TIMEOUT_S).stdout)
    lost = {"at the streamer": row["dropped_streamer"],
            "missing": row["events"] - row["counted"] - row["dropped_streamer"]}
    return {"rate": row["rate"], "process": row["cpu_seconds"] / (row["counted"] / 1e6)}, lost


def dv_one_process_run(dv, stores, events, batch):
    port = free_port()
    writer = dv.io.NetworkWriter("127.0.0.1", port, dv_stream(dv))
    reader = dv.io.NetworkReader("127.0.0.1", port)
    deadline = time.perf_counter() + 10
    while writer.getClientCount() == 0:
        if time.perf_counter() > deadline:
            raise RuntimeError("the dv-processing reader did not connect")
        time.sleep(0.001)
    window = max(4 * batch, WINDOW_BYTES // DV_EVENT_BYTES)
    events = whole_batches(events, batch)
    sent = received = 0
    k = 0
    cpu_before = cpu_seconds()
    start = last = time.perf_counter()
    while received < events:
        while sent < events and sent - received < window:
            writer.writeEvents(stores[k % len(stores)])
            k += 1
            sent += batch
        got = reader.getNextEventBatch()
        now = time.perf_counter()
        if got is not None:
            received += got.size()
            last = now
        elif now - last > STALL_S:
            break
    cpu = cpu_seconds() - cpu_before
    KEPT.extend([writer, reader])  # never destroyed: see dv_one_process_child
    return {"rate": received / (last - start), "process": cpu / (received / 1e6)}, {"written, never read": sent - received}


KEPT = []


def dv_one_process_child(events, batch):
    """One dv-processing run in a process of its own, which ends without destroying the writer and
    reader (their destructors wait for a thread that needs the interpreter lock)."""
    import dv_processing as dv
    import numpy as np
    figures, lost = dv_one_process_run(dv, dv_stores(dv, np, batch), events, batch)
    print(json.dumps({"figures": figures, "lost": lost}), flush=True)
    os._exit(0)


def dv_one_process(events, batch):
    row = last_json(subprocess.run([sys.executable, __file__, "--dv-child", "--events", str(events), "--batches",
                                    str(batch)], check=True, capture_output=True, text=True,
                                   timeout=RUN_TIMEOUT_S).stdout)
    return row["figures"], row["lost"]


# ---- report ---------------------------------------------------------------------------------

MODES = {
    "processes": ("sender and receiver in separate processes", ostrel_processes, dv_processes,
                  [("rate", "M events/s", 1e-6), ("sender", "sender CPU-s per M events", 1.0),
                   ("receiver", "receiver CPU-s per M events", 1.0)]),
    "one-process": ("one process (sender and receiver threads of one process)", ostrel_one_process, dv_one_process,
                    [("rate", "M events/s", 1e-6), ("process", "CPU-s per M events (both sides)", 1.0)]),
}


def spread(values, scale):
    return "%.3f / %.3f / %.3f" % (min(values) * scale, statistics.median(values) * scale, max(values) * scale)


def main():
    parser = benchkit.arguments(__doc__)
    parser.add_argument("bench", nargs="?", default="build-release/bench/stream_bench")
    parser.add_argument("--events", type=int, default=20_000_000)
    parser.add_argument("--batches", default="1024,32768", help="batch sizes, comma-separated")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cores", default="", help="cores both sides run on, comma-separated (default: as started)")
    parser.add_argument("--mode", choices=["processes", "one-process", "both"], default="processes")
    parser.add_argument("--dv-child", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--dv-send", type=int, help=argparse.SUPPRESS)
    parser.add_argument("--dv-receive", type=int, help=argparse.SUPPRESS)
    parser.add_argument("--acks", type=int, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.dv_child:
        dv_one_process_child(args.events, int(args.batches))
    if args.dv_send is not None:
        dv_send(args.dv_send, args.acks, args.events, int(args.batches))
    if args.dv_receive is not None:
        dv_receive(args.dv_receive, args.acks, args.events, int(args.batches))
    if args.cores:
        os.sched_setaffinity(0, {int(c) for c in args.cores.split(",")})
    code = comparison.missing(args.bench, "build stream_bench first")
    if code is not None:
        return code
    bench = pathlib.Path(args.bench)
    sizes = [int(b) for b in args.batches.split(",")]
    modes = ["processes", "one-process"] if args.mode == "both" else [args.mode]
    # results[mode, side, batch] = [measures of each run]
    results, dropped = {}, {}
    load_before = os.getloadavg()
    for run in range(args.runs):
        for n in sizes:
            for mode in modes:
                _, ours, theirs, _ = MODES[mode]
                for side, measure in (("ostrel", lambda: ours(bench, args.events, n)),
                                      ("dv-processing", lambda: theirs(args.events, n))):
                    figures, lost = measure()
                    results.setdefault((mode, side, n), []).append(figures)
                    for where, count in lost.items():
                        dropped.setdefault((mode, side, n, where), []).append(count)
        print(f"run {run + 1} of {args.runs} done (load {os.getloadavg()[0]:.2f})", file=sys.stderr, flush=True)

    load_after = os.getloadavg()
    cores = sorted(os.sched_getaffinity(0))
    print(f"cores {','.join(map(str, cores))}; load average (1, 5, 15 min) {load_before[0]:.2f} {load_before[1]:.2f} "
          f"{load_before[2]:.2f} before, {load_after[0]:.2f} {load_after[1]:.2f} {load_after[2]:.2f} after")
    print(f"{args.events} events per run, {args.runs} runs alternated; min / median / max over the runs; "
          f"ratio = ostrel / dv-processing per run")
    for mode in modes:
        title, _, _, shown = MODES[mode]
        print(f"\n{title}:")
        print(f"{'batch':>7}  {'measure':<32}{'ostrel':>27}{'dv-processing':>27}{'ratio':>27}")
        for n in sizes:
            ours, theirs = results[mode, "ostrel", n], results[mode, "dv-processing", n]
            for key, label, scale in shown:
                a, b = [r[key] for r in ours], [r[key] for r in theirs]
                ratios = [x / y for x, y in zip(a, b)]
                print(f"{n:>7}  {label:<32}{spread(a, scale):>27}{spread(b, scale):>27}{spread(ratios, 1.0):>27}")
                unit = "events/s" if key == "rate" else "CPU-s per M events"
                name = f"{mode}, batches of {n}, {key}"
                benchkit.figure(name + ": ostrel", statistics.median(a), unit)
                benchkit.figure(name + ": dv-processing", statistics.median(b), unit)
                benchkit.figure(name + ": ostrel / dv-processing", statistics.median(ratios), "x")
        for n in sizes:
            a = [r["rate"] for r in results[mode, "ostrel", n]]
            b = [r["rate"] for r in results[mode, "dv-processing", n]]
            print(f"batches of {n}, rate ratio per run: " + " ".join(f"{x / y:.2f}" for x, y in zip(a, b)))
    print("\ndropped (events, summed over the runs):")
    for (mode, side, n, where), counts in sorted(dropped.items()):
        print(f"  {mode}, {side}, batches of {n}, {where}: {sum(counts)}")
    benchkit.report(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
