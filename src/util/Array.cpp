/*
 * Compiles the array conversions, checks and archive code once for a fixed set of element types
 * and ranks, so that users of the header alone can link against them.
 */
#include "util/Array.hpp"

#include "util/ArrayArchive.hpp"
#include "util/ArrayOperations.hpp"

namespace util::tensor {

// checkArray is named with N twice, for the outermost list level. serialize takes a non-const
// array for output archives too, since one template both saves and loads.
#define UTIL_TENSOR_ARRAY_INSTANCE(T, N)                                                               \
    template Array<T, N> arrayFromVector<T, N>(const NestedList<T, N>&);                               \
    template bool checkArray<T, N, N>(std::array<Extents, N>, const NestedList<T, N>&);               \
    template NestedList<T, N> buildList<T, N>(const Array<T, N>&);                                     \
    template void assignFromList<T, N>(Array<T, N>&, const NestedList<T, N>&);                         \
    template std::string inconsistency<T, N>(const Array<T, N>&);                                      \
    template void checkInvariants<T, N>(const Array<T, N>&);                                           \
    template void serialize(cereal::ComposablePortableBinaryOutputArchive&, Array<T, N>&);             \
    template void serialize(cereal::ComposablePortableBinaryInputArchive&, Array<T, N>&);              \
    template void serialize(cereal::JSONOutputArchive&, Array<T, N>&);                                 \
    template void serialize(cereal::JSONInputArchive&, Array<T, N>&);

// These pairs match the Array aliases of the header: a new alias needs its line here, and a
// repeated pair does not compile.
UTIL_TENSOR_ARRAY_INSTANCE(std::int8_t, 2)
UTIL_TENSOR_ARRAY_INSTANCE(std::int8_t, 4)
UTIL_TENSOR_ARRAY_INSTANCE(bool, 4)
UTIL_TENSOR_ARRAY_INSTANCE(std::int16_t, 1)
UTIL_TENSOR_ARRAY_INSTANCE(bool, 1)
UTIL_TENSOR_ARRAY_INSTANCE(std::int16_t, 3)
UTIL_TENSOR_ARRAY_INSTANCE(bool, 3)
#undef UTIL_TENSOR_ARRAY_INSTANCE

} // namespace util::tensor
