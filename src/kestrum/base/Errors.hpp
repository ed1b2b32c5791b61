#pragma once
// The errors of a remote call, by kind: what the node's input, the dispatcher and a caller's
// future throw, and what the Python layer turns into its exception classes.
#include <stdexcept>

namespace kestrum {

// The serving node answered with an error (its text), no answer came in time
// ("RPC timeout!"), or the request could not be sent.
class RemoteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The call's way to its server went before its answer came: the connection was lost, the
// message could not be sent, or the node (or the mirror) it went through was closed. Its
// answer will not come; the text says which.
class ConnectionLost : public RemoteError {
public:
    using RemoteError::RemoteError;
};

// The serving node answered with an error, and said that the board the call's element drives
// has stopped answering and stays silent (its calls wait out a time-out each, one after another).
class BoardSilent : public RemoteError {
public:
    using RemoteError::RemoteError;
};

// The call's own deadline passed without an answer.
class CallTimedOut : public RemoteError {
public:
    using RemoteError::RemoteError;
};

} // namespace kestrum
