/*
 * Keeps one list of the shared pair and array types and applies it twice: here to declare them,
 * and in the matching source file to instantiate them. A type added to the list therefore reaches
 * both.
 */
#pragma once
// The shared value types that configuration records hold: pairs and arrays.
#include <cstdint>

#include "kestrum/node/TypeList.hpp"
#include "util/Array.hpp"
#include "util/Vec2.hpp"

// X is supplied by whoever expands the list. Arrays appear under alias names without commas,
// because a comma between angle brackets would split the type into two macro arguments.
#define UTIL_TYPES(X)                                                                                  \
    X(local, util::Vec2<std::uint8_t>)                                                                 \
    X(local, util::Vec2<bool>)                                                                         \
    X(local, util::Vec2<std::int32_t>)                                                                 \
    X(local, util::Vec2<std::uint32_t>)                                                                \
    X(local, util::tensor::Array2Int8)                                                                 \
    X(local, util::tensor::Array4Int8)                                                                 \
    X(local, util::tensor::Array4Bool)                                                                 \
    X(local, util::tensor::Array1Int16)                                                                \
    X(local, util::tensor::Array1Bool)                                                                 \
    X(local, util::tensor::Array3Int16)                                                                \
    X(local, util::tensor::Array3Bool)

// The list is passed by its bare name, so it expands only once the receiving macro gives it an X.
KESTRUM_DECLARE_TYPES(UTIL_TYPES);
