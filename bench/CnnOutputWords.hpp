#pragma once
// Output words of the CNN chips for their codec benchmarks: spikes of
// the nine layers, or with `mixed` a quarter of the other kinds, every payload bit random.
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace chipbench {

inline std::vector<std::uint64_t> cnnOutputWords(std::size_t count, bool mixed)
{
    std::mt19937_64 random(7);
    std::vector<std::uint64_t> words(count);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::uint64_t r = random();
        const std::uint64_t kind = !mixed || (r & 7) < 6 ? (r >> 3) % 9 : 9 + (r >> 3) % 7;
        words[i] = (static_cast<std::uint64_t>(i) << 32) | (kind << 22) | ((r >> 16) & 0x3FFFFF);
    }
    return words;
}

} // namespace chipbench
