#pragma once

// The TikTok LIVE client's HTTP side, on libcurl: the room look-up and live check, the signing
// service that hands out the push connection's address, and TikTok's gift list. Every address is a
// setting (optional keys of the configuration's "tiktok" section), so tests can point the client at
// a local service. TLS certificates are always verified; the signing-service key travels only in a
// request header and never appears in a log line or an error text.
//
// Records go to the loggers "tiktoklive" and "http.client", which the program holds at WARNING.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel/tiktok/client.hpp"

namespace ostrel::tiktok {

struct NetSettings {
    // TikTok's web site: the room look-up.
    std::string web_url = "https://www.tiktok.com";
    // TikTok's webcast API: the live check and the gift list.
    std::string webcast_url = "https://webcast.tiktok.com/webcast";
    // The signing service that signs the push connection's address.
    std::string sign_url = "https://tiktok.eulerstream.com";
    // A PEM file of trusted certificate authorities; empty: the system's trust store.
    std::string ca_file;

    double connect_timeout_s = 10.0;  // TCP + TLS (+ WebSocket handshake)
    double request_timeout_s = 15.0;  // one whole HTTP request
    double write_timeout_s = 10.0;    // one write to the push connection
    double heartbeat_s = 10.0;        // unless the push server asks for another interval
    // No frame at all for this long means the push connection is dead.
    double push_idle_timeout_s = 90.0;
    std::size_t max_frame_bytes = 8u << 20;     // one WebSocket message
    std::size_t max_payload_bytes = 32u << 20;  // a push after inflating
    std::size_t max_http_bytes = 16u << 20;     // one HTTP answer
};

// The keys of the "tiktok" section read by network_settings_from.
inline constexpr const char* NET_SETTING_KEYS[] = {"web_url", "webcast_url", "sign_url"};

// The settings in force for every request and connection started from now on (any thread).
NetSettings network_settings();
void set_network_settings(NetSettings settings);
// The defaults with the addresses of the configuration's "tiktok" section applied. A key that is
// missing or null keeps its default; a value that is not an "https://" address is logged as a
// WARNING and ignored.
NetSettings network_settings_from(const nlohmann::ordered_json& tiktok_section);
// set_network_settings(network_settings_from(section)), keeping the current ca_file.
void configure_network(const nlohmann::ordered_json& tiktok_section);

// ---- HTTP ----

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
    long status = 0;
    HeaderList headers;  // of the final answer (after redirects)
    std::string body;    // decoded when the server compressed it
    // The value of the last header of that name (any letter case); empty when there is none.
    std::string header(std::string_view name) const;
};

// "a=1&b=x%20y": names and values percent-encoded.
std::string url_query(const HeaderList& params);

// One GET, blocking, on libcurl: time-outs and the size bound of `settings`, certificates verified,
// redirects followed (https only) when `follow_redirects` (libcurl repeats every header to the new
// host, so a request carrying a secret does not follow). `abort`, when given, is polled during the
// transfer. Throws ConnectionError on a network, TLS, time-out or size failure; the text names the
// host, never a header value.
HttpResponse http_get_blocking(const std::string& url, const HeaderList& headers, const NetSettings& settings,
                               const std::atomic<bool>* abort = nullptr, bool follow_redirects = true);
// The same from a coroutine: the transfer runs on the worker pool, and cancelling the awaiting
// coroutine aborts it at once (the worker finishes on its own).
Awaitable<HttpResponse> http_get(std::string url, HeaderList headers, NetSettings settings,
                                 bool follow_redirects = true);

// ---- TikTok's routes ----

// The room id of a user's LIVE room. Throws UserNotFoundError when TikTok knows no such user,
// UserOfflineError when the user has no LIVE room, ConnectionError / TikTokError otherwise.
Awaitable<std::int64_t> fetch_room_id(NetSettings settings, std::string unique_id);
// Whether the room is LIVE now.
Awaitable<bool> fetch_is_live(NetSettings settings, std::int64_t room_id);

// What the signing service hands out: the first fetch result of the room (with the push server's
// address, its route parameters and the cursor) and the cookies for the push connection.
struct PushTicket {
    webcast::ProtoMessageFetchResult initial;
    std::vector<std::pair<std::string, std::string>> cookies;
};
// `sign_api_key` goes in the X-Api-Key header when not empty.
Awaitable<PushTicket> fetch_push_ticket(NetSettings settings, std::int64_t room_id, std::string sign_api_key);

// The wss:// address of the push connection for a ticket.
std::string push_url(const webcast::ProtoMessageFetchResult& initial, std::int64_t room_id, bool compress);
// The Cookie header for the push connection.
std::string push_cookie_header(const PushTicket& ticket);
// The User-Agent every request and the push connection send.
const std::string& user_agent();

// The data object of TikTok's gift-list answer (its member "gifts" lists the gifts). Throws
// ConnectionError or TikTokError with a text for the user.
Awaitable<nlohmann::ordered_json> fetch_gift_list_data(NetSettings settings);

// The real client's HTTP side: the gift list with the current settings.
std::unique_ptr<WebClient> make_web_client();

// Unpacks gzip data (one member). Throws TikTokError when the data is not whole, valid gzip or
// unpacks to more than `max_bytes`.
std::string gunzip(std::string_view data, std::size_t max_bytes);
// Whether data begins with the gzip signature (a protobuf encoding never does).
bool looks_gzipped(std::string_view data);

// Cuts `text` to a sane length for an error message and blanks out `secret` where it occurs.
std::string scrub(std::string text, std::string_view secret, std::size_t max_len = 200);

}  // namespace ostrel::tiktok
