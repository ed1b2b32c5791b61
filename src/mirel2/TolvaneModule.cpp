/*
 * Builds the chip module on its shared base and compiles both base templates for mirel2 here.
 */
#include "mirel2/TolvaneModule.hpp"

namespace mirel2 {

TolvaneModule::TolvaneModule(std::uint8_t moduleId, tolvane::PacketQueue& outgoing) : CnnLinkModule(moduleId, outgoing)
{
}

TolvaneModule::~TolvaneModule() = default;

} // namespace mirel2

template class chip::LinkModule<mirel2::Family>;
template class chip::cnn::CnnLinkModule<mirel2::Family, mirel2::TolvaneModule>;
