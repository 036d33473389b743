/*
 * Gives tests blocking calls on top of asynchronous Asio and Beast operations. A call starts an
 * operation whose handler sets a flag, then run_io_until() runs the object's own io_context on the
 * calling thread until that flag is set or the time is up. No thread runs in the background, so
 * handlers make progress only inside such a call. WsClient keeps its read state in Impl, which
 * lets a read that timed out be picked up by the next one, and `ended` makes later calls return
 * early. RawPeer uses the same loop to collect raw bytes until the connection ends.
 */
#include "ws_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace ostrel::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

// Runs `io` until `done()` or until `timeout_s` real seconds have passed; false on the latter.
bool run_io_until(asio::io_context& io, const std::function<bool()>& done, double timeout_s) {
    // The steady clock keeps the limit independent of changes to the system time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    // The condition is tested before the clock, so something already done succeeds even with a
    // zero or negative timeout.
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return false;
        // An io_context that runs out of work stops itself, and run_one_for would then return at
        // once without running handlers started since.
        if (io.stopped()) io.restart();
        // Runs at most one handler, so `done` is tested again after each one and the remaining
        // handlers wait for a later call.
        io.run_one_for(std::chrono::duration_cast<std::chrono::steady_clock::duration>(end - now));
    }
    return true;
}

tcp::endpoint loopback(int port) {
    return {asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)};
}

}  // namespace

struct WsClient::Impl {
    // Declared before the stream that uses it, so it is built first and destroyed last.
    asio::io_context io;
    websocket::stream<tcp::socket> ws{io};
    beast::flat_buffer buffer;
    bool reading = false;
    bool read_done = false;
    error_code read_ec;
    bool ended = false;
    int code = -1;
    std::string reason;
    int pings = 0;

    void wait(const std::function<bool()>& done, double timeout_s, const char* what) {
        if (!run_io_until(io, done, timeout_s))
            throw std::runtime_error(std::string("WsClient: ") + what + " timed out");
    }
};

WsClient::WsClient() : impl_(std::make_unique<Impl>()) {
    // Beast calls this from within read operations, so the count grows only while a read is being
    // run. It answers the pings itself; this only counts them.
    impl_->ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::ping) ++impl_->pings;
    });
}

WsClient::~WsClient() = default;

void WsClient::connect(int port, const std::string& path, double timeout_s) {
    auto& m = *impl_;
    bool done = false;
    error_code ec;
    m.ws.next_layer().async_connect(loopback(port), [&](error_code e) {
        ec = e;
        done = true;
    });
    m.wait([&] { return done; }, timeout_s, "connect");
    if (ec) throw std::runtime_error("WsClient: connect failed: " + ec.message());
    websocket::response_type res;
    done = false;
    // `res` is filled with the server's answer even when the upgrade is declined, which is where
    // the status in the error text comes from.
    m.ws.async_handshake(res, "127.0.0.1:" + std::to_string(port), path, [&](error_code e) {
        ec = e;
        done = true;
    });
    m.wait([&] { return done; }, timeout_s, "handshake");
    if (ec)
        throw std::runtime_error("WsClient: upgrade refused (HTTP " + std::to_string(res.result_int()) +
                                 "): " + ec.message());
}

bool WsClient::send(const std::string& payload, bool binary, double timeout_s) {
    auto& m = *impl_;
    if (m.ended) return false;
    bool done = false;
    error_code ec;
    m.ws.binary(binary);
    // asio::buffer does not copy the payload. The caller's string stays valid because this call
    // waits for the write to finish.
    m.ws.async_write(asio::buffer(payload), [&](error_code e, std::size_t) {
        ec = e;
        done = true;
    });
    m.wait([&] { return done; }, timeout_s, "send");
    return !ec;
}

bool WsClient::send_json(const Json& message) { return send(dump_line(message)); }

bool WsClient::send_frame_header(std::uint64_t length, double timeout_s) {
    auto& m = *impl_;
    if (m.ended) return false;
    // FIN + text, then the mask bit with the 64-bit length form, the length big-endian, a mask key.
    std::string header = {'\x81', '\xff'};
    // Most significant byte first: a length of 65536 gives 00 00 00 00 00 01 00 00. With the two
    // bytes before it and the four of the key, the header is 14 bytes long.
    for (int shift = 56; shift >= 0; shift -= 8)
        header.push_back(static_cast<char>((length >> shift) & 0xff));
    header += std::string("\x12\x34\x56\x78", 4);
    bool done = false;
    error_code ec;
    // Written to the socket beneath the WebSocket stream, so Beast knows nothing of this frame.
    // With a length above zero, the peer takes whatever is sent next as its payload.
    asio::async_write(m.ws.next_layer(), asio::buffer(header), [&](error_code e, std::size_t) {
        ec = e;
        done = true;
    });
    m.wait([&] { return done; }, timeout_s, "send");
    return !ec;
}

