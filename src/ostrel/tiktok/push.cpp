#include "ostrel/tiktok/push.hpp"

#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>

#include "ostrel/tiktok/client_log.hpp"
#include "ostrel/tiktok/net.hpp"

namespace ostrel::tiktok {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

const log::Logger ws_log("websocket");

// Asio operations report ordinary failures as values; only a cancellation is thrown.
constexpr auto as_result = asio::as_tuple(asio::use_awaitable_t<Executor>{});

// Awaits `op` for at most `seconds` of the clock; empty when time ran out (`op` is then cancelled).
// `op` must report its failures as a value: an exception of it would wait for the time-out.
template <class T>
Awaitable<std::optional<T>> within(Clock& clock, double seconds, Awaitable<T> op) {
    using namespace asio::experimental::awaitable_operators;
    auto outcome = co_await (std::move(op) || clock.sleep(seconds));
    if (outcome.index() == 0) co_return std::move(std::get<0>(outcome));
    co_return std::nullopt;
}

// The push server's name look-up. Asio's resolver cannot cancel a look-up that has started (Boost
// 1.81), so a time-out or a Disconnect would wait for the system's answer. The look-up runs on the
// worker pool instead: the wait ends at once however the coroutine leaves it, and a late answer
// stays with the worker's own record, never touching the attempt that gave up. Failures are values,
// as `within` wants them.
Awaitable<std::tuple<error_code, tcp::resolver::results_type>> look_up(const std::string& host,
                                                                       const std::string& port) {
    struct Call {
        std::string host, port;
        std::mutex mutex;
        bool waiting = true;  // the coroutine still waits: the loop is there to be told
        error_code ec;
        tcp::resolver::results_type results;
        Event done;  // loop only
    };
    struct Leave {
        std::shared_ptr<Call> call;
        ~Leave() {
            std::lock_guard lock(call->mutex);
            call->waiting = false;
        }
    };
    auto call = std::make_shared<Call>();
    call->host = host;
    call->port = port;
    Executor loop = co_await asio::this_coro::executor;
    asio::post(blocking_pool(), [call, loop] {
        if (detail::push_lookup_hook) detail::push_lookup_hook(call->host);
        asio::io_context io;
        tcp::resolver resolver(io);
        error_code ec;
        auto results = resolver.resolve(call->host, call->port, ec);
        std::lock_guard lock(call->mutex);
        call->ec = ec;
        call->results = std::move(results);
        if (call->waiting) asio::post(loop, [call] { call->done.set(); });
    });
    Leave leave{call};
    bool cancelled = false;
    try {
        co_await call->done.wait();
    } catch (const std::exception& e) {
        if (!is_cancellation(e)) throw;
        cancelled = true;
    }
    if (cancelled)
        co_return std::make_tuple(error_code(asio::error::operation_aborted), tcp::resolver::results_type());
    std::lock_guard lock(call->mutex);
    co_return std::make_tuple(call->ec, call->results);
}

// Beast's own message bound sits above ours, which the reader enforces piece by piece.
constexpr std::size_t PIECE_SLACK = 1 << 20;

std::string seconds_text(double s) { return py::format("%g", {py::Value(s)}); }

struct WssAddress {
    std::string host;
    std::string port = "443";
    std::string target = "/";
};

WssAddress parse_wss(const std::string& url) {
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    if (url.size() < 7 || lower(url.substr(0, 6)) != "wss://")
        throw ConnectionError("the push server address is not a wss:// address");
    std::string rest = url.substr(6);
    auto path = rest.find_first_of("/?");
    std::string authority = rest.substr(0, path);
    WssAddress a;
    if (path != std::string::npos) a.target = rest[path] == '?' ? "/" + rest.substr(path) : rest.substr(path);
    if (!authority.empty() && authority.front() == '[') {  // [v6 address]:port
        auto close = authority.find(']');
        if (close == std::string::npos) throw ConnectionError("the push server address is malformed");
        a.host = authority.substr(1, close - 1);
        if (close + 1 < authority.size() && authority[close + 1] == ':') a.port = authority.substr(close + 2);
    } else {
        auto colon = authority.rfind(':');
        a.host = authority.substr(0, colon);
        if (colon != std::string::npos) a.port = authority.substr(colon + 1);
    }
    if (a.host.empty() || a.port.empty()) throw ConnectionError("the push server address is malformed");
    return a;
}

bool is_ip_address(const std::string& host) {
    error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

// "ping-interval=10; ..." of the push server's Handshake-Options header; empty when absent or odd.
std::optional<double> ping_interval(std::string_view options) {
    while (!options.empty()) {
        auto end = options.find(';');
        std::string_view item = options.substr(0, end);
        options = end == std::string_view::npos ? std::string_view{} : options.substr(end + 1);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        if (item.substr(0, 14) != "ping-interval=") continue;
        std::string_view value = item.substr(14);
        double s = 0;
        auto [stop, ec] = std::from_chars(value.data(), value.data() + value.size(), s);
        if (ec == std::errc() && stop != value.data() && s >= 0.05 && s <= 300.0) return s;
        return std::nullopt;
    }
    return std::nullopt;
}

bool known_method(const std::string& method) {
    return method == "WebcastChatMessage" || method == "WebcastGiftMessage" ||
           method == "WebcastSocialMessage" || method == "WebcastControlMessage";
}

std::string frame_bytes(std::string_view type, std::string payload, std::uint64_t log_id = 0) {
    webcast::WebcastPushFrame frame;
    frame.set_payload_type(std::string(type));
    frame.set_payload_encoding("pb");
    frame.set_log_id(log_id);
    frame.set_payload(std::move(payload));
    return frame.SerializeAsString();
}

// Certificates are always verified: against the given authorities, else the system's. The stream
// takes its settings from the context when it is made, so the context is complete before that.
asio::ssl::context tls_context(const NetSettings& settings) {
    asio::ssl::context tls(asio::ssl::context::tls_client);
    error_code ec;
    tls.set_verify_mode(asio::ssl::verify_peer);
    if (settings.ca_file.empty())
        tls.set_default_verify_paths(ec);
    else
        tls.load_verify_file(settings.ca_file, ec);
    if (ec) throw ConnectionError("the trusted certificates could not be loaded: " + ec.message());
    return tls;
}

// One push connection: a reader, a writer (the only one that writes: acknowledgements and
// heartbeats queue up for it) and the heartbeat, all on the client's loop.
class PushConnection {
public:
    PushConnection(Executor ex, Clock& clock, NetSettings settings)
        : clock_(clock),
          settings_(std::move(settings)),
          tls_(tls_context(settings_)),
          ws_(std::move(ex), tls_),
          heartbeat_s_(settings_.heartbeat_s) {}

    Awaitable<void> open(std::string url, std::string cookie);
    Awaitable<void> run(std::shared_ptr<TikTokLiveClient> client, webcast::ProtoMessageFetchResult initial,
                        std::int64_t room_id);

private:
    using Stream = websocket::stream<asio::ssl::stream<tcp::socket>>;

    void send(std::string frame) {
        out_.push_back(std::move(frame));
        out_ready_.set();
    }
    [[noreturn]] void framing_failure(const std::string& why) {
        ws_log.error("Closing the TikTok push connection: %s", why);
        throw ConnectionError(why);
    }
    void close_socket() {
        error_code ignored;
        beast::get_lowest_layer(ws_).close(ignored);
    }

    Awaitable<void> reader(TikTokLiveClient& client);
    Awaitable<void> writer();
    Awaitable<void> heartbeat(std::int64_t room_id);
    void handle_frame(TikTokLiveClient& client, const std::string& bytes);

    Clock& clock_;
    NetSettings settings_;
    asio::ssl::context tls_;
    Stream ws_;
    double heartbeat_s_;
    std::deque<std::string> out_;
    Event out_ready_;
};

Awaitable<void> PushConnection::open(std::string url, std::string cookie) {
    const WssAddress a = parse_wss(url);
    const double deadline = clock_.monotonic() + settings_.connect_timeout_s;
    auto left = [&] { return std::max(0.0, deadline - clock_.monotonic()); };
    auto timed_out = [&] {
        return ConnectionError(a.host + ": the push connection was not open within " +
                               seconds_text(settings_.connect_timeout_s) + " s");
    };
    auto check = [&](const error_code& ec, const std::string& step) {
        if (!ec) return;
        if (ec == asio::error::operation_aborted) throw_cancelled();
        throw ConnectionError(a.host + ": " + step + ": " + ec.message());
    };

    auto& tls = ws_.next_layer();
    tls.set_verify_mode(asio::ssl::verify_peer);
    tls.set_verify_callback(asio::ssl::host_name_verification(a.host));
    if (!is_ip_address(a.host) && !SSL_set_tlsext_host_name(tls.native_handle(), a.host.c_str()))
        throw ConnectionError(a.host + ": the TLS server name could not be set");

    auto resolved = co_await within(clock_, left(), look_up(a.host, a.port));
    if (!resolved) throw timed_out();
    check(std::get<0>(*resolved), "address look-up failed");

    auto connect = asio::async_connect(tls.next_layer(), std::get<1>(*resolved), as_result);
    auto connected = co_await within(clock_, left(), std::move(connect));
    if (!connected) throw timed_out();
    check(std::get<0>(*connected), "connection failed");

    auto handshake = tls.async_handshake(asio::ssl::stream_base::client, as_result);
    auto secured = co_await within(clock_, left(), std::move(handshake));
    if (!secured) throw timed_out();
    check(std::get<0>(*secured), "TLS handshake failed");

    ws_.set_option(websocket::stream_base::decorator([cookie](websocket::request_type& req) {
        req.set(beast::http::field::user_agent, user_agent());
        req.set(beast::http::field::cookie, cookie);
        req.set(beast::http::field::origin, "https://www.tiktok.com");
        req.set(beast::http::field::sec_websocket_protocol, "echo-protocol");
    }));
    ws_.read_message_max(settings_.max_frame_bytes + PIECE_SLACK);  // a backstop: the reader checks first
    ws_.binary(true);
    websocket::response_type response;
    const std::string host_header = a.port == "443" ? a.host : a.host + ":" + a.port;
    auto upgrade = ws_.async_handshake(response, host_header, a.target, as_result);
    auto upgraded = co_await within(clock_, left(), std::move(upgrade));
    if (!upgraded) throw timed_out();
    if (std::get<0>(*upgraded) == websocket::error::upgrade_declined) {
        std::string why(response["Handshake-Msg"]);
        throw ConnectionError("TikTok refused the push connection (HTTP " +
                              std::to_string(response.result_int()) +
                              (why.empty() ? ")" : ": " + scrub(why, {}) + ")"));
    }
    check(std::get<0>(*upgraded), "WebSocket handshake failed");
    if (auto s = ping_interval(std::string(response["Handshake-Options"]))) heartbeat_s_ = *s;
    ws_log.debug("Push connection open to %s (heartbeat every %ss)", a.host, seconds_text(heartbeat_s_));
}

Awaitable<void> PushConnection::run(std::shared_ptr<TikTokLiveClient> client,
                                    webcast::ProtoMessageFetchResult initial, std::int64_t room_id) {
    send(enter_room_frame(room_id));
    // The signing service's fetch result opens the session: the connect event and the messages
    // TikTok had ready.
    client->handle_webcast_response(initial);

    std::exception_ptr failure;
    try {
        Executor ex = co_await asio::this_coro::executor;
        auto group = asio::experimental::make_parallel_group(
            asio::co_spawn(ex, reader(*client), asio::deferred), asio::co_spawn(ex, writer(), asio::deferred),
            asio::co_spawn(ex, heartbeat(room_id), asio::deferred));
        auto [order, read_end, write_end, beat_end] =
            co_await std::move(group).async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
        const std::array<std::exception_ptr, 3> ends = {read_end, write_end, beat_end};
        failure = ends[order[0]];
    } catch (...) {
        failure = std::current_exception();
    }
    asio::cancellation_state cs = co_await asio::this_coro::cancellation_state;
    const bool cancelled =
        cs.cancelled() != asio::cancellation_type::none || (failure && is_cancellation(failure));
    close_socket();
    client->emit(DisconnectEvent{});
    // A disconnect of the client (the end of the LIVE included) is a normal end of the connection.
    if (cancelled) co_return;
    if (failure) std::rethrow_exception(failure);
}

Awaitable<void> PushConnection::reader(TikTokLiveClient& client) {
    // A message is read in pieces so that one over the bound is refused by us, before it is whole,
    // and the connection is dropped without a closing handshake.
    constexpr std::size_t PIECE = 64 * 1024;
    for (;;) {
        beast::flat_buffer buffer;
        do {
            auto read = ws_.async_read_some(buffer, PIECE, as_result);
            auto got = co_await within(clock_, settings_.push_idle_timeout_s, std::move(read));
            if (!got)
                throw ConnectionError("nothing came from the push server for " +
                                      seconds_text(settings_.push_idle_timeout_s) + " s");
            const error_code ec = std::get<0>(*got);
            if (ec == websocket::error::closed) {
                ws_log.debug("The push server closed the connection (%d %s)",
                             static_cast<std::int64_t>(ws_.reason().code),
                             std::string(ws_.reason().reason.c_str()));
                co_return;
            }
            if (ec == asio::error::operation_aborted) throw_cancelled();
            if (ec == websocket::error::message_too_big || buffer.size() > settings_.max_frame_bytes)
                framing_failure("a push frame is larger than " + std::to_string(settings_.max_frame_bytes) +
                                " bytes");
            if (ec) throw ConnectionError("the push connection broke: " + ec.message());
        } while (!ws_.is_message_done());
        handle_frame(client, beast::buffers_to_string(buffer.data()));
    }
}

void PushConnection::handle_frame(TikTokLiveClient& client, const std::string& bytes) {
    webcast::WebcastPushFrame frame;
    if (!frame.ParseFromString(bytes))
        framing_failure("a push frame did not parse (" + std::to_string(bytes.size()) + " bytes)");
    if (frame.payload_type() != "msg") {
        ws_log.debug("Push frame of type %r skipped", frame.payload_type());
        return;
    }
    webcast::ProtoMessageFetchResult result;
    try {
        result = fetch_result_of(frame, settings_.max_payload_bytes);
    } catch (const ConnectionError& e) {
        framing_failure(e.what());
    }
    if (result.needs_ack()) send(ack_frame(frame.log_id(), result.internal_ext()));
    result.set_is_first(false);  // only the signing service's result opens a session
    for (const auto& m : result.messages()) {
        if (!known_method(m.method())) client_log.debug("Skipped a %s message: not used", m.method());
    }
    client.handle_webcast_response(result);
}

Awaitable<void> PushConnection::writer() {
    for (;;) {
        while (out_.empty()) {
            out_ready_.clear();
            co_await out_ready_.wait();
        }
        std::string frame = std::move(out_.front());
        out_.pop_front();
        auto write = ws_.async_write(asio::buffer(frame), as_result);
        auto wrote = co_await within(clock_, settings_.write_timeout_s, std::move(write));
        if (!wrote)
            throw ConnectionError("a write to the push connection took over " +
                                  seconds_text(settings_.write_timeout_s) + " s");
        const error_code ec = std::get<0>(*wrote);
        if (ec == asio::error::operation_aborted) throw_cancelled();
        if (ec) throw ConnectionError("the push connection broke: " + ec.message());
    }
}

Awaitable<void> PushConnection::heartbeat(std::int64_t room_id) {
    for (;;) {
        send(heartbeat_frame(room_id));
        co_await clock_.sleep(heartbeat_s_);
    }
}

}  // namespace

std::string heartbeat_frame(std::int64_t room_id) {
    webcast::HeartbeatMessage hb;
    hb.set_room_id(static_cast<std::uint64_t>(room_id));
    return frame_bytes("hb", hb.SerializeAsString());
}

std::string enter_room_frame(std::int64_t room_id) {
    webcast::WebcastImEnterRoomMessage enter;
    enter.set_room_id(room_id);
    enter.set_live_id(12);
    enter.set_identity("audience");
    enter.set_filter_welcome_msg("0");
    return frame_bytes("im_enter_room", enter.SerializeAsString());
}

std::string ack_frame(std::uint64_t log_id, std::string_view internal_ext) {
    return frame_bytes("ack", internal_ext.empty() ? std::string("-") : std::string(internal_ext), log_id);
}

webcast::ProtoMessageFetchResult fetch_result_of(const webcast::WebcastPushFrame& frame,
                                                 std::size_t max_payload_bytes) {
    const auto& headers = frame.headers();
    auto compress = headers.find("compress_type");
    const bool gzipped =
        (compress != headers.end() && compress->second == "gzip") || looks_gzipped(frame.payload());
    std::string inflated;
    const std::string* payload = &frame.payload();
    if (gzipped) {
        try {
            inflated = gunzip(frame.payload(), max_payload_bytes);
        } catch (const TikTokError&) {
            throw ConnectionError("a push's gzip data is damaged or unpacks to over " +
                                  std::to_string(max_payload_bytes) + " bytes");
        }
        payload = &inflated;
    } else if (payload->size() > max_payload_bytes) {
        throw ConnectionError("a push is larger than " + std::to_string(max_payload_bytes) + " bytes");
    }
    webcast::ProtoMessageFetchResult result;
    if (!result.ParseFromString(*payload))
        throw ConnectionError("a push did not parse (" + std::to_string(payload->size()) + " bytes)");
    return result;
}

Awaitable<LoopTask> LiveConnector::start(TikTokLiveClient& client, StartOptions options) {
    std::shared_ptr<TikTokLiveClient> self = client.shared_from_this();
    const NetSettings settings = network_settings();
    const std::string name = client.unique_id_;

    std::int64_t room_id = 0;
    if (options.room_id)
        room_id = *options.room_id;
    else
        room_id = co_await fetch_room_id(settings, name);
    if (options.fetch_live_check) {
        const bool live = co_await fetch_is_live(settings, room_id);
        if (!live) throw UserOfflineError("@" + name + " is not LIVE");
    }
    PushTicket ticket = co_await fetch_push_ticket(settings, room_id, client.sign_api_key_);
    const std::string url = push_url(ticket.initial, room_id, options.compress_ws_events);

    auto connection = std::make_shared<PushConnection>(client.loop_, client.clock_, settings);
    std::string cookie = push_cookie_header(ticket);
    co_await connection->open(url, std::move(cookie));

    client.room_id_ = room_id;
    webcast::ProtoMessageFetchResult initial = std::move(ticket.initial);
    if (!options.process_connect_events) initial.clear_messages();
    initial.set_is_first(true);
    client.event_loop_task_ = LoopTask::spawn(
        client.tasks_,
        co_invoke([self, connection, initial = std::move(initial), room_id]() -> Awaitable<void> {
            co_await connection->run(self, initial, room_id);
        }),
        "tiktok-push");
    co_return *client.event_loop_task_;
}

}  // namespace ostrel::tiktok
