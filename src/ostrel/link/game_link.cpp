#include "ostrel/link/game_link.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <system_error>
#include <tuple>

#include "ostrel/util/files.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::link {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

const log::Logger link_log{std::string(LOGGER)};

// Asio operations report ordinary failures as values; only a cancellation is thrown.
constexpr auto as_result = asio::as_tuple(asio::use_awaitable_t<Executor>{});

// Connections still in their opening or hello stage; one beyond is closed at once, so a flood of
// idle sockets cannot pile up (the current game is never touched).
constexpr int MAX_OPENING = 32;
// The largest upgrade request (its header; it has no body).
constexpr std::size_t REQUEST_MAX = 8 * 1024;
constexpr std::size_t MAX_EVENTS = 50;

const std::string REFUSED = "a game with the wrong session token tried to connect; start it from Velmora";
const std::string NOT_CONNECTED = "the game is not connected";
const std::string CONNECTION_ENDED = "the game's connection has closed";

// URL-safe base64 without padding. Bits gather in `acc` and leave six at a time, the mask hiding
// those already used. Three bytes give four characters, so the 24 bytes of a session token become
// 32; a single leftover byte gives one full character and a second from its last 2 bits, shifted
// left by 4.
std::string base64url(const unsigned char* data, std::size_t n) {
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < n; ++i) {
        acc = (acc << 8) | data[i];
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += ALPHABET[(acc >> bits) & 0x3f];
        }
    }
    if (bits > 0) out += ALPHABET[(acc << (6 - bits)) & 0x3f];
    return out;
}

