#pragma once
// A board-link endpoint played from a script, and the board's side of the framing.
//
// Each endpoint read takes the next scripted read: the bytes that arrive (whole
// blocks, a piece of one, or nothing) and how the transfer ends. A read with nothing
// scripted is a silent board: it waits for its time-out, a cancel or a newly scripted
// read, whichever comes first. Writes are recorded and answered as the write mode says.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tolvane/PacketBuffer.hpp"
#include "tolvane/TolvaneEndpoint.hpp"

namespace linktest {

using Words = std::vector<std::uint32_t>;
using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf(const Words& words)
{
    Bytes bytes(words.size() * 4);
    if (!words.empty()) std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

inline Words wordsOf(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() % 4 != 0) throw std::invalid_argument("not a whole number of words");
    Words words(bytes.size() / 4);
    if (!words.empty()) std::memcpy(words.data(), bytes.data(), bytes.size());
    return words;
}

// ---- The board's side of the framing ----

// Header word of a packet coming from the board.
inline std::uint32_t header(std::uint8_t moduleId, tolvane::PktFmt fmt, std::size_t payloadBytes,
                            std::uint8_t ext = 0)
{
    const auto length = static_cast<std::uint32_t>(payloadBytes - 1);
    std::uint32_t word = static_cast<std::uint32_t>(fmt) | (std::uint32_t(moduleId) & 0x3F) << 8 | length;
    if (fmt == tolvane::PktFmt::extended) word |= length << 16 | std::uint32_t(ext) << 24;
    return word;
}

// A packet as the board sends it: header, then payload words with distinct contents
// (zero padded past payloadBytes).
inline Words packet(std::uint8_t moduleId, tolvane::PktFmt fmt, std::size_t payloadBytes, std::uint32_t seed,
                    std::uint8_t ext = 0)
{
    Words words{header(moduleId, fmt, payloadBytes, ext)};
    Bytes payload((payloadBytes + 3) / 4 * 4, 0);
    for (std::size_t i = 0; i < payloadBytes; ++i) payload[i] = static_cast<std::uint8_t>(seed * 31 + i * 7 + 1);
    const Words payloadWords = wordsOf(payload);
    words.insert(words.end(), payloadWords.begin(), payloadWords.end());
    return words;
}

// One block: the credit, then the words, zero-filled to 256 words.
inline Words block(std::uint32_t credit, const Words& words = {})
{
    if (words.size() > tolvane::blockWords - 1) throw std::invalid_argument("more than 255 words in a block");
    Words out(tolvane::blockWords, 0);
    out[0] = credit;
    std::copy(words.begin(), words.end(), out.begin() + 1);
    return out;
}

// Packets framed into blocks as the FPGA frames them: back to back from word 1, a
// packet that does not fit continuing at word 1 of the next block. Every block
// carries the credit.
inline std::vector<Words> frame(const std::vector<Words>& packets, std::uint32_t credit)
{
    std::vector<Words> blocks;
    std::size_t at = tolvane::blockWords;
    auto put = [&](std::uint32_t word) {
        if (at == tolvane::blockWords) {
            blocks.push_back(Words(tolvane::blockWords, 0));
            blocks.back()[0] = credit;
            at = 1;
        }
        blocks.back()[at++] = word;
    };
    for (const auto& p : packets)
        for (std::uint32_t word : p) put(word);
    return blocks;
}

inline Words concat(const std::vector<Words>& blocks)
{
    Words out;
    for (const auto& b : blocks) out.insert(out.end(), b.begin(), b.end());
    return out;
}

// A received packet as it travelled: header, then its payload words.
inline Words wireWords(const tolvane::PacketBuffer& packet)
{
    Words words(packet.wireWords());
    std::memcpy(words.data(), packet.wire(), words.size() * 4);
    return words;
}

// ---- The endpoint ----

struct ScriptedRead {
    Bytes bytes;
    tolvane::TransferStatus status = tolvane::TransferStatus::completed;
    bool silent = false;                  // nothing arrives; waits out the time-out or a cancel
    std::optional<std::size_t> reported;  // a byte count other than what arrived (a lying endpoint)
};

class ScriptedEndpoint : public tolvane::TolvaneEndpoint {
public:
    enum class WriteMode { accept, fail, takeHalf };

