#include "fake_tiktok.hpp"

#include <zlib.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <deque>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>
#include <variant>

#include "tls_listener.hpp"

namespace ostrel::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;

std::string gzip(const std::string& data) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

// ---- the service ----

namespace {

std::string url_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else if (s[i] == '+') {
            out.push_back(' ');
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

struct Close {};
struct Drop {};
using Action = std::variant<std::string, Close, Drop>;

using TlsStream = asio::ssl::stream<tcp::socket>;
using WsStream = websocket::stream<TlsStream>;

struct PushSocket {
    explicit PushSocket(TlsStream s) : ws(std::move(s)) {}
    WsStream ws;
    std::deque<Action> out;
    bool writing = false;
    bool open = true;
    std::vector<webcast::WebcastPushFrame> frames;  // under Impl::mutex
};

}  // namespace

struct FakeTikTok::Impl : TlsListener {
    mutable std::mutex mutex;
    struct User {
        std::int64_t room_id = 0;
        bool live = false;
    };
    std::map<std::string, User> users;
    std::optional<Reply> room_reply, sign_reply, gift_reply;
    webcast::ProtoMessageFetchResult initial;
    double sign_delay_s = 0;
    std::optional<std::pair<int, std::string>> refusal;
    std::string handshake_options;
    std::vector<Request> requests;
    std::vector<std::shared_ptr<PushSocket>> sockets;

    std::string push_url() const {
        return "wss://127.0.0.1:" + std::to_string(port) + "/webcast/im/push/v2/";
    }

    Request record(const http::request<http::string_body>& req) {
        Request r;
        std::string target(req.target());
        r.raw_target = target;
        auto q = target.find('?');
        r.path = target.substr(0, q);
        if (q != std::string::npos) {
            std::string_view rest(target);
            rest.remove_prefix(q + 1);
            while (!rest.empty()) {
                auto amp = rest.find('&');
                std::string_view item = rest.substr(0, amp);
                rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
                auto eq = item.find('=');
                r.query[url_decode(item.substr(0, eq))] =
                    eq == std::string_view::npos ? "" : url_decode(item.substr(eq + 1));
            }
        }
        for (const auto& field : req) {
            std::string name(field.name_string());
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            r.headers[name] = std::string(field.value());
        }
        std::lock_guard lock(mutex);
        requests.push_back(r);
        return r;
    }

    Reply route(const Request& r) {
        std::lock_guard lock(mutex);
        if (r.path == "/api-live/user/room/") {
            if (room_reply) return *room_reply;
            auto it = users.find(r.query.count("uniqueId") ? r.query.at("uniqueId") : "");
            if (it == users.end())
                return {
                    200, R"({"data":{},"extra":{},"message":"user_not_found","statusCode":19881007})", {}};
            const int status = it->second.live ? 2 : 4;
            json j = {{"data",
                       {{"user",
                         {{"id", "6800000000000000001"},
                          {"uniqueId", it->first},
                          {"roomId", it->second.room_id ? std::to_string(it->second.room_id) : ""},
                          {"status", status}}},
                        {"liveRoom", {{"status", status}}}}},
                      {"message", ""},
                      {"statusCode", 0}};
            return {200, j.dump(), {}};
        }
        if (r.path == "/webcast/room/check_alive/") {
            const std::string id = r.query.count("room_ids") ? r.query.at("room_ids") : "";
            bool alive = false;
            for (const auto& [name, user] : users) {
                if (std::to_string(user.room_id) == id) alive = user.live;
            }
            json j = {
                {"data", json::array({{{"alive", alive}, {"room_id", std::stoll(id.empty() ? "0" : id)}}})},
                {"status_code", 0}};
            return {200, j.dump(), {}};
        }
        if (r.path == "/webcast/fetch/") {
            if (sign_reply) return *sign_reply;
            webcast::ProtoMessageFetchResult result = initial;
            if (result.push_server().empty()) result.set_push_server(push_url());
            return {200,
                    result.SerializeAsString(),
                    {{"X-Set-TT-Cookie", "ttwid=TESTWID; Path=/; Domain=.tiktok.com, tt_csrf_token=CSRF"}}};
        }
        if (r.path == "/webcast/gift/list/") {
            if (gift_reply) return *gift_reply;
            json gifts =
                json::array({{{"id", 5655},
                              {"name", "Rose"},
                              {"diamond_count", 1},
                              {"type", 1},
                              {"image", {{"url_list", {"https://p16.example/rose~tplv-obj.webp"}}}}}});
            return {200, json{{"data", {{"gifts", gifts}}}, {"status_code", 0}}.dump(), {}};
        }
        return {404, "not found", {}};
    }

