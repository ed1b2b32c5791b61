#include "tolvane/modules/MonitorModule.hpp"

#include "tolvane/modules/AtisModule.hpp"
#include "tolvane/modules/Cluster.hpp"

namespace tolvane::modules {

MonitorModule::MonitorModule(int moduleId, PacketQueue& outgoing) : channel_(moduleId, outgoing) {}

void MonitorModule::sendConfig(std::uint16_t address, std::uint16_t value)
{
    // The row of both monitor modules that serve it.
    channel_.requireDelivered(channel_.sendRegisterWrite(address, value),
                              kestrum::rowOf<atismodule::AtisModule, cluster::Cluster>("sendConfig"));
}

} // namespace tolvane::modules
