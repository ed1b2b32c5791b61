"""Times turning received event batches into Python objects.

    OSTREL_BUILD_DIR=build-release PYTHONPATH=build-release/python taskset -c 2,3 \\
        python3 bench/python_events_bench.py [--events N] [--batch B] [--repeats R]

A pyzmq publisher streams N vantor::Event records (40 bytes each, batches of B) to a receiving
node, which hands every batch to a buffer sink and to an event counter. Once the counter has seen
all N (so every batch waits in the buffer's input), one get_events() call is timed: it takes the
batches into the buffer and returns them as a list of N Python objects. The list is kept until
the next repeat, as a program holding its events would, so the cyclic collector sees it.
Printed: events per second of that call (min / median / max over the repeats), and what was
dropped and where.
"""
import statistics
import struct
import sys
import time

import zmq

import benchkit
import ostrel


def main():
    args = benchkit.arguments(__doc__, events=1_000_000, batch=32768, repeats=7).parse_args()

    context = zmq.Context()
    publisher = context.socket(zmq.PUB)
    publisher.setsockopt(zmq.LINGER, 0)
    publisher.setsockopt(zmq.SNDHWM, 0)
    port = publisher.bind_to_random_port("tcp://127.0.0.1")
    receiver = ostrel.ZMQReceivingNode_vantor.Event()
    buffer = ostrel.BufferSinkNode_vantor_event()
    counter = ostrel.EventCounterSink_vantor_event()
    receiver.add_destination(buffer.get_input_channel())
    receiver.add_destination(counter.get_input_channel())
    receiver.set_receiver_endpoint("tcp://127.0.0.1:%d" % port)
    header = struct.pack("<Q", 0)
    while counter.get_count() == 0:  # until the subscription stands
        publisher.send_multipart([header, struct.pack("<QQQQII", 0, 0, 0, 0, 0, 0)])
        time.sleep(0.01)
    time.sleep(0.1)
    counter.get_count()
    buffer.get_events()

    batches = []
    for k in range((args.events + args.batch - 1) // args.batch):
        n = min(args.batch, args.events - k * args.batch)
        batches.append(b"".join(struct.pack("<QQQQII", 0, i % 480, i % 640, 0, k * args.batch + i, i & 1)
                                for i in range(n)))
    rates, held = [], None
    for _ in range(args.repeats):
        for body in batches:
            publisher.send_multipart([header, body])
        arrived, deadline = 0, time.perf_counter() + 60
        while arrived < args.events and time.perf_counter() < deadline:
            arrived += counter.get_count()
            time.sleep(0.001)
        start = time.perf_counter()
        events = buffer.get_events()
        took = time.perf_counter() - start
        if len(events) != args.events:
            print("only %d of %d events arrived" % (len(events), args.events), file=sys.stderr)
        rates.append(len(events) / took)
        held = events  # noqa: F841 (kept alive like a program's own data)
    dropped_buffer = getattr(buffer, "get_dropped_events", lambda: 0)()
    dropped_counter = getattr(counter, "get_dropped_events", lambda: 0)()
    print("received batches of %d into Python objects (get_events, %d events): min %.2f, median %.2f, "
          "max %.2f M events/s; dropped: %d at the buffer's input, %d at the counter's input"
          % (args.batch, args.events, min(rates) / 1e6, statistics.median(rates) / 1e6, max(rates) / 1e6,
             dropped_buffer, dropped_counter))
    benchkit.figure("get_events into Python objects (median)", statistics.median(rates), "events/s")
    receiver.remove_destination(buffer.get_input_channel())
    receiver.remove_destination(counter.get_input_channel())
    publisher.close()
    context.term()
    benchkit.report(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
