#include "ostrel/tiktok/net.hpp"

#include <curl/curl.h>
#include <zlib.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <cctype>
#include <charconv>
#include <cstring>
#include <exception>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "ostrel/tiktok/client_log.hpp"

namespace ostrel::tiktok {

namespace asio = boost::asio;
using nlohmann::ordered_json;

namespace {

const log::Logger http_log("http.client");

std::mutex settings_mutex;
NetSettings& current_settings() {
    static NetSettings settings;
    return settings;
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

bool is_https(std::string_view url) { return url.size() > 8 && iequals(url.substr(0, 8), "https://"); }

std::string without_trailing_slash(std::string url) {
    while (url.size() > 8 && url.back() == '/') url.pop_back();
    return url;
}

// scheme://host/path of an address, without its query: what a log line may show.
std::string loggable(std::string_view url) { return std::string(url.substr(0, url.find('?'))); }

std::string host_of(std::string_view url) {
    auto start = url.find("://");
    start = start == std::string_view::npos ? 0 : start + 3;
    auto end = url.find_first_of("/?#", start);
    return std::string(url.substr(start, end == std::string_view::npos ? url.size() - start : end - start));
}

// The query parameters of TikTok's own web client; TikTok answers other clients differently.
HeaderList web_params() {
    return {
        {"aid", "1988"},
        {"app_language", "en"},
        {"app_name", "tiktok_web"},
        {"browser_language", "en-US"},
        {"browser_name", "Mozilla"},
        {"browser_online", "true"},
        {"browser_platform", "Win32"},
        {"browser_version", user_agent().substr(std::strlen("Mozilla/"))},
        {"cookie_enabled", "true"},
        {"device_platform", "web_pc"},
        {"focus_state", "true"},
        {"from_page", "user"},
        {"history_len", "4"},
        {"is_fullscreen", "false"},
        {"is_page_visible", "true"},
        {"screen_height", "1080"},
        {"screen_width", "1920"},
        {"tz_name", "Europe/Berlin"},
        {"referer", "https://www.tiktok.com/"},
        {"root_referer", "https://www.tiktok.com/"},
        {"channel", "tiktok_web"},
        {"data_collection_enabled", "true"},
        {"os", "windows"},
        {"priority_region", "US"},
        {"region", "US"},
        {"user_is_login", "false"},
        {"webcast_language", "en"},
    };
}

HeaderList web_headers() {
    return {
        {"User-Agent", user_agent()},           {"Accept", "text/html,application/json,application/protobuf"},
        {"Referer", "https://www.tiktok.com/"}, {"Origin", "https://www.tiktok.com"},
        {"Accept-Language", "en-US,en;q=0.9"},  {"Cookie", "tt-target-idc=useast2a"},
    };
}

std::string with_params(const std::string& base, HeaderList params) {
    return base + (base.find('?') == std::string::npos ? "?" : "&") + url_query(params);
}

// A whole number given as a JSON number or as a text of digits.
std::optional<std::int64_t> json_int(const ordered_json& v) {
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        std::int64_t out = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
        if (ec == std::errc() && end == s.data() + s.size() && !s.empty()) return out;
    }
    return std::nullopt;
}

const ordered_json* member(const ordered_json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

ordered_json parse_json_answer(const HttpResponse& r, const std::string& what) {
    if (r.status != 200) throw TikTokError(what + " failed: HTTP " + std::to_string(r.status));
    ordered_json j = ordered_json::parse(r.body, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        throw TikTokError(what +
                          " failed: the answer is not the expected JSON (is TikTok blocking requests?)");
    return j;
}

// Cookies of a "name=value; name2=value2" text; attributes of a Set-Cookie line are skipped.
std::vector<std::pair<std::string, std::string>> parse_cookies(std::string_view text) {
    static const char* const attributes[] = {"path",     "domain",   "expires", "max-age", "secure",
                                             "httponly", "samesite", "version", "comment", "priority"};
    std::vector<std::pair<std::string, std::string>> out;
    while (!text.empty()) {
        auto end = text.find_first_of(";,");
        std::string_view item = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        auto eq = item.find('=');
        std::string name = trim(item.substr(0, eq));
        if (name.empty()) continue;
        if (std::any_of(std::begin(attributes), std::end(attributes),
                        [&](const char* a) { return iequals(name, a); }))
            continue;
        if (eq == std::string_view::npos) continue;
        std::string value = trim(item.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        auto same = std::find_if(out.begin(), out.end(), [&](const auto& c) { return c.first == name; });
        if (same != out.end())
            same->second = value;
        else
            out.emplace_back(std::move(name), std::move(value));
    }
    return out;
}

// ---- libcurl ----

struct CurlInit {
    CurlInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

void ensure_curl() { static CurlInit init; }

struct Transfer {
    const NetSettings* settings = nullptr;
    const std::atomic<bool>* abort = nullptr;
    HttpResponse response;
    bool too_big = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->response.body.size() + n > t->settings->max_http_bytes) {
        t->too_big = true;
        return 0;  // makes libcurl fail the transfer
    }
    t->response.body.append(data, n);
    return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    if (line.substr(0, 5) == "HTTP/") {
        t->response.headers.clear();  // a new answer (after a redirect or a 100 Continue)
        return n;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos)
        t->response.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    return t->abort && t->abort->load() ? 1 : 0;
}

// Runs fn(abort) on the worker pool and gives its result to the awaiting coroutine. Cancelling
// that coroutine sets `abort` and returns at once; the worker then finishes on its own and never
// touches the loop again.
template <class R>
Awaitable<R> run_abortable(std::function<R(const std::atomic<bool>&)> fn) {
    struct Call {
        std::function<R(const std::atomic<bool>&)> fn;
        std::atomic<bool> abort{false};
        std::mutex mutex;
        bool waiting = true;  // the coroutine still waits: the loop is there to be told
        std::optional<R> result;
        std::exception_ptr error;
        Event done;
    };
    // Ends the wait however the coroutine leaves it (result, cancellation or destruction).
    struct Leave {
        std::shared_ptr<Call> call;
        ~Leave() {
            std::lock_guard lock(call->mutex);
            call->waiting = false;
            call->abort = true;
        }
    };
    auto call = std::make_shared<Call>();
    call->fn = std::move(fn);
    Executor loop = co_await asio::this_coro::executor;
    asio::post(blocking_pool(), [call, loop] {
        try {
            call->result.emplace(call->fn(call->abort));
        } catch (...) {
            call->error = std::current_exception();
        }
        std::lock_guard lock(call->mutex);
        if (call->waiting) asio::post(loop, [call] { call->done.set(); });
    });
    Leave leave{call};
    co_await call->done.wait();
    if (call->error) std::rethrow_exception(call->error);
    co_return std::move(*call->result);
}

}  // namespace

// ---- settings ----

NetSettings network_settings() {
    std::lock_guard lock(settings_mutex);
    return current_settings();
}

void set_network_settings(NetSettings settings) {
    std::lock_guard lock(settings_mutex);
    current_settings() = std::move(settings);
}

NetSettings network_settings_from(const ordered_json& tiktok_section) {
    NetSettings s;
    std::string* targets[] = {&s.web_url, &s.webcast_url, &s.sign_url};
    for (std::size_t i = 0; i < std::size(NET_SETTING_KEYS); ++i) {
        const ordered_json* v = member(tiktok_section, NET_SETTING_KEYS[i]);
        if (!v || v->is_null()) continue;
        if (v->is_string() && is_https(v->get_ref<const std::string&>())) {
            *targets[i] = without_trailing_slash(trim(v->get_ref<const std::string&>()));
            continue;
        }
        client_log.warning("Ignoring the setting tiktok.%s: it is not an https:// address; using %s",
                           std::string(NET_SETTING_KEYS[i]), *targets[i]);
    }
    return s;
}

void configure_network(const ordered_json& tiktok_section) {
    NetSettings s = network_settings_from(tiktok_section);
    std::lock_guard lock(settings_mutex);
    s.ca_file = current_settings().ca_file;
    current_settings() = std::move(s);
}

// ---- HTTP ----

std::string HttpResponse::header(std::string_view name) const {
    for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
        if (iequals(it->first, name)) return it->second;
    }
    return {};
}

std::string url_query(const HeaderList& params) {
    static const char* hex = "0123456789ABCDEF";
    auto encode = [](std::string& out, std::string_view s) {
        for (unsigned char c : s) {
            if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
                out.push_back(static_cast<char>(c));
            } else {
                out.push_back('%');
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 15]);
            }
        }
    };
    std::string out;
    for (const auto& [name, value] : params) {
        if (!out.empty()) out.push_back('&');
        encode(out, name);
        out.push_back('=');
        encode(out, value);
    }
    return out;
}

