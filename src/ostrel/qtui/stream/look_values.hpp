#pragma once

// Reading the stream windows' look settings. The settings cards write numbers, truth values and
// colour texts; a hand-edited file may hold anything, so each reader falls back to the value the
// window uses when the key is missing and the windows keep painting.

#include <QColor>
#include <QString>
#include <memory>
#include <string>
#include <string_view>

#include "ostrel/util/json.hpp"

namespace ostrel::qtui::stream {

// The number under `key`; `fallback` when it is missing or not a number (a truth value is not).
double num_or(const Json& obj, std::string_view key, double fallback);
// Python's truth of the value under `key`; `fallback` when it is missing or null.
bool flag_or(const Json& obj, std::string_view key, bool fallback);
// The text under `key`; `fallback` when it is missing or not a text.
std::string text_or(const Json& obj, std::string_view key, std::string_view fallback);
// The colour named by the text under `key`; `fallback` when it is missing, empty, not a text or
// nothing QColor reads.
QColor color_or(const Json& obj, std::string_view key, const QColor& fallback);
// A whole number from a double, the fraction dropped, held inside int's range.
int whole(double v);

// The colour a colour setting of the stream windows stands for when it is missing or empty.
inline const QString FALLBACK_COLOR = QStringLiteral("#FF00FF");

// The published configuration `cfg` points to, or an empty object when there is none; the caller
// keeps `cfg` alive while it reads.
const Json& config_of(const std::shared_ptr<const Json>& cfg);

}  // namespace ostrel::qtui::stream
