#pragma once
#include <cstdint>
#include <string>

#include "kestrum/meta/Meta.hpp"

namespace kestrum {

// Reference to one element of a node's store.
struct StoreRef {
    std::uint64_t storeId = 0;
    std::uint64_t objId = 0;

    std::string operator()() const
    {
        return "kestrum::StoreRef{ storeId = " + std::to_string(storeId) + ", objId = " + std::to_string(objId) + "}";
    }
    friend bool operator==(const StoreRef&, const StoreRef&) = default;
};

} // namespace kestrum

KESTRUM_MEMBERS(kestrum::StoreRef, "kestrum::StoreRef", (KESTRUM_MEMBER(storeId), KESTRUM_MEMBER(objId)),
                (kestrum::Constructor<>{}));
