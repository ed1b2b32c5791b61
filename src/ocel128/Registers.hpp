#pragma once
// The sensor's twenty 8-bit configuration registers as data: one row per field (register
// index, lowest bit, width, the member that feeds it). A register's word is its fields,
// each value cut to its width, OR'ed together; bits of no field stay 0. The rows of a
// block are in register order, so the block's registers are written in that order.
#include <cstdint>
#include <span>

#include "ocel128/Configuration.hpp"
#include "util/BitField.hpp"

namespace ocel128::event {

// The pooling code: 4 gives 2, 2 gives 1, everything else (1 included) 0.
std::uint8_t translateDVSPooling(std::uint64_t pooling);
// Each flag stored inverted: bit 2 NOT merge, bit 1 NOT onChannel, bit 0 NOT offChannel.
std::uint8_t interpretImageMode(bool merge, bool onChannel, bool offChannel);

} // namespace ocel128::event

namespace ocel128::registers {

// The records one block of registers reads.
struct DvsSources {
    const configuration::DvsLayerConfig& layer;
    const configuration::DvsCoreFactoryConfig& core;
    const configuration::DvsDebugConfig& debug;
};
struct FilterSources {
    const configuration::DvsFilterConfig& filter;
    const configuration::DvsFilterFactoryConfig& factory;
    const configuration::FilterDebugConfig& debug;
};

template <class Sources>
struct FieldRow {
    std::uint8_t index; // the register
    util::bits::Field field;
    const char* source; // the member, as the records name it
    std::uint64_t (*value)(const Sources&);
};

// Registers 0, 1 and 16 to 28: the sensor core and its event path.
std::span<const FieldRow<DvsSources>> dvsFields();
// Registers 32 to 36: the noise filter.
std::span<const FieldRow<FilterSources>> filterFields();

} // namespace ocel128::registers
