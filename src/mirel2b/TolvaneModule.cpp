/*
 * Compiles the module and its two base templates here, matching the header's extern declarations.
 */
#include "mirel2b/TolvaneModule.hpp"

namespace mirel2bTestboard {

TolvaneModule::TolvaneModule(tolvane::PacketQueue& outgoing, std::uint8_t moduleId) : CnnLinkModule(moduleId, outgoing)
{
}

TolvaneModule::~TolvaneModule() = default;

// Reads the counter inside withReplies, the base's access to the reply matching.
std::uint64_t TolvaneModule::refusedBatches() const
{
    return withReplies([](const Replies& replies) { return replies.refusedBatches(); });
}

} // namespace mirel2bTestboard

template class chip::LinkModule<mirel2b::Family>;
template class chip::cnn::CnnLinkModule<mirel2b::Family, mirel2bTestboard::TolvaneModule>;
