#pragma once
// A board's link on a scripted endpoint, with modules 2 and 3 collecting what the
// dispatcher hands them.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "ScriptedEndpoint.hpp"
#include "tolvane/PacketBuffer.hpp"
#include "tolvane/Tolvane.hpp"
#include "tolvane/TolvaneReaderWriter.hpp"

namespace linktest {

// Packets handed to the modules, as they travelled (header and payload words).
class Collector {
public:
    void add(const tolvane::PacketBuffer& packet)
    {
        {
            std::lock_guard lock(mutex_);
            packets_.push_back(wireWords(packet));
        }
        arrived_.notify_all();
    }
    std::vector<Words> packets() const
    {
        std::lock_guard lock(mutex_);
        return packets_;
    }
    std::vector<Words> takeAll()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(packets_, {});
    }
    // Waits (bounded, against hangs) until n packets have arrived.
    bool waitFor(std::size_t n, std::chrono::seconds bound = std::chrono::seconds(60))
    {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, bound, [&] { return packets_.size() >= n; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Words> packets_;
};

struct LinkRig {
    ScriptedEndpoint endpoint;
    tolvane::Tolvane hub;
    Collector modules;
    tolvane::TolvaneReaderWriter readerWriter{endpoint, hub.outgoingQueue(), hub.incomingQueue()};

    LinkRig()
    {
        auto dispatcher = readerWriter.getPacketDispatcher();
        for (std::uint8_t id : {2, 3}) {
            auto keep = [this](tolvane::PacketBufferPtr p) { modules.add(*p); };
            dispatcher->setDispatchEntryEv32(id, keep);
            dispatcher->setDispatchEntryRaw(id, keep);
        }
    }
    ~LinkRig() { readerWriter.stop(); }
};

// A finished outgoing packet of the given payload size whose bytes are derived from seed.
inline tolvane::PacketBufferPtr outgoing(std::uint8_t moduleId, std::size_t payloadBytes, std::uint32_t seed)
{
    auto p = tolvane::Tolvane::getRawPacketBuffer(moduleId, tolvane::HdrExtFmt::chipInputWords,
                                                  tolvane::PktFmt::extended);
    for (std::size_t i = 0; i < payloadBytes; ++i) p->push_back(std::uint8_t(seed * 13 + i * 5 + 3), 1);
    p->prepToSend();
    return p;
}

} // namespace linktest