    asio::awaitable<void> serve(tcp::socket socket) override {
        try {
            TlsStream stream(std::move(socket), tls);
            co_await stream.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
            beast::flat_buffer buffer;
            for (;;) {
                http::request<http::string_body> req;
                co_await http::async_read(stream, buffer, req, asio::use_awaitable);
                Request r = record(req);
                if (websocket::is_upgrade(req) && r.path == "/webcast/im/push/v2/") {
                    co_await push_session(std::move(stream), std::move(req));
                    co_return;
                }
                double delay = 0;
                if (r.path == "/webcast/fetch/") {
                    std::lock_guard lock(mutex);
                    delay = sign_delay_s;
                }
                if (delay > 0) {
                    asio::steady_timer timer(io, std::chrono::milliseconds(static_cast<int>(delay * 1000)));
                    co_await timer.async_wait(asio::use_awaitable);
                }
                Reply reply = route(r);
                http::response<http::string_body> res{static_cast<http::status>(reply.status), req.version()};
                for (const auto& [name, value] : reply.headers) res.set(name, value);
                res.body() = reply.body;
                res.keep_alive(req.keep_alive());
                res.prepare_payload();
                co_await http::async_write(stream, res, asio::use_awaitable);
                if (!res.keep_alive()) co_return;
            }
        } catch (...) {
            // A client that went away; nothing to keep.
        }
    }

    asio::awaitable<void> push_session(TlsStream stream, http::request<http::string_body> req) {
        std::optional<std::pair<int, std::string>> refused;
        std::string options;
        {
            std::lock_guard lock(mutex);
            refused = refusal;
            options = handshake_options;
        }
        if (refused) {
            http::response<http::string_body> res{static_cast<http::status>(refused->first), req.version()};
            res.set("Handshake-Msg", refused->second);
            res.keep_alive(false);
            res.prepare_payload();
            co_await http::async_write(stream, res, asio::use_awaitable);
            co_return;
        }
        auto socket = std::make_shared<PushSocket>(std::move(stream));
        socket->ws.set_option(websocket::stream_base::decorator([options](websocket::response_type& res) {
            res.set(http::field::sec_websocket_protocol, "echo-protocol");
            if (!options.empty()) res.set("Handshake-Options", options);
        }));
        socket->ws.read_message_max(64u << 20);
        co_await socket->ws.async_accept(req, asio::use_awaitable);
        socket->ws.binary(true);
        {
            std::lock_guard lock(mutex);
            sockets.push_back(socket);
        }
        try {
            for (;;) {
                beast::flat_buffer buffer;
                co_await socket->ws.async_read(buffer, asio::use_awaitable);
                webcast::WebcastPushFrame frame;
                frame.ParseFromString(beast::buffers_to_string(buffer.data()));
                std::lock_guard lock(mutex);
                socket->frames.push_back(std::move(frame));
            }
        } catch (...) {
        }
        std::lock_guard lock(mutex);
        socket->open = false;
    }

    // On the service's thread.
    void enqueue(std::shared_ptr<PushSocket> socket, Action action) {
        socket->out.push_back(std::move(action));
        if (socket->writing) return;
        socket->writing = true;
        asio::co_spawn(io, drain(socket), asio::detached);
    }

    asio::awaitable<void> drain(std::shared_ptr<PushSocket> socket) {
        while (!socket->out.empty()) {
            Action action = std::move(socket->out.front());
            socket->out.pop_front();
            try {
                if (auto* frame = std::get_if<std::string>(&action)) {
                    co_await socket->ws.async_write(asio::buffer(*frame), asio::use_awaitable);
                } else if (std::holds_alternative<Close>(action)) {
                    co_await socket->ws.async_close(websocket::close_code::normal, asio::use_awaitable);
                } else {
                    beast::error_code ignored;
                    beast::get_lowest_layer(socket->ws).close(ignored);
                }
            } catch (...) {
            }
        }
        socket->writing = false;
    }

