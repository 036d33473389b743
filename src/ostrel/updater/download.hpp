#pragma once

// The package of a verified release, fetched into the update work folder: the transfer is held to
// the signed size while it streams and hashed on the way, and the package gets its own name only
// once size and SHA-256 both match; anything else is deleted. The package is never held in memory.
//
// Everything here blocks its thread for the whole transfer: the account dialog runs it on its job
// thread, the command line on its only thread. One download of a release at a time (two would
// share the ".part" file).

#include <cstddef>
#include <filesystem>
#include <optional>

#include "ostrel/server/download.hpp"
#include "ostrel/updater/updater.hpp"

namespace ostrel::updater {

// The only header the updater sets on its requests.
inline constexpr const char* USER_AGENT = "Velmora-Updater";
// Seconds for connecting and for each wait for data, never for the whole transfer.
inline constexpr double TIMEOUT_S = 60.0;

// The standard opener of the updater: server_setup::curl_opener() (HTTPS only, redirects too).
const server_setup::Opener& default_opener();

// Fetches rel.download_url into <dest_dir or updates_dir()>/<version>/<file> and returns that path;
// the signed manifest is written beside it as "manifest.json". `progress` gets (bytes so far,
// rel.size) after each piece was hashed and written; `opener` replaces the standard one. Throws
// UpdateError: "The download is bigger than the signed release says. Refused.", "The downloaded
// file does not match the signed release (damaged or tampered). It was deleted; nothing was
// installed.", "Download refused (HTTP <n>). <the error body's message>", "Download failed: <the
// failing layer's text>"; each deletes the ".part" file. An error thrown by `progress` passes
// through and leaves it; so do a failure to make the folder and to move the package into place.
std::filesystem::path download(const Release& rel, const Progress& progress = {},
                               const server_setup::Opener& opener = {},
                               const std::optional<std::filesystem::path>& dest_dir = std::nullopt);

// Whether the file at `path` has the release's size and SHA-256 (the whole file is read). A file
// that is missing or cannot be read throws std::filesystem::filesystem_error.
bool verify_file(const std::filesystem::path& path, const Release& rel);

}  // namespace ostrel::updater