    void pushRead(ScriptedRead read)
    {
        {
            std::lock_guard lock(mutex_);
            script_.push_back(std::move(read));
        }
        changed_.notify_all();
    }
    void pushBytes(Bytes bytes, tolvane::TransferStatus status = tolvane::TransferStatus::completed)
    {
        pushRead({std::move(bytes), status, false, std::nullopt});
    }
    void pushBlocks(const std::vector<Words>& blocks,
                    tolvane::TransferStatus status = tolvane::TransferStatus::completed)
    {
        pushBytes(bytesOf(concat(blocks)), status);
    }
    void pushSilent() { pushRead({{}, tolvane::TransferStatus::timedOut, true, std::nullopt}); }
    void pushFailed(Bytes arrived = {})
    {
        pushRead({std::move(arrived), tolvane::TransferStatus::failed, false, std::nullopt});
    }

    void setWriteMode(WriteMode mode)
    {
        std::lock_guard lock(mutex_);
        writeMode_ = mode;
    }
    std::vector<Bytes> takeWrites()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(writes_, {});
    }
    std::size_t readsStarted() const
    {
        std::lock_guard lock(mutex_);
        return readsStarted_;
    }
    std::size_t scriptLeft() const
    {
        std::lock_guard lock(mutex_);
        return script_.size();
    }
    // Waits (bounded, against hangs) until n reads have begun, or until a read waits on
    // an empty script; true when it happened.
    bool waitForReadsStarted(std::size_t n, std::chrono::seconds bound = std::chrono::seconds(30))
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return readsStarted_ >= n; });
    }
    bool waitForIdle(std::chrono::seconds bound = std::chrono::seconds(30))
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return waitingOnEmptyScript_; });
    }

    tolvane::TransferResult readTolvaneEndpoint(std::span<std::uint8_t> buffer,
                                                std::chrono::milliseconds timeout) override
    {
        std::unique_lock lock(mutex_);
        ++readsStarted_;
        const std::uint64_t generation = cancelGeneration_;
        changed_.notify_all();
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        if (script_.empty()) {
            waitingOnEmptyScript_ = true;
            changed_.notify_all();
            changed_.wait_until(lock, deadline, [&] { return !script_.empty() || cancelGeneration_ != generation; });
            waitingOnEmptyScript_ = false;
            if (script_.empty()) return {0, tolvane::TransferStatus::timedOut};
        }
        ScriptedRead read = std::move(script_.front());
        script_.pop_front();
        if (read.silent) {
            changed_.wait_until(lock, deadline, [&] { return cancelGeneration_ != generation; });
            return {0, tolvane::TransferStatus::timedOut};
        }
        const std::size_t n = std::min(read.bytes.size(), buffer.size());
        std::copy_n(read.bytes.begin(), n, buffer.begin());
        return {read.reported.value_or(n), read.status};
    }

    tolvane::TransferResult writeTolvaneEndpoint(std::span<const std::uint8_t> bytes,
                                                 std::chrono::milliseconds) override
    {
        std::lock_guard lock(mutex_);
        writes_.emplace_back(bytes.begin(), bytes.end());
        switch (writeMode_) {
        case WriteMode::fail: return {0, tolvane::TransferStatus::failed};
        case WriteMode::takeHalf: return {bytes.size() / 2, tolvane::TransferStatus::timedOut};
        case WriteMode::accept: break;
        }
        return {bytes.size(), tolvane::TransferStatus::completed};
    }

    void cancelTransfers() override
    {
        {
            std::lock_guard lock(mutex_);
            ++cancelGeneration_;
        }
        changed_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<ScriptedRead> script_;
    std::vector<Bytes> writes_;
    WriteMode writeMode_ = WriteMode::accept;
    std::size_t readsStarted_ = 0;
    std::uint64_t cancelGeneration_ = 0;
    bool waitingOnEmptyScript_ = false;
};

} // namespace linktest
