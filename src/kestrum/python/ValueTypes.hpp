/*
 * Lists types for a macro that the includer supplies: the list expands it once for each type, so
 * whatever is generated from it in different places covers the same set. It defines nothing by
 * itself.
 */
#pragma once
// Member types that records of every family hold. Their Python accessors are
// compiled once, in the binding layer's own library, and declared extern for
// every binding unit (Local.hpp, Remote.hpp).
#include <cstdint>
#include <string>
#include <vector>

// X must take one type and bring its own semicolon, since the entries follow each other without a
// separator: with an X(T) that writes "template struct A<T>;", the list starts as template struct
// A<bool>; template struct A<std::int8_t>; and so on. A type with a bare comma, such as a map of
// two types, needs an alias first, because the preprocessor would split it into two arguments.
#define KESTRUM_PYTHON_VALUE_TYPES(X)                                                                  \
    X(bool)                                                                                            \
    X(std::int8_t)                                                                                     \
    X(std::uint8_t)                                                                                    \
    X(std::int16_t)                                                                                    \
    X(std::uint16_t)                                                                                   \
    X(std::int32_t)                                                                                    \
    X(std::uint32_t)                                                                                   \
    X(std::int64_t)                                                                                    \
    X(std::uint64_t)                                                                                   \
    X(float)                                                                                           \
    X(double)                                                                                          \
    X(std::string)                                                                                     \
    X(std::vector<std::uint8_t>)                                                                       \
    X(std::vector<std::uint16_t>)                                                                      \
    X(std::vector<std::uint32_t>)                                                                      \
    X(std::vector<std::int32_t>)                                                                       \
    X(std::vector<double>)