bool WsClient::hello(const std::string& token, const std::string& game, const Json& nonce,
                     const std::string& version, int pid) {
    Json h = Json::object();
    h["t"] = "hello";
    h["game"] = game;
    h["token"] = token;
    if (!nonce.is_null()) h["nonce"] = nonce;
    h["version"] = version;
    h["pid"] = pid;
    return send_json(h);
}

std::optional<std::string> WsClient::read(double timeout_s) {
    auto& m = *impl_;
    if (m.ended) return std::nullopt;
    // `reading` stays true when the wait below throws on a timeout. The next call then skips this
    // block and waits for the same operation, as a stream allows only one read at a time.
    if (!m.reading) {
        m.reading = true;
        m.read_done = false;
        // async_read appends to the buffer, so the previous message has to go first.
        m.buffer.clear();
        m.ws.async_read(m.buffer, [&m](error_code e, std::size_t) {
            m.read_ec = e;
            m.read_done = true;
        });
    }
    m.wait([&] { return m.read_done; }, timeout_s, "read");
    m.reading = false;
    if (m.read_ec) {
        m.ended = true;
        // A close frame that came before a rough end of the socket still counts (Beast's own
        // teardown after a refused frame may end the connection before the closing handshake).
        if (m.read_ec == websocket::error::closed || m.ws.reason().code != websocket::close_code::none) {
            m.code = m.ws.reason().code;
            m.reason = std::string(m.ws.reason().reason.c_str());
        }
        error_code ignored;
        m.ws.next_layer().close(ignored);
        return std::nullopt;
    }
    return beast::buffers_to_string(m.buffer.data());
}

Json WsClient::read_json(double timeout_s) {
    auto text = read(timeout_s);
    if (!text)
        throw std::runtime_error("WsClient: the connection ended (close code " +
                                 std::to_string(close_code()) + ")");
    return parse_json(*text);
}

int WsClient::wait_closed(double timeout_s) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    // Each read gets only what is left of the total: with 30 seconds and a message after 10, the
    // next read has 20. If the time runs out, read() throws; on an ended connection it returns
    // none and the loop stops at once.
    while (read(std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count())) {
    }
    return impl_->code;
}

int WsClient::close_code() const { return impl_->code; }
std::string WsClient::close_reason() const { return impl_->reason; }
bool WsClient::ended() const { return impl_->ended; }
std::string WsClient::error() const { return impl_->ended ? impl_->read_ec.message() : std::string(); }
int WsClient::pings() const { return impl_->pings; }

void WsClient::close(int code) {
    auto& m = *impl_;
    if (m.ended) return;
    bool done = false;
    m.ws.async_close(websocket::close_reason(static_cast<std::uint16_t>(code)),
                     [&](error_code) { done = true; });
    // A read left pending by an earlier timeout has to finish as well, so that no operation is
    // outstanding when the socket is closed. The close code and reason are filled only by read(),
    // not here.
    m.wait([&] { return done && (!m.reading || m.read_done); }, 30.0, "close");
    m.ended = true;
    error_code ignored;
    m.ws.next_layer().close(ignored);
}

struct RawPeer::Impl {
    asio::io_context io;
    tcp::socket socket{io};
    std::string got;
    char chunk[4096];
    bool reading = false;
    bool closed = false;

    // Starts itself again after each piece, so there is one read at a time and `chunk` can be
    // reused. Any error, a reset as well as a normal end of stream, counts as closed.
    void read_more() {
        socket.async_read_some(asio::buffer(chunk), [this](error_code e, std::size_t n) {
            got.append(chunk, n);
            if (e) {
                closed = true;
                reading = false;
                return;
            }
            read_more();
        });
    }
};

RawPeer::RawPeer(int port) : impl_(std::make_unique<Impl>()) {
    error_code ec;
    impl_->socket.connect(loopback(port), ec);
    if (ec) throw std::runtime_error("RawPeer: connect failed: " + ec.message());
}

RawPeer::~RawPeer() = default;

// A blocking write that returns once all bytes are handed over and throws Boost's system_error on
// failure.
void RawPeer::send(const std::string& bytes) { asio::write(impl_->socket, asio::buffer(bytes)); }

std::optional<std::string> RawPeer::read_to_end(double timeout_s) {
    auto& m = *impl_;
    // The chain of reads is started once. After a timeout it is still pending, and a later call
    // returns everything since the first byte, not just the new part.
    if (!m.reading && !m.closed) {
        m.reading = true;
        m.read_more();
    }
    if (!run_io_until(
            m.io, [&] { return m.closed; }, timeout_s))
        return std::nullopt;
    return m.got;
}

}  // namespace ostrel::testing
