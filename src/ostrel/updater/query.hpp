#pragma once

// The release query: one GET of <service address>/latest.json. The service answers 204, or
// {"release": null}, when it offers nothing, else {"manifest": <the signed manifest>,
// "download_url": "https://..."}; the README holds the form for whoever runs a release service.

#include <optional>
#include <string_view>

#include "ostrel/updater/manifest.hpp"

namespace ostrel::updater {

// What a copy without a release service says instead of asking.
inline constexpr const char* NO_SERVICE_TEXT =
    "This copy gets updates from the project folder, not a server.";

// The newest release when the service offers one and verify_manifest accepts it against
// `current`; none when the service offers none. Throws UpdateError: verify_manifest's refusals
// unchanged, "The update service sent no release information.", "The update service answered
// HTTP <code>.", "The update service could not be reached: <the failing layer's text>.", and
// NO_SERVICE_TEXT for a service without an address (has_service tells that case apart first).
std::optional<Release> check(const ReleaseService& service, std::string_view current);

}  // namespace ostrel::updater
