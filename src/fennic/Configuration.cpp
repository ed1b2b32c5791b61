/*
 * Holds the one explicit instantiation that the header's extern template declaration relies on.
 */
#include "fennic/Configuration.hpp"

template struct chip::mireldesign::Validation<fennic::Tag>;
