#include "https_server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fstream>
#include <mutex>
#include <thread>

#include "tls_listener.hpp"

namespace ostrel::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct HttpsServer::Impl : TlsListener {
    // Guards `routes` and `log`. It is not recursive and must not be held across a co_await.
    mutable std::mutex mutex;
    std::map<std::string, Reply> routes;
    std::vector<Request> log;

    // The exact target wins over the bare path: "/a?x=1" is looked up as it stands, then as "/a".
    // The reply is a copy, so a later set() does not disturb an answer under way.
    Reply route(const std::string& target) {
        std::lock_guard lock(mutex);
        auto it = routes.find(target);
        if (it == routes.end()) it = routes.find(target.substr(0, target.find('?')));
        if (it != routes.end()) return it->second;
        Reply r;
        r.status = 404;
        r.body = "not found";
        return r;
    }

    asio::awaitable<void> serve(tcp::socket socket) override {
        try {
            asio::ssl::stream<tcp::socket> stream(std::move(socket), tls);
            co_await stream.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
            beast::flat_buffer buffer;
            http::request<http::string_body> req;
            co_await http::async_read(stream, buffer, req, asio::use_awaitable);
            Request logged;
            logged.target = std::string(req.target());
            for (const auto& field : req) {
                std::string name(field.name_string());
                for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                logged.headers[name] = std::string(field.value());
            }
            {
                // This scope ends before route(), which takes the same mutex. Logging before
                // answering means that a client holding its answer can already find its request in
                // requests().
                std::lock_guard lock(mutex);
                log.push_back(logged);
            }
            Reply reply = route(logged.target);
            if (reply.stall) {
                // Hold the connection open without a word until the client gives up.
                char byte;
                // Reads below TLS, so either the client's closing bytes or the end of the
                // connection ends the wait.
                co_await stream.next_layer().async_read_some(asio::buffer(&byte, 1), asio::use_awaitable);
                co_return;
            }
            const std::uint64_t length = reply.generator ? reply.generated_size : reply.body.size();
            std::string reason =
                reply.reason.empty()
                    ? std::string(http::obsolete_reason(static_cast<http::status>(reply.status)))
                    : reply.reason;
            std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason + "\r\n";
            for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
            if (!reply.no_length) head += "Content-Length: " + std::to_string(length) + "\r\n";
            head += "Connection: close\r\n\r\n";
            co_await asio::async_write(stream, asio::buffer(head), asio::use_awaitable);

            // Content-Length keeps the full length even when the body is cut: with 1000 bytes and
            // drop_after 300, the head promises 1000 and 300 follow. Zero sends the head alone; a
            // negative value means no cut.
            const std::uint64_t send =
                reply.drop_after >= 0
                    ? std::min<std::uint64_t>(length, static_cast<std::uint64_t>(reply.drop_after))
                    : length;
            std::vector<char> chunk(std::size_t{1} << 16);
            // Pieces of up to 64 KiB, so a large generated body is never held whole: 150000 bytes
            // go out as 65536, 65536 and 18928. The generator is given the offset within the whole
            // body.
            for (std::uint64_t offset = 0; offset < send;) {
                const std::size_t n =
                    static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), send - offset));
                if (reply.generator)
                    reply.generator(offset, chunk.data(), n);
                else
                    std::copy_n(reply.body.data() + offset, n, chunk.data());
                co_await asio::async_write(stream, asio::buffer(chunk.data(), n), asio::use_awaitable);
                offset += n;
            }
            beast::error_code ignored;
            if (reply.drop_after >= 0) {
                // The TCP connection goes away without a TLS close.
                stream.next_layer().close(ignored);
                co_return;
            }
            // The error is dropped because a client may hang up without answering the TLS close,
            // after the whole reply has been written.
            co_await stream.async_shutdown(asio::redirect_error(asio::use_awaitable, ignored));
        } catch (...) {
            // A client that went away; nothing to keep.
        }
    }
};

HttpsServer::HttpsServer() : impl_(std::make_unique<Impl>()) {
    ca_file_ = (dir_.path() / "test-ca.pem").string();
    impl_->start(ca_file_);
}

HttpsServer::~HttpsServer() {
    // Stopped while Impl is still whole: serve() uses its mutex, routes and log, which would be
    // gone by the time a base class destructor ran.
    impl_->stop();
}

std::string HttpsServer::base_url() const { return "https://127.0.0.1:" + std::to_string(impl_->port); }

// Replaces an earlier reply for the same target. With a query string in `target`, only that exact
// request matches.
void HttpsServer::set(const std::string& target, Reply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes[target] = std::move(reply);
}

void HttpsServer::status(const std::string& target, int status, std::string reason) {
    Reply r;
    r.status = status;
    r.reason = std::move(reason);
    r.body = "error";
    set(target, std::move(r));
}

void HttpsServer::redirect(const std::string& target, const std::string& location, int status) {
    Reply r;
    r.status = status;
    r.headers.emplace_back("Location", location);
    set(target, std::move(r));
}

int HttpsServer::count(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    int n = 0;
    for (const auto& r : impl_->log) {
        // The query is cut from the logged target, so "/a" counts "/a?x=1" too, while a `path`
        // that itself holds a query matches nothing. An empty one counts every request.
        if (path.empty() || r.target.substr(0, r.target.find('?')) == path) ++n;
    }
    return n;
}

std::vector<HttpsServer::Request> HttpsServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

}  // namespace ostrel::testing
