#pragma once
// What an archive says when it refuses its input, for tests of the value types' forms.
#include <algorithm>
#include <cctype>
#include <exception>
#include <string>

#include "TestBytes.hpp"
#include "kestrum/wire/JsonState.hpp"
#include "kestrum/meta/TypeInfo.hpp"

// JSON text without its white space, to compare forms regardless of layout.
inline std::string compact(std::string text)
{
    text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }), text.end());
    return text;
}

template <class T>
std::string binaryError(const Bytes& bytes)
{
    try {
        kestrum::deserializeExact<T>(bytes);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

template <class T>
std::string jsonError(T& target, const std::string& text)
{
    try {
        kestrum::loadStateFromJSON(target, text);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}
