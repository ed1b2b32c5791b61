#include "fennic/TolvaneModule.hpp"

namespace fennicDevKit {

TolvaneModule::TolvaneModule(tolvane::PacketQueue& outgoing) : ChipModule(outgoing) {}

TolvaneModule::~TolvaneModule() = default;

} // namespace fennicDevKit

template class chip::LinkModule<fennic::Family>;
template class chip::mireldesign::ChipModule<fennic::Family>;
