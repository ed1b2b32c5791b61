#include "mirel2/emulation/Chip.hpp"

template class chip::cnn::emulated::Chip<mirel2::emulated::InputWords>;

namespace mirel2::emulated::words {

std::uint64_t monitor(std::uint32_t value) { return withKind(12, 1u << 21 | (value & 0xFFFFFu)); }

} // namespace mirel2::emulated::words