// The text of a hello field: a string as it is, a missing or falsy value (null, "", 0, false, an
// empty list or object) as the empty text, anything else as Python's str() gives it.
std::string text_of(const Json& msg, const char* key) {
    auto it = msg.find(key);
    if (it == msg.end() || it->is_null()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (!py_truthy(*it)) return {};
    return py::str(to_py(*it));
}

// A whole number as the link reads an ack's id or a hello's pid: a JSON number with its fraction
// dropped, or a text of decimal digits (an optional sign, blanks around it); missing, null or
// empty is 0. Empty when the value is none of these.
std::optional<std::int64_t> whole_number(const Json& msg, const char* key) {
    auto it = msg.find(key);
    if (it == msg.end() || it->is_null()) return 0;
    const Json& v = *it;
    if (v.is_number_integer()) {
        // An unsigned value above INT64_MAX would come out negative from the conversion below.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return v.get<std::int64_t>();
    }
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_number_float()) {
        // -7.9 becomes -7. The bound of 9.2e18 lies just under 2^63 (about 9.223e18), because
        // casting a double outside the range of int64 is undefined.
        const double d = std::trunc(v.get<double>());
        if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    if (v.is_string()) {
        std::string_view s = v.get_ref<const std::string&>();
        if (s.empty()) return 0;
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
        // from_chars accepts a minus but no plus, so the plus is taken off by hand: " +42 " reads
        // as 42. "12a" stops before its end and a text of blanks holds no digit, so both are
        // refused.
        if (!s.empty() && s.front() == '+') s.remove_prefix(1);
        std::int64_t n = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
        if (ec != std::errc() || end != s.data() + s.size() || s.empty() ||
            s.substr(s.front() == '-').empty())
            return std::nullopt;
        return n;
    }
    return std::nullopt;
}

// The comparison takes the same time wherever the texts differ, so its delay does not tell how
// much of a guess was right. An empty `a` never matches, and the lengths must agree because
// CRYPTO_memcmp reads the same count from both.
bool same_secret(std::string_view a, std::string_view b) {
    if (a.empty() || a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// A failure while handling one of the game's messages: it ends the connection.
struct MessageFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The outcome of one queued send.
struct Sent {
    // Whoever settles the send (the writer, `drop` or `send_text` itself) fills in `done` and
    // `error` before setting the event, so a woken sender reads a complete result.
    bool done = false;
    std::string error;  // empty when the frame went out
    Event event;
};

// One game connection: its socket, the one writer's queue, and the keep-alive's pong flag.
struct Conn {
    Conn(tcp::socket socket, Clock& clock, Executor ex)
        : ws(std::move(socket)), clock(clock), ex(std::move(ex)) {}

    // `text` belongs to TEXT and `reason` to CLOSE; `sent` is null for a frame whose outcome
    // nobody waits for.
    struct Out {
        enum Kind { TEXT, PING, CLOSE } kind = TEXT;
        std::string text;
        websocket::close_reason reason;
        std::shared_ptr<Sent> sent;
    };

    websocket::stream<tcp::socket> ws;
    Clock& clock;
    Executor ex;
    bool upgraded = false;
    // Once set, neither a text nor a ping is queued any more, which keeps the close frame last in
    // the queue.
    bool close_queued = false;
    bool finished = false;  // the socket is closed: nothing more goes out or comes in
    bool hello_late = false;
    std::deque<Out> out;
    Event out_ready;
    Event pong;
    Event ended;  // set once finished
    TimerHandle watchdog;

    std::shared_ptr<Sent> send_text(std::string text) {
        auto sent = std::make_shared<Sent>();
        if (finished || close_queued) {
            sent->done = true;
            sent->error = CONNECTION_ENDED;
            sent->event.set();
            return sent;
        }
        out.push_back(Out{Out::TEXT, std::move(text), {}, sent});
        out_ready.set();
        return sent;
    }

    void ping() {
        if (finished || close_queued) return;
        out.push_back(Out{Out::PING, {}, {}, nullptr});
        out_ready.set();
    }

    // Queues the close frame once; a peer that has not finished the closing handshake within
    // `wait_s` loses its socket.
    void close(std::uint16_t code, std::string reason, double wait_s) {
        if (finished || close_queued) return;
        // Before the WebSocket handshake there is no writer and no close frame to send, so the
        // socket is simply closed.
        if (!upgraded) {
            drop();
            return;
        }
        close_queued = true;
        websocket::close_reason why(static_cast<websocket::close_code>(code), reason);
        out.push_back(Out{Out::CLOSE, {}, why, nullptr});
        out_ready.set();
        arm_drop(wait_s);
    }

    // Closes the socket once `seconds` of the clock have passed (unless it ended first).
    void arm_drop(double seconds) {
        // One timer serves all the connection's deadlines, so arming it replaces the former one.
        // The callback holds a weak pointer: a timer still pending must not keep the connection
        // alive.
        watchdog.cancel();
        std::weak_ptr<Conn> weak = self;
        watchdog = call_later(ex, clock, seconds, [weak] {
            if (auto c = weak.lock()) c->drop();
        });
    }

    // Ends the connection at once, without a close frame; a second call changes nothing. Sends
    // still queued are settled with an error so that their senders wake, while a frame the writer
    // has already taken is settled there. `out_ready` wakes the writer to see `finished`, and
    // `ended` wakes those waiting for the socket to close.
    void drop() {
        watchdog.cancel();
        if (finished) return;
        finished = true;
        error_code ignored;
        beast::get_lowest_layer(ws).shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws).close(ignored);
        for (auto& o : out) {
            if (!o.sent) continue;
            o.sent->done = true;
            o.sent->error = CONNECTION_ENDED;
            o.sent->event.set();
        }
        out.clear();
        out_ready.set();
        ended.set();
    }

    // Weak, since an owning pointer to itself would keep the object from ever being freed.
    // make_conn must set it, or the watchdog would find nothing to drop.
    std::weak_ptr<Conn> self;
};

std::shared_ptr<Conn> make_conn(tcp::socket socket, Clock& clock, Executor ex) {
    auto c = std::make_shared<Conn>(std::move(socket), clock, std::move(ex));
    c->self = c;
    return c;
}

// The one writer of a connection: the welcome, the commands, the pings and the close frame.
Awaitable<void> run_writer(std::shared_ptr<Conn> c) {
    for (;;) {
        while (c->out.empty()) {
            if (c->finished) co_return;
            // Cleared only after the queue was seen empty, with no suspension in between, so the
            // signal of a newly queued frame is not wiped out.
            c->out_ready.clear();
            co_await c->out_ready.wait();
        }
        if (c->finished) co_return;
        // Taken out of the queue before the write, because `drop` may clear the queue while the
        // write is suspended. `o` also owns the text that the write's buffer points to.
        Conn::Out o = std::move(c->out.front());
        c->out.pop_front();
        error_code ec;
        if (o.kind == Conn::Out::TEXT) {
            c->ws.text(true);
            std::tie(ec, std::ignore) = co_await c->ws.async_write(asio::buffer(o.text), as_result);
        } else if (o.kind == Conn::Out::PING) {
            std::tie(ec) = co_await c->ws.async_ping({}, as_result);
        } else {
            // With a control callback set, a read that meets the peer's close frame already in its
            // buffer first posts itself while holding the read side; the close waiting for that side
            // and the read waiting for the write side then deadlock (seen with Boost 1.81). Past the
            // close no pong matters, so the callback goes.
            c->ws.control_callback();
            std::tie(ec) = co_await c->ws.async_close(o.reason, as_result);
        }
        if (o.sent) {
            o.sent->done = true;
            if (ec) o.sent->error = ec == websocket::error::closed ? CONNECTION_ENDED : ec.message();
            o.sent->event.set();
        }
        // After a failed write nothing more can go out, and dropping the connection settles the
        // sends still behind this one.
        if (ec || o.kind == Conn::Out::CLOSE) {
            c->drop();
            co_return;
        }
    }
}

// Keep-alive: a ping every `interval`; a pong that has not come `timeout` after its ping closes
// the connection with 1011.
Awaitable<void> run_keepalive(std::shared_ptr<Conn> c, double interval, double timeout, double close_wait) {
    for (;;) {
        // The sleep starts after the pong, so pings are one interval plus the answer's delay
        // apart. With an interval of 20 and a timeout of 10, a peer falling silent after a pong is
        // closed 30 seconds later.
        co_await c->clock.sleep(interval);
        if (c->finished || c->close_queued) co_return;
        // Cleared before the ping is queued, so a pong left over from an earlier round does not
        // count as the answer to this one.
        c->pong.clear();
        c->ping();
        // Not `if (!co_await ...)`: with it GCC 12 built this loop's frame wrongly (its
        // parameters were read 8 bytes off).
        const bool answered = co_await c->pong.wait_for(c->clock, timeout);
        if (!answered) {
            c->close(1011, "keepalive ping timeout", close_wait);
            co_return;
        }
    }
}

// Reads one whole message, however many frames it came in; on an error the text is empty. Beast
// handles control frames during a read, so the keep-alive sees pongs only while the handler is
// waiting here.
Awaitable<std::tuple<error_code, std::string>> read_message(Conn& c) {
    beast::flat_buffer buffer;
    std::tuple<error_code, std::size_t> got = co_await c.ws.async_read(buffer, as_result);
    const error_code ec = std::get<0>(got);
    if (ec) co_return std::make_tuple(ec, std::string());
    co_return std::make_tuple(ec, beast::buffers_to_string(buffer.data()));
}

// Builds a bodiless HTTP answer as raw bytes, since it is sent on the plain socket before any
// WebSocket handshake. Keep-alive is off because the connection ends right after it.
std::string refusal(unsigned status, unsigned version) {
    http::response<http::empty_body> res{static_cast<http::status>(status), version};
    res.keep_alive(false);
    res.prepare_payload();
    std::ostringstream os;
    os << res;
    return os.str();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Module functions

fs::path bridge_file(std::string_view name) {
    // LOCALAPPDATA comes first, then HOME, then the working directory, and a variable set to the
    // empty text counts as unset. With only HOME=/home/user, a file named x.json lands at
    // /home/user/Velmora/x.json.
    fs::path base;
    const char* local = std::getenv("LOCALAPPDATA");
    if (local && *local) {
        base = local;
    } else {
        const char* home = std::getenv("HOME");
        base = home && *home ? fs::path(home) : fs::path(".");
    }
    return base / "Velmora" / std::string(name);
}

// Sorts an ack into delivered, waiting, refused or unclear. The words asking for time are tested
// before `words_final`, so "busy" means waiting either way, whereas an unlisted reason such as "no
// target" is refused when `words_final` is set and unclear when it is not.
Outcome read_ack(const Json& ack, bool words_final) {
    if (json_member(ack, "ok") == true) return Outcome::delivered();
    const Json& msg = json_member(ack, "msg");
    const std::string words = msg.is_string() ? first_chars(py_strip(msg.get<std::string>()), 200) : std::string();
    if (words == "busy" || words == "rate_limited" || words == "cooldown")
        return Outcome::waiting("the game asks to wait (" + words + ")");
    // A game older than the command answers so at every try.
    if (words.starts_with("unknown op") || (words_final && !words.empty()))
        return Outcome::refused("refused by the game: " + words);
    if (words_final) return Outcome::refused("refused by the game: no reason given");
    // A reason that is not text, or is only blanks, leaves `words` empty and is quoted as JSON,
    // cut to 200 characters, so that the log still shows what came.
    return Outcome::unclear(words.empty() && !msg.is_null() ? first_chars(dump_line(msg), 200)
                            : words.empty()                 ? std::string("an ack without a reason")
                                                            : "refused by the game: " + words);
}

// Keeps `stop` from deleting a file that another running instance has since written over this
// one's. The numbers are compared as doubles, which hold a pid exactly, so 4321 and 4321.0 both
// match.
bool names_this_process(const fs::path& file) {
    try {
        const Json j = parse_json(read_own_text(file, SMALL_FILE_MB));
        if (!j.is_object()) return false;
        const auto pid = j.find("pid");
        return pid != j.end() && pid->is_number() && pid->get<double>() == static_cast<double>(::getpid());
    } catch (const std::exception&) {
        return false;  // unreadable, not JSON, or gone: it stays as it is
    }
}

// Gives the SHA-256 of "token:nonce:PROOF_WORD" in lowercase hex. It shows the game that this
// server knows the token without sending the token back, and the game's own nonce ties the answer
// to this hello. The 2 in the reserve is for the colons.
std::string proof(std::string_view token, std::string_view nonce) {
    std::string text;
    text.reserve(token.size() + nonce.size() + PROOF_WORD.size() + 2);
    text.append(token).append(":").append(nonce).append(":").append(PROOF_WORD);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out += HEX[digest[i] >> 4];
        out += HEX[digest[i] & 0xf];
    }
    return out;
}

std::string new_session_token() {
    unsigned char bytes[24];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no strong random bytes available");
    return base64url(bytes, sizeof bytes);
}

// Derives the first id from the clock, so that a later run starts above the ids of an earlier one:
// 1700000123.456 s is 1700000123456 ms, which leaves 123456 after the modulo and gives 123456000.
// Each millisecond leaves room for 1000 ids. The value wraps after 10^9 ms, about 11.6 days, and
// stays below 10^12.
std::int64_t first_command_id(double wall_seconds) {
    // Through microseconds, so that a time such as 1700000123.456 s does not lose its last
    // millisecond to the binary fraction.
    const auto micros = static_cast<std::int64_t>(std::llround(wall_seconds * 1e6));
    std::int64_t ms = micros / 1000;
    // Integer division drops toward zero, so a time before 1970 needs one less to round down:
    // -1500 microseconds give -1 and then -2. The modulo below is likewise lifted into 0 to
    // 999999999.
    if (micros % 1000 < 0) --ms;
    std::int64_t mod = ms % 1'000'000'000;
    if (mod < 0) mod += 1'000'000'000;
    return mod * 1000;
}

// ---------------------------------------------------------------------------------------------
// The server

struct GameBridge::Impl {
    explicit Impl(GameBridge& owner) : owner(owner) {}

    // One command waiting for its ack. Both `pending` and the command's coroutine own it, so the
    // answer survives the removal of the map entry.
    struct Waiter {
        std::optional<Json> answer;
        Event done;
    };

    GameBridge& owner;
    Json state = Json::object();
    Json hello = Json::object();
    std::vector<Json> events;
    std::optional<Executor> ex;
    std::optional<tcp::acceptor> acceptor;
    std::unique_ptr<TaskGroup> server_tasks;  // the accept loop
    std::unique_ptr<TaskGroup> conn_tasks;    // one task per connection
    // Holds a connection from its accept until `serve` ends, so it includes those still opening;
    // `current` is the one that last proved the token and got its welcome, or null.
    std::set<std::shared_ptr<Conn>> conns;
    std::shared_ptr<Conn> current;
    int opening = 0;
    std::map<std::int64_t, std::shared_ptr<Waiter>> pending;
    AsyncLock send_lock;

    Clock& clock() { return owner.clock_; }

    void open();
    Awaitable<void> accept_loop();
    Awaitable<void> serve(std::shared_ptr<Conn> c);
    Awaitable<void> run_connection(std::shared_ptr<Conn> c, bool& opening_stage);
    Awaitable<void> handler(std::shared_ptr<Conn> c, bool& opening_stage);
    bool handle_message(const std::string& text);
    void disconnected(const std::shared_ptr<Conn>& c);
    Awaitable<void> shutdown();

    // Gives back the slot in `opening`, either after the welcome or in `serve` when the connection
    // ends sooner. The flag makes the second call do nothing, so a slot is not returned twice.
    void leave_opening(bool& opening_stage) {
        if (!opening_stage) return;
        opening_stage = false;
        --opening;
    }
};

void GameBridge::Impl::open() {
    error_code last;
    const int want = owner.want_port_;
    // Tries the wanted port, the two after it, and then 0, which lets the system choose. With 8000
    // wanted that is 8000, 8001, 8002, then any free port; with 65535 wanted, the two numbers past
    // the range are skipped.
    for (int port : {want, want + 1, want + 2, 0}) {
        if (port < 0 || port > 65535) {
            last = asio::error::invalid_argument;
            continue;
        }
        tcp::acceptor a(*ex);
        error_code ec;
        const tcp::endpoint at(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
        a.open(at.protocol(), ec);
        // A program started meanwhile (a file manager, a browser) must not inherit the listener:
        // it would keep the port taken after this program ends.
        if (!ec) ::fcntl(a.native_handle(), F_SETFD, FD_CLOEXEC);
        // Lets a restarted program bind the same port while old connections of the former run
        // still linger in TIME_WAIT.
        if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) a.bind(at, ec);
        if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            last = ec;
            continue;
        }
        // Read back from the socket, because after a bind to port 0 only the system knows the
        // number.
        owner.port_ = a.local_endpoint().port();
        acceptor.emplace(std::move(a));
        return;
    }
    throw std::system_error(last, "could not open the local game link");
}

Awaitable<void> GameBridge::Impl::accept_loop() {
    for (;;) {
        std::tuple<error_code, tcp::socket> accepted = co_await acceptor->async_accept(as_result);
        const error_code ec = std::get<0>(accepted);
        tcp::socket socket = std::move(std::get<1>(accepted));
        // Closing the acceptor is how `shutdown` ends this loop, so it must be checked before
        // other errors, which are retried.
        if (!acceptor->is_open() || ec == asio::error::operation_aborted) co_return;
        if (ec) {
            // Out of descriptors, say: give the system a moment instead of spinning.
            co_await clock().sleep(0.1);
            continue;
        }
        if (opening >= MAX_OPENING) {
            error_code ignored;
            socket.close(ignored);
            continue;
        }
        ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
        // The slot is taken before the task first runs, so that several sockets accepted in a row
        // count against the limit at once.
        ++opening;
        auto c = make_conn(std::move(socket), clock(), *ex);
        conns.insert(c);
        conn_tasks->spawn(serve(c), "game-link-connection");
    }
}

// Carries a connection through its whole life and cleans up after it. The failure is kept aside so
// that the slot, the socket and the entry in `conns` are released first; a cancellation then ends
// quietly, and any other failure goes on to the task group.
Awaitable<void> GameBridge::Impl::serve(std::shared_ptr<Conn> c) {
    bool opening_stage = true;
    std::exception_ptr failure;
    try {
        co_await run_connection(c, opening_stage);
    } catch (...) {
        failure = std::current_exception();
    }
    leave_opening(opening_stage);
    c->drop();
    conns.erase(c);
    if (failure && !is_cancellation(failure)) std::rethrow_exception(failure);
}

Awaitable<void> GameBridge::Impl::run_connection(std::shared_ptr<Conn> c, bool& opening_stage) {
    // The upgrade request: one that does not come whole in time, or is too large, is closed
    // unanswered.
    c->arm_drop(owner.request_wait_s);
    beast::flat_buffer buffer(REQUEST_MAX);
    http::request_parser<http::empty_body> parser;
    parser.header_limit(REQUEST_MAX);
    // Read from the socket beneath the WebSocket stream, so that the path can be judged before the
    // handshake is answered.
    std::tuple<error_code, std::size_t> got =
        co_await http::async_read(c->ws.next_layer(), buffer, parser, as_result);
    if (std::get<0>(got) || c->finished) co_return;
    const auto& req = parser.get();
    // The path is judged first: a wrong one gets 404 even without an upgrade, and the right one
    // without an upgrade gets 400.
    std::optional<int> refuse =
        owner.check_request(std::string_view(req.target().data(), req.target().size()));
    if (!refuse && !websocket::is_upgrade(req)) refuse = 400;
    if (refuse) {
        const std::string bytes = refusal(static_cast<unsigned>(*refuse), req.version());
        co_await asio::async_write(c->ws.next_layer(), asio::buffer(bytes), as_result);
        co_return;
    }

    // These options must be set before the accept, since extensions are agreed on during the
    // handshake. A message larger than MAX_MSG makes the read fail, which ends the connection.
    c->ws.read_message_max(MAX_MSG);
    websocket::permessage_deflate no_compression;
    no_compression.server_enable = false;
    c->ws.set_option(no_compression);
    Conn* raw = c.get();  // the stream's own callback: it never outlives the connection
    c->ws.control_callback([raw](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::pong) raw->pong.set();
    });
    std::tuple<error_code> upgraded = co_await c->ws.async_accept(req, as_result);
    if (std::get<0>(upgraded) || c->finished) co_return;
    // The request deadline also covered the handshake; left armed, it would drop a working
    // connection.
    c->watchdog.cancel();
    c->upgraded = true;

    TaskHandle writer = conn_tasks->spawn(run_writer(c), "game-link-writer");
    TaskHandle beat =
        conn_tasks->spawn(run_keepalive(c, owner.ping_interval_s, owner.pong_timeout_s, owner.close_wait_s),
                          "game-link-keepalive");
    std::exception_ptr failure;
    try {
        co_await handler(c, opening_stage);
    } catch (...) {
        failure = std::current_exception();
    }
    // After a cancellation the next awaits would throw as well; the reset lets the waits below
    // finish the cleanup.
    co_await asio::this_coro::reset_cancellation_state();
    if (failure && is_cancellation(failure)) {
        c->drop();
    } else {
        // The handler has ended: a connection still open is closed normally.
        c->close(1000, "", owner.close_wait_s);
        // This wait is bounded: `close` has armed the watchdog, whose `drop` sets `ended` when the
        // peer does not finish the closing handshake in time.
        co_await c->ended.wait();
    }
    beat.cancel();
    writer.cancel();
    // Both helper tasks are waited for, so none of them still uses the connection when `serve`
    // takes it out of `conns`.
    co_await beat.wait();
    co_await writer.wait();
    if (failure) std::rethrow_exception(failure);
}

