#pragma once
// What a served call learns of the board it drives, told by the board layers on the thread
// where they learn it: every USB transfer, every wait for a board's reply or for its link to
// take a packet. A node that runs served calls off its dispatcher (ElementWorkers) keeps, per
// element, whether its board has stopped answering, so that a silent board is told from a
// slow one by what the board did, never by how long a call runs. On a thread that runs no
// served call (a link's reader, a program's own) a report does nothing; either costs a
// thread-local read while the element's state does not change.
namespace kestrum {

// A transfer to or from the board, or a wait for its reply, timed out: the board did not answer.
void boardTimedOut() noexcept;
// The board answered: a transfer moved what it was asked to, a reply came, a packet was taken.
void boardAnswered() noexcept;

} // namespace kestrum
