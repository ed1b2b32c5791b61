#pragma once
// The block transport of one board's link: a pair of bulk endpoints, one from the
// board and one to it, carrying whole 1 KiB blocks. Every transfer ends by its
// time-out at the latest and says how many bytes it moved; the bytes of a buffer
// beyond that count are not the board's and are never decoded.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tolvane {

inline constexpr std::size_t blockBytes = 1024;
inline constexpr std::size_t blockWords = blockBytes / 4;

enum class TransferStatus : std::uint8_t {
    completed, // the whole buffer, or what the board had when it ended the transfer
    timedOut,  // the time-out passed (or the transfer was cancelled); bytes says what came before
    failed,    // the transfer broke off; bytes says what came before
};

struct TransferResult {
    std::size_t bytes = 0;
    TransferStatus status = TransferStatus::completed;
};

class TolvaneEndpoint {
public:
    virtual ~TolvaneEndpoint() = default;

    // One transfer from the board into buffer (a whole number of blocks), waiting at
    // most timeout for it. Answers the bytes that arrived, from the start of buffer.
    virtual TransferResult readTolvaneEndpoint(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) = 0;
    // One transfer of bytes (a whole number of blocks) to the board, waiting at most
    // timeout. Answers the bytes the board took.
    virtual TransferResult writeTolvaneEndpoint(std::span<const std::uint8_t> bytes,
                                                std::chrono::milliseconds timeout) = 0;
    // Ends the transfers in flight early, from another thread (they answer timedOut),
    // so that a link thread stops without waiting out its time-out. An endpoint whose
    // transfers cannot be cancelled leaves this empty: they still end by their time-out.
    virtual void cancelTransfers() {}
};

} // namespace tolvane
