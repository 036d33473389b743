/*
 * Asks the release service for its latest release and returns it only when verify_manifest accepts
 * it. check fetches the answer under a size cap, turns transport failures into UpdateError,
 * recognises the two forms of "nothing on offer", and then parses and verifies the rest. No state
 * is kept between calls.
 */
#include "ostrel/updater/query.hpp"

#include <cctype>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ostrel/updater/download.hpp"

namespace ostrel::updater {
namespace {

constexpr const char* NO_INFORMATION = "The update service sent no release information.";
// A release answer is a few kilobytes; anything far larger is not one.
constexpr std::size_t MAX_ANSWER = 1 << 20;

// The scheme's case does not matter, and a bare scheme with nothing after it is refused. The cast
// to unsigned char is needed because tolower is undefined for negative values.
bool is_https(const std::string& url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (static_cast<char>(std::tolower(static_cast<unsigned char>(url[i]))) != scheme[i]) return false;
    return true;
}

}  // namespace

std::optional<Release> check(const ReleaseService& service, std::string_view current) {
    if (!has_service(service)) throw UpdateError(NO_SERVICE_TEXT);
    std::string url = service.url;
    while (!url.empty() && url.back() == '/') url.pop_back();
    const server_setup::Request request{url + "/latest.json", {{"User-Agent", USER_AGENT}}};

    std::string body;
    long status = 0;
    try {
        auto answer = (service.opener ? service.opener : default_opener())(request, TIMEOUT_S);
        status = answer->status();
        std::vector<char> piece(65'536);
        while (const std::size_t n = answer->read(piece.data(), piece.size())) {
            body.append(piece.data(), n);
            // Checked after each piece, so body holds at most one piece (65,536 bytes) more than
            // the cap.
            if (body.size() > MAX_ANSWER) throw UpdateError(NO_INFORMATION);
        }
        answer->close();
    } catch (const server_setup::DownloadError& e) {
        if (e.kind() == server_setup::NetFailure::HttpStatus)
            throw UpdateError("The update service answered HTTP " + std::to_string(e.status()) + ".");
        throw UpdateError(std::string("The update service could not be reached: ") + e.what() + ".");
    }
    // This must come before the parse, because a 204 has no body and empty text is not JSON.
    if (status == 204) return std::nullopt;

    Json answer;
    try {
        answer = parse_exact(body);
    } catch (const std::invalid_argument&) {
        throw UpdateError(NO_INFORMATION);
    }
    if (!answer.is_object()) throw UpdateError(NO_INFORMATION);
    // Only an explicit null means no release; a missing or non-null "release" goes on to the
    // manifest.
    if (const auto release = answer.find("release"); release != answer.end() && release->is_null())
        return std::nullopt;
    const auto manifest = answer.find("manifest");
    const auto download_url = answer.find("download_url");
    if (manifest == answer.end() || !manifest->is_object() || download_url == answer.end() ||
        !download_url->is_string() || !is_https(download_url->get_ref<const std::string&>()))
        throw UpdateError(NO_INFORMATION);
    const Json payload = verify_manifest(service, *manifest, current);
    return make_release(payload, download_url->get<std::string>(), *manifest);
}

}  // namespace ostrel::updater