// libcurl's failure in the words a streamer reads beside "Can't reach TikTok": the common network
// failures said plainly (the library's own text stays in the debug log), any other as it stands.
namespace {

std::string plain_failure(CURLcode rc, const std::string& why) {
    switch (rc) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return "the address could not be looked up";
        case CURLE_COULDNT_CONNECT: return "the connection was refused or could not be made";
        case CURLE_OPERATION_TIMEDOUT: return "no answer in time";
        case CURLE_SSL_CONNECT_ERROR: return "the secure connection failed";
        case CURLE_PEER_FAILED_VERIFICATION:
            return "its certificate is not trusted (a network filter, or a wrong system clock?)";
        case CURLE_SSL_CACERT_BADFILE: return "the trusted certificates could not be read";
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING: return "the connection broke off";
        default: return why;
    }
}

}  // namespace

HttpResponse http_get_blocking(const std::string& url, const HeaderList& headers, const NetSettings& settings,
                               const std::atomic<bool>* abort, bool follow_redirects) {
    ensure_curl();
    std::unique_ptr<CURL, void (*)(CURL*)> h(curl_easy_init(), curl_easy_cleanup);
    if (!h) throw ConnectionError("the HTTP client could not start");
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> list(nullptr, curl_slist_free_all);
    for (const auto& [name, value] : headers) {
        std::string line = name + ": " + value;
        curl_slist* next = curl_slist_append(list.get(), line.c_str());
        if (!next) throw ConnectionError("the HTTP client ran out of memory");
        list.release();
        list.reset(next);
    }
    Transfer t;
    t.settings = &settings;
    t.abort = abort;
    char errbuf[CURL_ERROR_SIZE] = {0};
    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, follow_redirects ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout_s * 1000));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.request_timeout_s * 1000));
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, settings.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);

    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        if (abort && abort->load())
            throw ConnectionError("the request to " + host_of(url) + " was cancelled");
        if (t.too_big)
            throw ConnectionError("the answer of " + host_of(url) + " is larger than " +
                                  std::to_string(settings.max_http_bytes) + " bytes");
        std::string why = errbuf[0] ? errbuf : curl_easy_strerror(rc);
        http_log.debug("GET %s failed: %s", loggable(url), why);
        throw ConnectionError(host_of(url) + ": " + plain_failure(rc, why));
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.response.status);
    http_log.debug("GET %s -> %d (%d bytes)", loggable(url), static_cast<std::int64_t>(t.response.status),
                   static_cast<std::int64_t>(t.response.body.size()));
    return std::move(t.response);
}

