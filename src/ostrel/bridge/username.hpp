#pragma once

// The TikTok account name: the check of what the streamer typed, and the writer that stores it in
// the "tiktok" section of config.json, which every mode shares. Runs on the caller's thread (the
// window's, the setup guide's); no Asio here.
//
//   if (!valid_username(typed)) ...                     // "@" optional, 2 to 24 of A-Za-z0-9_.
//   save_username(my_cfg, "anna");                      // config.json changed in place, then my_cfg

#include <string>
#include <string_view>

#include "ostrel/util/json.hpp"

namespace ostrel {

// The whole text is ^@?[A-Za-z0-9_.]{2,24}$: an optional "@", then 2 to 24 letters, digits, "_"
// and ".". A plain scan: what was typed is outside text (util/scan.hpp).
bool valid_username(std::string_view typed);

// Writes `name` as the "username" string of the top-level "tiktok" object of the shared
// config.json (cfg's "_tiktok_path" when set, else its "_path"), changing only that value's text
// (a byte-order mark is dropped and CR LF becomes LF, as the configuration reader sees the text),
// under the file's write lock, through config.tmp; then sets cfg's tiktok.username. Throws
// std::invalid_argument "could not find tiktok.username in config.json" when that value is no
// string (nothing written, cfg unchanged); read and write errors pass unchanged.
void save_username(Json& cfg, const std::string& name);

}  // namespace ostrel
