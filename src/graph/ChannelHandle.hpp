#pragma once
// Input handles travel between processes and Python as boxed pointers; only
// the process that boxed a handle, and only while its node lives, gets it back.
#include <any>

#include "iris/NodeInterface.hpp"
#include "kestrum/wire/BoxedPtr.hpp"

namespace graph::nodes::detail {

inline kestrum::BoxedPtr boxChannelHandle(const std::any* handle) { return iris::boxInput(handle); }

// Null for a handle of another process, of another type, or of a node that is gone.
inline const std::any* unboxChannelHandle(const kestrum::BoxedPtr& boxed) noexcept { return iris::unboxInput(boxed); }

} // namespace graph::nodes::detail