Awaitable<HttpResponse> http_get(std::string url, HeaderList headers, NetSettings settings,
                                 bool follow_redirects) {
    std::function<HttpResponse(const std::atomic<bool>&)> job =
        [url = std::move(url), headers = std::move(headers), settings = std::move(settings),
         follow_redirects](const std::atomic<bool>& abort) {
            return http_get_blocking(url, headers, settings, &abort, follow_redirects);
        };
    co_return co_await run_abortable<HttpResponse>(std::move(job));
}

// ---- TikTok's routes ----

const std::string& user_agent() {
    static const std::string ua =
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/131.0.0.0 Safari/537.36";
    return ua;
}

Awaitable<std::int64_t> fetch_room_id(NetSettings settings, std::string unique_id) {
    if (unique_id.empty()) throw UserNotFoundError("no TikTok user name given");
    HeaderList params = web_params();
    params.emplace_back("uniqueId", unique_id);
    params.emplace_back("sourceType", "54");
    const std::string url = with_params(settings.web_url + "/api-live/user/room/", params);
    HeaderList headers = web_headers();
    HttpResponse r = co_await http_get(url, std::move(headers), settings);
    ordered_json j = parse_json_answer(r, "TikTok's room look-up");

    const ordered_json* code = member(j, "statusCode");
    const ordered_json* message = member(j, "message");
    const bool not_found = (code && json_int(*code) == 19881007) ||
                           (message && message->is_string() && *message == "user_not_found");
    if (not_found) throw UserNotFoundError("TikTok has no user @" + unique_id);

    const ordered_json* data = member(j, "data");
    const ordered_json* user = data ? member(*data, "user") : nullptr;
    if (!user || !user->is_object()) {
        std::string why = message && message->is_string() ? message->get<std::string>() : std::string();
        throw TikTokError("TikTok's room look-up for @" + unique_id + " gave no user" +
                          (why.empty() ? std::string() : " (" + scrub(why, {}) + ")"));
    }
    const ordered_json* room = member(*user, "roomId");
    std::optional<std::int64_t> room_id = room ? json_int(*room) : std::nullopt;
    if (!room_id || *room_id <= 0) throw UserOfflineError("@" + unique_id + " has no LIVE room");
    client_log.debug("Room of @%s: %s", unique_id, std::to_string(*room_id));
    co_return *room_id;
}

