/*
 * Holds the parts of the invoker that do not depend on the served type: one process-wide count of
 * refused sets, raised by the hop steps, and the throwing functions apply ends in when a message
 * fails its checks.
 */
#include "kestrum/node/Invoker.hpp"

#include <atomic>

namespace kestrum::invoker {

namespace {
// Dispatcher and worker threads may raise this at once; relaxed order is enough, as no other data
// is published through it.
std::atomic<std::uint64_t> refusedSetCount{0};
} // namespace

std::uint64_t refusedSets() noexcept { return refusedSetCount.load(std::memory_order_relaxed); }

namespace detail {

void countRefusedSet() noexcept { refusedSetCount.fetch_add(1, std::memory_order_relaxed); }

void throwUnknownCommand(std::uint32_t command)
{
    throw std::runtime_error("Unknown command " + std::to_string(command));
}

void throwCommandNotServed(StoreCommand command, const std::string& what)
{
    throw std::runtime_error("Command '" + std::string(storeCommandName(command)) + "' is not served by " + what);
}

void throwIndexOutOfRange(StoreCommand command, std::uint64_t index, std::size_t rows, const std::string& type)
{
    // Call and internal index the function table instead: index 5 against one row ends in "has 1
    // function".
    const bool member = command == StoreCommand::get || command == StoreCommand::set;
    const std::string table = member ? "member" : "function";
    std::string text = "Tuple index out of range! " + std::string(storeCommandName(command)) + " with " + table +
                       " index " + std::to_string(index) + ", but " + type + " has " + std::to_string(rows) + " " +
                       table + (rows == 1 ? "" : "s");
    throw std::out_of_range(text);
}

void throwTooDeep()
{
    // A depth of 64 still passes; apply throws from 65.
    throw std::runtime_error("Too many hops in one message (at most " + std::to_string(maxHopDepth) + ")");
}

} // namespace detail
} // namespace kestrum::invoker
