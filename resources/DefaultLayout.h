#pragma once

#include <cstddef>

// The built-in layout description of a new instrument (UTF-8, no line feed at the end).
extern const char kDefaultLayoutXml[];
constexpr std::size_t kDefaultLayoutXmlSize = 1036;
