"""A flood of unthrottled chip words through an emulated board and the road behind it, and the
account a client makes of it once the road is drained: every word the chip emitted was counted as
an event or dropped somewhere a client can read the drop, exactly, however the two split.

A family's test opens its board through a node in this process (local_store), wires the board's
output into a counter of this process, and hands flood() what to call; the drops it names are the
board's, read through the board's proxies as any client reads them."""
import contextlib
import time

import ostrel

# The chips' output words are 8 bytes: a full link packet of 256 bytes carries 32 of them.
WORD_BYTES = 8
WORDS_PER_PACKET = 32
# A seed for the emulated chips' random packet sizes: a flood in packets of 1 to 32 words
# tests that the drops are counted by what the packets carried, not by the packet.
RANDOM_SIZES_SEED = 7
# What a chip module's inbox holds, in packets.
INBOX_PACKETS = 65536
# Words a flood emits at least: several inboxes' worth, so that a reader slower than the chip
# leaves the inbox full and dropping.
FLOOD_WORDS = 4 * INBOX_PACKETS * WORDS_PER_PACKET
# A loaded machine still drains the road well within this.
DRAIN_TIMEOUT = 60.0


class Account:
    """Words the chip emitted, events counted, and the words lost by where a client read the loss."""

    def __init__(self, emitted, counted, drops):
        self.emitted, self.counted, self.drops = emitted, counted, dict(drops)

    @property
    def accounted(self):
        return self.counted + sum(self.drops.values())

    @property
    def exact(self):
        return self.accounted == self.emitted

    def __repr__(self):
        lost = ", ".join("%s %d" % item for item in self.drops.items())
        return "emitted %d, counted %d, dropped: %s (accounted %d)" % (self.emitted, self.counted, lost,
                                                                       self.accounted)


def flood(emit, stop, emitted, count, drops, words=FLOOD_WORDS, timeout=DRAIN_TIMEOUT):
    """emit() starts the chip sending without pause; once emitted() reaches `words`, stop() ends it
    and emitted() is final. count() answers the events counted since it was last called (a
    counter's get_count); drops() the words lost so far, by where, as a client reads them. Polls
    until the road is drained (counted and dropped reach what was emitted) or the time is up, and
    answers the account then."""
    deadline = time.monotonic() + timeout
    counted = 0
    emit()
    try:
        while emitted() < words:
            counted += count()  # the counter keeps up while the chip sends
            assert time.monotonic() < deadline, "the chip sent only %d words in %.0f s" % (emitted(), timeout)
    finally:
        stop()
    total = emitted()
    while True:
        more = count()
        counted += more
        account = Account(total, counted, drops())
        if account.accounted >= total or time.monotonic() > deadline:
            return account
        if not more:
            time.sleep(0.01)  # a road to watch, not a time to wait for


def link_module_drops(module, link, counter):
    """What a board's chip module (a link module), its board link and the counter behind it let
    go, in words: the module's inbox and its undecoded packets and pieces, the link's packets that
    no module took or that a read cut short (their payload bytes in the chip's words), and the
    batches the counter's input had no room for."""
    statistics = link()
    return {"module inbox": module.dropped_words(),
            "unread packets": module.unread_words(),
            "short words": module.short_words(),
            "refused words": module.refused_words(),
            "link": (statistics.bytes_dropped + statistics.incomplete_bytes) // WORD_BYTES,
            "counter input": counter.get_dropped_events()}


def packing(chip, kind):
    """Makes the emulated chip send what it plays in full packets ("full") or in packets of
    seeded random sizes ("random")."""
    if kind == "random":
        chip.pack_randomly(RANDOM_SIZES_SEED)
    else:
        chip.pack_fully()


@contextlib.contextmanager
def local_store(node_id, client_id, name, prepare=None):
    """A device server's node in this process, mirrored as ostrel.<name> (which it yields): boards
    plugged into this process' emulation are opened through it, and a board's source node takes a
    channel of this process as its destination. prepare(node), when given, runs on the node first
    (the open rows of boards that the node opens itself)."""
    node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", node_id)
    try:
        if prepare is not None:
            prepare(node)
        ostrel.setup_local_node(node.receiver_endpoint(), node.sender_endpoint(), client_id)
        ostrel.open_remote_node(node_id, name)
        yield getattr(ostrel, name)
    finally:
        if hasattr(ostrel, name):
            ostrel.close_remote_node(name)
        del node
