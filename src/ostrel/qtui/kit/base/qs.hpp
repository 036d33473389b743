#pragma once
// The program's UTF-8 texts as Qt strings, one helper for every window unit (they are compiled
// together in batches, where a copy of its own in each unit would be defined twice).

#include <QString>
#include <string_view>

namespace ostrel::qtui {

inline QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace ostrel::qtui