    std::shared_ptr<PushSocket> latest() const {
        std::lock_guard lock(mutex);
        return sockets.empty() ? nullptr : sockets.back();
    }

    void act(Action action) {
        auto socket = latest();
        if (!socket) throw std::logic_error("no push connection");
        asio::post(
            io, [this, socket, action = std::move(action)]() mutable { enqueue(socket, std::move(action)); });
    }
};

FakeTikTok::FakeTikTok() : impl_(std::make_unique<Impl>()) {
    ca_file_ = (dir_.path() / "test-ca.pem").string();
    impl_->start(ca_file_);
}

FakeTikTok::~FakeTikTok() {
    impl_->stop();
}

std::string FakeTikTok::base_url() const { return "https://127.0.0.1:" + std::to_string(impl_->port); }
std::string FakeTikTok::push_url() const { return impl_->push_url(); }

tiktok::NetSettings FakeTikTok::settings() const {
    tiktok::NetSettings s;
    s.web_url = base_url();
    s.webcast_url = base_url() + "/webcast";
    s.sign_url = base_url();
    s.ca_file = ca_file_;
    s.connect_timeout_s = 10;
    s.request_timeout_s = 10;
    s.heartbeat_s = 0.2;
    s.push_idle_timeout_s = 30;
    return s;
}

void FakeTikTok::add_user(const std::string& name, std::int64_t room_id, bool live) {
    std::lock_guard lock(impl_->mutex);
    impl_->users[name] = {room_id, live};
}

void FakeTikTok::set_live(const std::string& name, bool live) {
    std::lock_guard lock(impl_->mutex);
    impl_->users.at(name).live = live;
}

void FakeTikTok::set_room_reply(std::optional<Reply> reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->room_reply = std::move(reply);
}

void FakeTikTok::set_sign_reply(std::optional<Reply> reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->sign_reply = std::move(reply);
}

void FakeTikTok::set_gift_reply(std::optional<Reply> reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->gift_reply = std::move(reply);
}

void FakeTikTok::set_initial(webcast::ProtoMessageFetchResult initial) {
    std::lock_guard lock(impl_->mutex);
    impl_->initial = std::move(initial);
}

void FakeTikTok::set_sign_delay(double seconds) {
    std::lock_guard lock(impl_->mutex);
    impl_->sign_delay_s = seconds;
}

void FakeTikTok::refuse_push(int status, std::string message) {
    std::lock_guard lock(impl_->mutex);
    impl_->refusal.emplace(status, std::move(message));
}

void FakeTikTok::set_handshake_options(std::string options) {
    std::lock_guard lock(impl_->mutex);
    impl_->handshake_options = std::move(options);
}

std::vector<FakeTikTok::Request> FakeTikTok::requests(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<Request> out;
    for (const auto& r : impl_->requests) {
        if (path.empty() || r.path == path) out.push_back(r);
    }
    return out;
}

bool FakeTikTok::push_socket_open() const {
    std::lock_guard lock(impl_->mutex);
    return !impl_->sockets.empty() && impl_->sockets.back()->open;
}

int FakeTikTok::push_sockets() const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<int>(impl_->sockets.size());
}

void FakeTikTok::send(std::string frame) { impl_->act(std::move(frame)); }

void FakeTikTok::push(const webcast::ProtoMessageFetchResult& result, bool compress, std::uint64_t log_id) {
    webcast::WebcastPushFrame frame;
    frame.set_payload_type("msg");
    frame.set_payload_encoding("pb");
    frame.set_log_id(log_id);
    if (compress) {
        (*frame.mutable_headers())["compress_type"] = "gzip";
        frame.set_payload(gzip(result.SerializeAsString()));
    } else {
        frame.set_payload(result.SerializeAsString());
    }
    send(frame.SerializeAsString());
}

void FakeTikTok::drop() { impl_->act(Drop{}); }
void FakeTikTok::close() { impl_->act(Close{}); }

std::vector<webcast::WebcastPushFrame> FakeTikTok::frames() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->sockets.empty() ? std::vector<webcast::WebcastPushFrame>{} : impl_->sockets.back()->frames;
}

}  // namespace ostrel::testing
