#pragma once
// The table that routes each complete packet read from the link to its module: two
// handlers per module id, one for raw-format and one for extended-format packets.
// Handlers run on the link thread under the table's shared lock, so they only
// enqueue or forward, and never register handlers themselves.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "tolvane/PacketBuffer.hpp"
#include "tolvane/PacketQueue.hpp"
#include "tolvane/ReceivedQueue.hpp"

namespace tolvane {

class PacketDispatcher {
public:
    using Handler = std::function<void(PacketBufferPtr)>;
    static constexpr std::size_t MaxModules = 49;

    struct ModuleTableEntry {
        Handler raw;      // format 0x0000
        Handler extended; // format 0x4000
    };

    // Every handler starts as defaultPktFunc.
    PacketDispatcher();
    PacketDispatcher(const PacketDispatcher&) = delete;
    PacketDispatcher& operator=(const PacketDispatcher&) = delete;

    // Note the pairing: the "Ev32" setter routes the raw format and the "Raw" setter
    // the extended format (I2C replies are extended packets). Both throw
    // std::out_of_range for a module id of MaxModules or more and
    // std::invalid_argument for an empty handler.
    void setDispatchEntryEv32(std::uint8_t moduleId, Handler f);
    void setDispatchEntryRaw(std::uint8_t moduleId, Handler f);
    // Routes both formats of the module straight into the queue, which must outlive the
    // entry. Within a Batch the packets for a queue are gathered and appended together
    // (in order) instead of one lock per packet: the path of a module that streams.
    void setDispatchQueue(std::uint8_t moduleId, PacketQueue& queue);
    // The same into a streaming module's inbox: a link that reads into blocks of its own
    // hands it views of them (TolvaneReaderWriter), in order with the packets it assembled.
    void setDispatchQueue(std::uint8_t moduleId, ReceivedQueue& queue);
    Handler getDispatchEntryEv32(std::uint8_t moduleId) const;
    Handler getDispatchEntryRaw(std::uint8_t moduleId) const;

    // Hands the packet to its handler. Answers false when no module takes it (a module
    // id beyond the table, a route or register-pair format, or a module without a
    // handler for its format): the packet is then back in the pool.
    bool dispatch(PacketBufferPtr packet) const;

    // Where a Batch gathers the packets for queue entries. A caller that dispatches batch
    // after batch (the link, once per read) keeps one and hands it to each, so that the
    // gathering allocates nothing per batch.
    class Staging {
    public:
        Staging() = default;
        Staging(const Staging&) = delete;
        Staging& operator=(const Staging&) = delete;

    private:
        friend class PacketDispatcher;
        struct Staged {
            PacketQueue* queue = nullptr;
            std::vector<PacketBufferPtr> packets;
        };
        struct StagedReceived {
            ReceivedQueue* queue = nullptr;
            std::vector<ReceivedPacket> packets;
        };
        std::vector<Staged> staged_;
        std::vector<StagedReceived> received_;
    };

    // Many packets under one hold of the shared lock: the link dispatches a whole read
    // this way. Setters wait until the batch ends. Packets for queue entries reach their
    // queue in groups, the last when the batch ends. The staging, a batch's own or the
    // caller's, is used by one batch at a time.
    class Batch {
    public:
        explicit Batch(const PacketDispatcher& dispatcher) : Batch(dispatcher, own_) {}
        Batch(const PacketDispatcher& dispatcher, Staging& staging)
            : dispatcher_(dispatcher), lock_(dispatcher.mutex_), staging_(staging)
        {
        }
        ~Batch() { flush(); }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        bool dispatch(PacketBufferPtr packet) const
        {
            if (!packet) return false;
            // A stream's packets mostly go where the ones before them went: their route,
            // once looked up, names their group.
            const std::uint8_t known = routes_[routeOf(packet->header)];
            if (known >= receivedRoute && known < handlerRoute) {
                stage(staging_.received_[known - receivedRoute], ReceivedPacket(std::move(packet)));
                return true;
            }
            if (known >= receivedRoute) return dispatchRouted(std::move(packet));
            stage(staging_.staged_[known], std::move(packet));
            return true;
        }
        // Whether a packet of that header goes to an inbox of received packets, which takes a
        // view of it (dispatchView); the others go to dispatch, whole.
        bool takesViews(std::uint32_t header) const
        {
            std::uint8_t known = routes_[routeOf(header)];
            if (known == unknownRoute) known = lookUp(header);
            return known >= receivedRoute && known < handlerRoute;
        }
        // A view of a packet for which takesViews said so.
        void dispatchView(ReceivedPacket packet) const
        {
            StagedReceived& staged = staging_.received_[routes_[routeOf(packet.header())] - receivedRoute];
            stage(staged, std::move(packet));
        }

    private:
        using Staged = Staging::Staged;
        using StagedReceived = Staging::StagedReceived;
        static constexpr std::size_t group = 256;
        // Routes not looked up yet, and routes to a handler rather than a queue; routes to a
        // queue of buffers are their staging's index, those to an inbox of received packets
        // theirs from receivedRoute on.
        static constexpr std::uint8_t unknownRoute = 0xFF;
        static constexpr std::uint8_t handlerRoute = 0xFE;
        static constexpr std::uint8_t receivedRoute = 0x80;
        // Module id and format: header bits 8-15.
        static std::uint8_t routeOf(std::uint32_t header) { return static_cast<std::uint8_t>(header >> 8); }
        static void stage(Staged& staged, PacketBufferPtr packet)
        {
            staged.packets.push_back(std::move(packet));
            if (staged.packets.size() >= group) staged.queue->enqueueAll(staged.packets);
        }
        static void stage(StagedReceived& staged, ReceivedPacket packet)
        {
            staged.packets.push_back(std::move(packet));
            if (staged.packets.size() >= group) staged.queue->enqueueAll(staged.packets);
        }
        // The route of that header, looked up and noted.
        std::uint8_t lookUp(std::uint32_t header) const;
        bool dispatchRouted(PacketBufferPtr packet) const;
        void flush() const noexcept;

        Staging own_; // made before the members that refer to it
        const PacketDispatcher& dispatcher_;
        std::shared_lock<std::shared_mutex> lock_;
        Staging& staging_;
        // Entries of the staging that this batch routes to; the rest wait for later batches.
        mutable std::size_t used_ = 0;
        mutable std::size_t usedReceived_ = 0;
        mutable std::array<std::uint8_t, 256> routes_ = filledRoutes();
        static constexpr std::array<std::uint8_t, 256> filledRoutes()
        {
            std::array<std::uint8_t, 256> routes{};
            routes.fill(unknownRoute);
            return routes;
        }
    };

    // Lets the packet go, back to the pool.
    static void defaultPktFunc(PacketBufferPtr packet);

private:
    struct Entry {
        ModuleTableEntry handlers;
        bool rawSet = false;
        bool extendedSet = false;
        PacketQueue* rawQueue = nullptr; // set by setDispatchQueue, cleared by the setters
        PacketQueue* extendedQueue = nullptr;
        ReceivedQueue* rawReceived = nullptr;
        ReceivedQueue* extendedReceived = nullptr;
    };
    // The queue entry of a packet of that header, or null when a handler takes it (or nothing does).
    PacketQueue* queueOf(std::uint32_t header) const;
    ReceivedQueue* receivedQueueOf(std::uint32_t header) const;
    static void checkModuleId(std::uint8_t moduleId);
    bool dispatchLocked(PacketBufferPtr packet) const;

    mutable std::shared_mutex mutex_;
    std::array<Entry, MaxModules> table_;
};

} // namespace tolvane