Awaitable<bool> fetch_is_live(NetSettings settings, std::int64_t room_id) {
    HeaderList params = web_params();
    params.emplace_back("room_ids", std::to_string(room_id));
    const std::string url = with_params(settings.webcast_url + "/room/check_alive/", params);
    HeaderList headers = web_headers();
    HttpResponse r = co_await http_get(url, std::move(headers), settings);
    ordered_json j = parse_json_answer(r, "TikTok's live check");
    const ordered_json* data = member(j, "data");
    if (data && data->is_array()) {
        for (const auto& entry : *data) {
            const ordered_json* id = member(entry, "room_id");
            const ordered_json* alive = member(entry, "alive");
            if (alive && alive->is_boolean() && (!id || json_int(*id) == room_id || data->size() == 1))
                co_return alive->get<bool>();
        }
    }
    throw TikTokError("TikTok's live check gave no answer for room " + std::to_string(room_id));
}

Awaitable<PushTicket> fetch_push_ticket(NetSettings settings, std::int64_t room_id,
                                        std::string sign_api_key) {
    HeaderList params = {
        {"client", "ostrel"}, {"room_id", std::to_string(room_id)}, {"user_agent", user_agent()}};
    const std::string url = with_params(settings.sign_url + "/webcast/fetch/", params);
    HeaderList headers = {{"User-Agent", user_agent()}, {"Accept", "application/protobuf, application/json"}};
    if (!sign_api_key.empty()) headers.emplace_back("X-Api-Key", sign_api_key);
    // The key goes to the signing service only: no redirect to another host.
    HttpResponse r = co_await http_get(url, std::move(headers), settings, false);

    if (r.status != 200) {
        // The service explains itself in a JSON "message"; shown short and without the key.
        std::string why;
        ordered_json j = ordered_json::parse(r.body, nullptr, false);
        if (const ordered_json* m = member(j, "message"); m && m->is_string()) why = m->get<std::string>();
        std::string text = r.status == 429 ? "the signing service refused: too many connections (HTTP 429)"
                                           : "the signing service answered HTTP " + std::to_string(r.status);
        if (!why.empty()) text += ": " + scrub(why, sign_api_key);
        throw ConnectionError(text);
    }
    if (r.body.empty())
        throw ConnectionError("the signing service sent an empty answer (is TikTok blocking it?)");

    std::string body = std::move(r.body);
    if (looks_gzipped(body)) {
        try {
            body = gunzip(body, settings.max_payload_bytes);
        } catch (const TikTokError&) {
            throw TikTokError("the signing service's answer could not be unpacked");
        }
    }
    PushTicket ticket;
    if (!ticket.initial.ParseFromString(body))
        throw TikTokError("the signing service's answer could not be read");
    if (ticket.initial.push_server().empty())
        throw TikTokError("the signing service gave no push server address (is the room still LIVE?)");
    ticket.cookies = parse_cookies(r.header("X-Set-TT-Cookie"));
    client_log.debug("Signed push connection for room %s: %d messages, %d cookies", std::to_string(room_id),
                     static_cast<std::int64_t>(ticket.initial.messages_size()),
                     static_cast<std::int64_t>(ticket.cookies.size()));
    co_return ticket;
}

