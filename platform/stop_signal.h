// Ctrl-C (SIGINT) and SIGTERM as a request to stop: a long run asks for it between units of
// work and ends cleanly instead of being killed in the middle of a file.
#pragma once

namespace platform {

enum class StopSignal { None, Interrupt, Terminate };

// From now on SIGINT and SIGTERM only record the request. A second signal of either kind ends
// the process at once with 128 + its number, for a user who will not wait.
void catch_stop_signals();

// The first stop signal received since catch_stop_signals, if any. Safe from any thread.
StopSignal stop_signal();

}  // namespace platform
