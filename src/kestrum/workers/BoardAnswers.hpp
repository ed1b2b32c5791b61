#pragma once
// What a served call learns of the board it drives, told by the board layers on the thread
// where they learn it: every USB transfer, every wait for a board's reply or for its link to
// take a packet. A node that runs served calls off its dispatcher (ElementWorkers) keeps, per
// element, whether its board has stopped answering, so that a silent board is told from a
// slow one by what the board did, never by how long a call runs. On a thread that runs no
// served call (a link's reader, a program's own) a report does nothing; either costs a
// thread-local read while the element's state does not change.
#include <cstdint>

namespace kestrum {

// Which board a report is of: one value for each board plugged in, the same for every layer of
// it (its USB device, its link's queues, its chips' reply inboxes), so that one element driving
// several boards (the device controller opens them all) is not taken as silent for two boards'
// time-outs. anyBoard: a layer that cannot tell, taken as the board of any report.
using BoardKey = std::uint64_t;
inline constexpr BoardKey anyBoard = 0;

// A transfer to or from the board, or a wait for its reply, timed out: the board did not answer.
void boardTimedOut(BoardKey board) noexcept;
// The board answered: a transfer moved what it was asked to, a reply came, a packet was taken.
// Whichever board it is, the call's element answers again.
void boardAnswered(BoardKey board) noexcept;

} // namespace kestrum