std::string push_url(const webcast::ProtoMessageFetchResult& initial, std::int64_t room_id, bool compress) {
    // The route parameters the service handed out (sorted, so the address does not depend on map
    // order), then the fixed parameters of TikTok's web client, which win on equal names.
    std::vector<std::pair<std::string, std::string>> route(initial.route_params_map().begin(),
                                                           initial.route_params_map().end());
    std::sort(route.begin(), route.end());
    HeaderList fixed = {
        {"aid", "1988"},
        {"app_language", "en"},
        {"app_name", "tiktok_web"},
        {"browser_platform", "Win32"},
        {"browser_language", "en-US"},
        {"browser_name", "Mozilla"},
        {"browser_version", user_agent().substr(std::strlen("Mozilla/"))},
        {"browser_online", "true"},
        {"cookie_enabled", "true"},
        {"imprp", ""},
        {"tz_name", "Europe/Berlin"},
        {"device_platform", "web"},
        {"debug", "false"},
        {"host", "https://webcast.tiktok.com"},
        {"identity", "audience"},
        {"live_id", "12"},
        {"sup_ws_ds_opt", "1"},
        {"update_version_code", "2.0.0"},
        {"version_code", "180800"},
        {"screen_height", "1080"},
        {"screen_width", "1920"},
        {"room_id", std::to_string(room_id)},
        {"compress", compress ? "gzip" : ""},
    };
    auto named = [](const HeaderList& list, const std::string& name) {
        return std::any_of(list.begin(), list.end(), [&](const auto& p) { return p.first == name; });
    };
    HeaderList params;
    for (auto& [name, value] : route) {
        if (!value.empty() && !named(fixed, name)) params.emplace_back(name, value);
    }
    if (!named(params, "cursor") && !initial.cursor().empty())
        params.emplace_back("cursor", initial.cursor());
    if (!named(params, "internal_ext") && !initial.internal_ext().empty())
        params.emplace_back("internal_ext", initial.internal_ext());
    params.insert(params.end(), fixed.begin(), fixed.end());
    // TikTok's own web client sends a second version code.
    params.emplace_back("version_code", "270000");
    return with_params(initial.push_server(), params);
}

std::string push_cookie_header(const PushTicket& ticket) {
    std::vector<std::pair<std::string, std::string>> cookies = {{"tt-target-idc", "useast2a"}};
    for (const auto& c : ticket.cookies) {
        auto same =
            std::find_if(cookies.begin(), cookies.end(), [&](const auto& x) { return x.first == c.first; });
        if (same != cookies.end())
            same->second = c.second;
        else
            cookies.push_back(c);
    }
    std::string out;
    for (const auto& [name, value] : cookies) {
        if (!out.empty()) out += "; ";
        out += name + "=" + value;
    }
    return out;
}

Awaitable<ordered_json> fetch_gift_list_data(NetSettings settings) {
    const std::string url = with_params(settings.webcast_url + "/gift/list/", web_params());
    HeaderList headers = web_headers();
    HttpResponse r = co_await http_get(url, std::move(headers), settings);
    ordered_json j = parse_json_answer(r, "TikTok's gift list request");
    ordered_json* data = j.contains("data") ? &j["data"] : nullptr;
    if (!data || !data->is_object()) {
        std::string why;
        if (const ordered_json* m = member(j, "message"); m && m->is_string()) why = m->get<std::string>();
        throw TikTokError("TikTok's gift list answer holds no gift data" +
                          (why.empty() ? std::string() : " (" + scrub(why, {}) + ")"));
    }
    co_return std::move(*data);
}

namespace {

class NetWebClient final : public WebClient {
public:
    // Requests use their own connections and end with their coroutine: nothing stays open.
    Awaitable<void> close() override { co_return; }
    Awaitable<ordered_json> fetch_gift_list() override {
        NetSettings settings = network_settings();
        co_return co_await fetch_gift_list_data(std::move(settings));
    }
};

}  // namespace

std::unique_ptr<WebClient> make_web_client() { return std::make_unique<NetWebClient>(); }

bool looks_gzipped(std::string_view data) {
    return data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0x1f &&
           static_cast<unsigned char>(data[1]) == 0x8b;
}

std::string gunzip(std::string_view data, std::size_t max_bytes) {
    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) throw TikTokError("zlib could not start");
    std::string out;
    char chunk[16384];
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof chunk;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        out.append(chunk, sizeof chunk - zs.avail_out);
        if (out.size() > max_bytes) break;
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
            rc = Z_BUF_ERROR;  // the data ended inside the stream
            break;
        }
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END || out.size() > max_bytes)
        throw TikTokError("a compressed answer could not be unpacked");
    return out;
}

std::string scrub(std::string text, std::string_view secret, std::size_t max_len) {
    if (!secret.empty()) {
        for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
            text.replace(at, secret.size(), "***");
    }
    for (char& c : text) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    if (text.size() > max_len) text = text.substr(0, max_len) + "...";
    return text;
}

}  // namespace ostrel::tiktok
