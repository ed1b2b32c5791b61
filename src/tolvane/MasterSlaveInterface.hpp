#pragma once
// How the drivers of I2C chips reach their chips: through a master that queues writes
// and tagged read requests; the replies come back later, by way of the link, into the
// driver's own reply inbox.
#include <cstdint>
#include <vector>

#include "tolvane/PacketQueue.hpp"

namespace tolvane {

class MasterSlaveInterface {
public:
    virtual ~MasterSlaveInterface() = default;
    // Writes the bytes to the slave.
    virtual void write(int slave, const std::vector<std::uint8_t>& bytes) = 0;
    // Asks the slave for count bytes; the reply carries tag.
    virtual void issueRead(int slave, int count, int tag) = 0;
    // The same, telling `sending` where the request went before it waits for it to leave, so
    // that a request the link lost is not awaited. A master that cannot tell leaves it.
    virtual void issueRead(int slave, int count, int tag, Sending& sending)
    {
        (void)sending;
        issueRead(slave, count, tag);
    }
};

} // namespace tolvane