Awaitable<void> GameBridge::Impl::handler(std::shared_ptr<Conn> c, bool& opening_stage) {
    // 1. The hello, within the hello wait.
    std::weak_ptr<Conn> weak = c;
    TimerHandle late = call_later(*ex, clock(), owner.hello_wait_s, [weak, this] {
        auto conn = weak.lock();
        if (!conn || conn->finished) return;
        conn->hello_late = true;
        conn->close(1000, "", owner.close_wait_s);
    });
    std::tuple<error_code, std::string> first = co_await read_message(*c);
    late.cancel();
    const std::string& text = std::get<1>(first);
    // The flag is tested besides the error because a hello may still be read after the timer has
    // fired, when the close is already queued.
    if (std::get<0>(first) || c->hello_late) {
        ++owner.rejected_;
        co_return;
    }
    Json msg;
    try {
        msg = parse_json(text);
    } catch (const std::exception&) {
        ++owner.rejected_;
        co_return;
    }
    if (!msg.is_object()) co_return;

    // 2. The checks; one text whichever failed.
    const auto t = msg.find("t");
    const auto game = msg.find("game");
    const bool is_hello = t != msg.end() && t->is_string() && t->get_ref<const std::string&>() == "hello";
    const bool same_game =
        game != msg.end() && game->is_string() && game->get_ref<const std::string&>() == owner.game_.game;
    const bool proved = same_secret(text_of(msg, "token"), owner.token_);
    if (!(is_hello && same_game && proved)) {
        ++owner.rejected_;
        owner.last_error_ = REFUSED;
        link_log.warning("Game link: refused a connection: %s", owner.last_error_);
        c->close(4001, "auth", owner.close_wait_s);
        co_return;
    }

    // 3. The welcome.
    Json welcome = Json::object();
    welcome["t"] = "welcome";
    welcome["proof"] = proof(owner.token_, text_of(msg, "nonce"));
    auto sent = c->send_text(dump_line(welcome));
    if (!sent->done) co_await sent->event.wait();
    // A peer that vanished before its welcome went out stops here, so it does not push out the
    // game that is running.
    if (!sent->error.empty()) co_return;
    leave_opening(opening_stage);

    // 4. The connection becomes the current one.
    std::shared_ptr<Conn> previous = std::exchange(current, c);
    // `current` already names the new connection before the old one is closed. Commands issued
    // meanwhile go to the new game, and the old handler finds in `disconnected` that it was
    // replaced and reports nothing.
    owner.connected_.store(true, std::memory_order_release);
    std::exception_ptr failure;
    // From here on every exit must pass through `disconnected`, also when a callback throws or the
    // wait is cancelled; otherwise `current` would go on naming a dead connection.
    try {
        if (previous) {
            previous->close(4000, "replaced", owner.close_wait_s);
            co_await previous->ended.wait();
        }
        // 5. The hello is recorded.
        owner.connected_at_ = clock().monotonic();
        owner.game_version_ = text_of(msg, "version");
        owner.game_pid_ = whole_number(msg, "pid").value_or(0);
        hello = msg;
        // Taken out so that readers of `hello()` do not get the session token along with the rest.
        hello.erase("token");
        owner.last_error_.clear();
        link_log.info("%s connected (game %s, pid %d)", std::string(owner.game_.title), owner.game_version_,
                      owner.game_pid_);
        if (owner.on_connect) owner.on_connect(true);

        // 6. The messages, until the connection ends.
        for (;;) {
            std::tuple<error_code, std::string> next = co_await read_message(*c);
            if (std::get<0>(next)) break;
            if (!handle_message(std::get<1>(next))) break;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // 7. Whatever ended the reading.
    disconnected(c);
    // Only a cancellation travels on. Any other fault counts as the end of the connection, and
    // run_connection then closes it normally with 1000.
    if (failure) {
        if (is_cancellation(failure)) std::rethrow_exception(failure);
        link_log.debug("Game link: the connection ended on a fault (%s)", error_message(failure));
    }
}

// Answers false only on "bye". A text that is not JSON, a missing "t" and an unknown kind are
// passed over, while a JSON value that is not an object, or an ack with an unreadable id, throws
// and so ends the connection. An exception from `on_state` or `on_event` has the same effect.
bool GameBridge::Impl::handle_message(const std::string& text) {
    Json msg;
    try {
        msg = parse_json(text);
    } catch (const std::exception&) {
        return true;  // not JSON: skipped
    }
    if (!msg.is_object()) throw MessageFault("a message from the game is not a JSON object");
    const auto t = msg.find("t");
    if (t == msg.end() || !t->is_string()) return true;
    const std::string& kind = t->get_ref<const std::string&>();
    if (kind == "ack") {
        const auto id = whole_number(msg, "id");
        if (!id) throw MessageFault("an ack's id is not a whole number");
        auto it = pending.find(*id);
        // An ack without a waiter is a repeated one or came after its command had timed out.
        if (it == pending.end()) return true;
        auto waiter = it->second;
        pending.erase(it);
        if (!waiter->answer) {
            waiter->answer = std::move(msg);
            waiter->done.set();
        }
    } else if (kind == "state") {
        // The new state replaces the old one whole: a key that this message lacks is gone, not
        // carried over.
        state = std::move(msg);
        if (owner.on_state) owner.on_state(state);
    } else if (kind == "event") {
        events.push_back(std::move(msg));
        // Keeps the newest 50: the 51st event pushes out the first. The trim comes before the
        // callback because erasing shifts the elements, which would change what the callback's
        // reference points to.
        if (events.size() > MAX_EVENTS) events.erase(events.begin(), events.end() - MAX_EVENTS);
        if (owner.on_event) owner.on_event(events.back());
    } else if (kind == "bye") {
        return false;
    }
    return true;
}

void GameBridge::Impl::disconnected(const std::shared_ptr<Conn>& c) {
    if (current != c) return;  // replaced meanwhile: the newer one is the game now
    current.reset();
    owner.connected_.store(false, std::memory_order_release);
    // Only the phase is overwritten; the other keys of the last state stay readable. Readers that
    // go by the phase, such as the horror mode's `in_run`, then see that no run is going on.
    state["phase"] = "disconnected";
    link_log.warning("%s disconnected", std::string(owner.game_.title));
    if (!owner.on_connect) return;
    // The reading has already ended here, so a failing callback is only logged and the handler can
    // finish its own cleanup.
    try {
        owner.on_connect(false);
    } catch (const std::exception& e) {
        link_log.debug("Game link: the disconnect callback failed (%s)", std::string(e.what()));
    }
}

Awaitable<void> GameBridge::Impl::shutdown() {
    // The current game is closed first, with 1000. The loop below then passes it over, as its
    // close is already queued, and sends 1001 to the others.
    if (current) current->close(1000, "", owner.close_wait_s);
    if (acceptor && acceptor->is_open()) {
        error_code ignored;
        acceptor->close(ignored);
    }
    // Goes over a copy, so that a change to `conns` cannot disturb the loop. The accept loop is
    // joined before the connections because it is what adds new tasks to their group.
    for (const auto& c : std::vector<std::shared_ptr<Conn>>(conns.begin(), conns.end()))
        c->close(1001, "", owner.close_wait_s);
    if (server_tasks) co_await server_tasks->join();
    if (conn_tasks) co_await conn_tasks->join();
}

// ---------------------------------------------------------------------------------------------
// GameBridge

GameBridge::GameBridge(int port, std::string token, bool write_file, Clock& clock)
    : GameBridge(LinkGame{GAME, PATH, FILE, TITLE}, port, std::move(token), write_file, clock) {}

// An empty token is replaced by a random one, so the check of a hello always has a secret to
// compare with. No port is opened yet; `start` does that.
GameBridge::GameBridge(LinkGame game, int port, std::string token, bool write_file, Clock& clock)
    : game_(game),
      clock_(clock),
      want_port_(port),
      token_(token.empty() ? new_session_token() : std::move(token)),
      write_file_(write_file),
      next_id_(first_command_id(clock.wall())),
      impl_(std::make_unique<Impl>(*this)) {}

// A destructor cannot await, so unlike `stop` it sends no close frames and does not wait for the
// peers: the listener and the sockets are just closed.
GameBridge::~GameBridge() {
    if (impl_->acceptor) {
        error_code ignored;
        impl_->acceptor->close(ignored);
    }
    for (const auto& c : impl_->conns) c->drop();
}

// These three return references to the live values, which later messages change; a caller that
// needs a value across a suspension must copy it.
const Json& GameBridge::state() const { return impl_->state; }
const std::vector<Json>& GameBridge::events() const { return impl_->events; }
const Json& GameBridge::hello() const { return impl_->hello; }

// The target is compared whole, so the right path followed by a query such as "?a=1" gets 404 too.
std::optional<int> GameBridge::check_request(std::string_view target) const {
    if (target != game_.path) return 404;
    return std::nullopt;
}

Awaitable<void> GameBridge::start() {
    Executor ex = co_await asio::this_coro::executor;
    impl_->ex = ex;
    // The port comes first: the bridge file needs the number really bound, and when no port can be
    // opened this throws before a task is started or a file written.
    impl_->open();
    impl_->server_tasks = std::make_unique<TaskGroup>(ex, clock_);
    impl_->conn_tasks = std::make_unique<TaskGroup>(ex, clock_);
    impl_->server_tasks->spawn(impl_->accept_loop(), "game-link-server");
    if (write_file_) write_bridge_file();
    link_log.info("Game link ready on 127.0.0.1:%d (local only)", port_);
}

Awaitable<void> GameBridge::stop() {
    if (write_file_) {
        const fs::path target = bridge_file(game_.file);
        std::error_code ignored;
        // The file goes before the connections are closed, so that a game starting meanwhile does
        // not find the port of a server that is ending.
        if (names_this_process(target)) fs::remove(target, ignored);
    }
    co_await impl_->shutdown();
}

std::string GameBridge::bridge_text() const {
    Json j = Json::object();
    j["port"] = port_;
    j["token"] = token_;
    j["pid"] = static_cast<std::int64_t>(::getpid());
    return dump_line(j);
}

void GameBridge::write_bridge_file() {
    const fs::path target = bridge_file(game_.file);
    try {
        // The file holds the session token: a folder this program makes is the user's alone.
        const fs::path folder = target.parent_path();
        // The parents get the usual rights and only the last folder is made with 0700, which is
        // why it has its own mkdir. A folder that already exists keeps the rights it has.
        if (!folder.parent_path().empty()) fs::create_directories(folder.parent_path());
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            throw std::system_error(errno, std::generic_category(), folder.string());
        write_atomic(target, bridge_text(), 0600);
    } catch (const std::system_error& e) {
        // filesystem_error derives from system_error, so a folder that cannot be made ends up here
        // as well. The link runs on without the file.
        link_log.warning("Could not write %s (%s): start the game from Velmora", target.string(),
                         e.code().message());
    }
}

Awaitable<Json> GameBridge::command(std::string op) { return command(std::move(op), Fields{}); }

// Puts a waiter in `pending`, queues the frame, and returns the ack that handle_message stores in
// the waiter. The waiter is entered before the send because the ack may come before this coroutine
// resumes. `timeout` counts from the moment the frame has gone out, not from the call, and a
// disconnect during the wait does not cut it short.
Awaitable<Json> GameBridge::command(std::string op, Fields fields, double timeout,
                                    std::optional<std::int64_t> cmd_id) {
    // Held for the whole call: if another game takes over while this command waits for its turn,
    // the send fails on the old connection instead of reaching the new game.
    std::shared_ptr<Conn> c = impl_->current;
    if (!c) throw GameLinkError(NOT_CONNECTED);
    const std::int64_t id = cmd_id ? *cmd_id : new_id();
    auto waiter = std::make_shared<Impl::Waiter>();
    impl_->pending[id] = waiter;

    Json msg = Json::object();
    msg["t"] = "cmd";
    msg["id"] = id;
    msg["op"] = op;
    // A null field is left out of the message: with n = 3 and x = null, only "n" is sent.
    for (auto& [name, value] : fields)
        if (!value.is_null()) msg[name] = std::move(value);

    std::exception_ptr failure;
    try {
        {
            // Held until the frame has gone out but not while waiting for the ack, so commands are
            // sent one after another while several may await their answers.
            auto guard = co_await impl_->send_lock.lock();
            auto sent = c->send_text(dump_line(msg));
            if (!sent->done) co_await sent->event.wait();
            if (!sent->error.empty()) throw GameLinkError(sent->error);
        }
        // The ack may already have arrived while the send was being waited for; then there is
        // nothing left to wait for.
        bool answered = waiter->answer.has_value();
        if (!answered) answered = co_await waiter->done.wait_for(clock_, timeout);
        if (!answered) throw GameLinkTimeout("the game did not answer " + op);
    } catch (...) {
        failure = std::current_exception();
    }
    // Only this command's own entry goes: a later command under the same id keeps its wait.
    auto it = impl_->pending.find(id);
    if (it != impl_->pending.end() && it->second == waiter) impl_->pending.erase(it);
    if (failure) {
        // Narrows what callers must handle: the two link errors and a cancellation pass unchanged,
        // and any other standard exception becomes a GameLinkError with the same text.
        try {
            std::rethrow_exception(failure);
        } catch (const GameLinkError&) {
            throw;
        } catch (const GameLinkTimeout&) {
            throw;
        } catch (const std::exception& e) {
            if (is_cancellation(e)) throw;
            throw GameLinkError(e.what());
        }
    }
    // The answer is present here, since `done` is set only after it is stored. An ack whose "ok"
    // is false also returns normally; read_ack is what judges it.
    co_return std::move(*waiter->answer);
}

}  // namespace ostrel::link
