#include "mirel/TolvaneModule.hpp"

namespace mirelDevKit {

TolvaneModule::TolvaneModule(tolvane::PacketQueue& outgoing) : ChipModule(outgoing) {}

TolvaneModule::~TolvaneModule() = default;

} // namespace mirelDevKit

template class chip::LinkModule<mirel::Family>;
template class chip::mireldesign::ChipModule<mirel::Family>;
