#pragma once
// What a binding unit includes: the registry and the local class machinery.
#include "kestrum/python/Binder.hpp"
#include "kestrum/python/Local.hpp"
