#include "ostrel/overlay/overlay_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "ostrel/overlay/pages.hpp"
#include "ostrel/util/errors.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::overlay {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// Its own name: the pages serve every mode that has them, and the windows show its problems.
const log::Logger overlay_log("overlay");

// A request line with its header fields beyond this is refused; a body is never read.
constexpr std::size_t REQUEST_MAX = 8 * 1024;
// A request not complete by then is closed unanswered.
constexpr auto REQUEST_WAIT = std::chrono::seconds(10);
// Requests answered at once; a connection beyond is closed at once (the page polls again soon).
constexpr int MAX_ACTIVE = 64;
// After a failed accept (out of descriptors, say) the connection is still waiting and the socket
// still readable: the next try waits this long instead of spinning.
constexpr auto ACCEPT_RETRY = std::chrono::milliseconds(100);

constexpr std::string_view HTML = "text/html; charset=utf-8";
constexpr std::string_view TEXT = "text/plain";

// What the request threads use. Each holds its own reference, so stop() need not wait for them
// and a request still running after the server (or its window) is gone touches nothing freed.
struct Shared {
    StateProvider state;
    RequestHook on_request;
    std::filesystem::path catalog_dir;
    int port = 0;
    std::atomic<int> active{0};
};

struct Reply {
    http::status status;
    std::string body;
    std::string_view type;
};

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Only the names this computer's own pages use: a page of another site whose host name resolves
// to 127.0.0.1 (DNS rebinding) must not read the state document.
bool local_host(std::string_view host, int port) {
    std::string_view name = host;
    std::string_view port_text;
    if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
        name = host.substr(0, colon);
        port_text = host.substr(colon + 1);
    }
    const std::string lower = lower_ascii(name);
    if (lower != "127.0.0.1" && lower != "localhost") return false;
    if (port_text.empty()) return port == 80 && host.find(':') == std::string_view::npos;
    return port_text == std::to_string(port);
}

std::string page_text(std::string_view page) {
    std::string out;
    out.reserve(page.size() + BASE_CSS.size());
    constexpr std::string_view MARK = "%CSS%";
    std::size_t from = 0;
    for (std::size_t at; (at = page.find(MARK, from)) != std::string_view::npos; from = at + MARK.size())
        out.append(page.substr(from, at - from)).append(BASE_CSS);
    out.append(page.substr(from));
    return out;
}

std::string index_text() {
    std::string out = "<h3>Velmora overlays</h3><ul>";
    for (const auto& [path, page] : PAGES)
        out.append("<li><a href=\"").append(path).append("\">").append(path).append("</a></li>");
    out.append("</ul>");
    return out;
}

std::optional<std::string> read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("the picture could not be read");
    return bytes;
}

// The answer to a GET of `target`; throws when it cannot be answered (the state function failed,
// a picture went away while it was read): that request then ends without an answer.
Reply route(const Shared& sh, std::string_view target) {
    const std::string_view path = target.substr(0, target.find('?'));
    for (const auto& [page_path, page] : PAGES)
        if (path == page_path) return {http::status::ok, page_text(page), HTML};
    if (path == "/state.json") {
        const Json state = sh.state ? sh.state() : Json(nullptr);
        const bool empty = state.is_null() || (state.is_structured() && state.empty()) ||
                           (state.is_string() && state.get_ref<const std::string&>().empty());
        return {http::status::ok, empty ? std::string("{}") : dump_line(state), "application/json"};
    }
    constexpr std::string_view GIFT = "/gift/", PNG = ".png";
    if (path.size() >= GIFT.size() + PNG.size() && path.substr(0, GIFT.size()) == GIFT &&
        path.substr(path.size() - PNG.size()) == PNG) {
        const std::string_view id = path.substr(GIFT.size(), path.size() - GIFT.size() - PNG.size());
        if (all_digits(id)) {
            const auto file = sh.catalog_dir / "gift_icons" / (std::string(id) + ".png");
            std::error_code ec;
            if (std::filesystem::is_regular_file(file, ec)) {
                auto bytes = read_file(file);
                if (!bytes) throw std::runtime_error("the picture went away");
                return {http::status::ok, std::move(*bytes), "image/png"};
            }
        }
    }
    if (path == "/") return {http::status::ok, index_text(), HTML};
    return {http::status::not_found, "not found", TEXT};
}

std::optional<Reply> answer(const Shared& sh, const http::request<http::empty_body>& req) {
    if (sh.on_request) {
        const std::string_view target(req.target().data(), req.target().size());
        sh.on_request(std::string(target.substr(0, target.find('?'))));
    }
    if (req.method() != http::verb::get) return Reply{http::status::not_implemented, "not implemented", TEXT};
    const auto host = req.find(http::field::host);
    if (host == req.end() ||
        !local_host(std::string_view(host->value().data(), host->value().size()), sh.port))
        return Reply{http::status::forbidden, "forbidden", TEXT};
    try {
        return route(sh, std::string_view(req.target().data(), req.target().size()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A connection's socket, read and written by plain calls that poll() bounds by one deadline for the
// whole exchange. A request thread so needs no descriptor beyond its socket (a reactor of its own
// would take three more): requests are still answered when descriptors run low.
class RequestSocket {
public:
    RequestSocket(int fd, std::chrono::steady_clock::time_point deadline) : fd_(fd), deadline_(deadline) {}

    template <class Buffers>
    std::size_t read_some(const Buffers& buffers, error_code& ec) {
        const auto b = first<asio::mutable_buffer>(buffers);
        if (b.size() == 0) return 0;
        return transfer(POLLIN, ec, [&] { return ::recv(fd_, b.data(), b.size(), MSG_DONTWAIT); });
    }
    template <class Buffers>
    std::size_t write_some(const Buffers& buffers, error_code& ec) {
        const auto b = first<asio::const_buffer>(buffers);
        if (b.size() == 0) return 0;
        return transfer(POLLOUT, ec,
                        [&] { return ::send(fd_, b.data(), b.size(), MSG_DONTWAIT | MSG_NOSIGNAL); });
    }
    // The throwing forms a SyncStream must also offer.
    template <class Buffers>
    std::size_t read_some(const Buffers& buffers) {
        return or_throw([&](error_code& ec) { return read_some(buffers, ec); });
    }
    template <class Buffers>
    std::size_t write_some(const Buffers& buffers) {
        return or_throw([&](error_code& ec) { return write_some(buffers, ec); });
    }

private:
    template <class Op>
    static std::size_t or_throw(Op op) {
        error_code ec;
        const std::size_t n = op(ec);
        if (ec) throw boost::system::system_error(ec);
        return n;
    }

    // One call moves the bytes of the first buffer that has room; the caller asks again for the rest.
    template <class Buffer, class Buffers>
    static Buffer first(const Buffers& buffers) {
        for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it) {
            const Buffer b(*it);
            if (b.size() > 0) return b;
        }
        return Buffer();
    }

    // Waits for `events` until the deadline, then moves bytes with `call`.
    template <class Call>
    std::size_t transfer(short events, error_code& ec, Call call) {
        ec = {};
        for (;;) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                ec = beast::error::timeout;
                return 0;
            }
            pollfd p{fd_, events, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
            if (ready < 0 && errno != EINTR) {
                ec = error_code(errno, boost::system::system_category());
                return 0;
            }
            if (ready <= 0) continue;
            const ssize_t n = call();
            if (n > 0) return static_cast<std::size_t>(n);
            if (n == 0) {
                ec = asio::error::eof;
                return 0;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                ec = error_code(errno, boost::system::system_category());
                return 0;
            }
        }
    }

    int fd_;
    std::chrono::steady_clock::time_point deadline_;
};

// Reads the one request of the connection and answers it (when it gets an answer).
void answer_connection(const Shared& sh, int fd) {
    RequestSocket socket(fd, std::chrono::steady_clock::now() + REQUEST_WAIT);
    beast::flat_buffer buffer;
    http::request_parser<http::empty_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(REQUEST_MAX));
    error_code ec;
    http::read_header(socket, buffer, parser, ec);
    std::optional<Reply> reply;
    if (!ec) {
        reply = answer(sh, parser.get());
    } else if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
               ec != http::error::end_of_stream && ec != http::error::partial_message) {
        reply = Reply{http::status::bad_request, "bad request", TEXT};
    }
    if (!reply) return;  // timed out, closed by the browser, or no answer
    // The one reply routine: type, length and no-store on every answer.
    http::response<http::string_body> res(reply->status, 10);
    res.set(http::field::content_type, reply->type);
    res.set(http::field::cache_control, "no-store");
    res.body() = std::move(reply->body);
    res.prepare_payload();
    http::write(socket, res, ec);
}

// One connection, one request, on a short-lived thread of its own. Whatever happens there, the
// socket is closed and the place in the cap given back; nothing of it ends the process.
void serve_one(std::shared_ptr<Shared> sh, int fd) noexcept {
    run_guarded_thread(overlay_log, "overlay-request", [&] { answer_connection(*sh, fd); });
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    --sh->active;
}

class HttpOverlay final : public OverlayServer {
public:
    HttpOverlay(StateProvider state, int port, std::filesystem::path catalog_dir, RequestHook on_request)
        : shared_(std::make_shared<Shared>()) {
        shared_->state = std::move(state);
        shared_->port = port;
        shared_->catalog_dir = std::move(catalog_dir);
        shared_->on_request = std::move(on_request);
    }
    ~HttpOverlay() override { stop(); }

    bool start() override {
        if (started_) return acceptor_.has_value() && !stopped_;
        started_ = true;
        const int port = shared_->port;
        if (port < 1 || port > 65535) {
            failure_ = "not a port from 1 to 65535";
            overlay_log.error("Overlay pages could not start on port %d (%s)", port, failure_);
            return false;
        }
        try {
            tcp::acceptor a(io_);
            const tcp::endpoint at(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
            a.open(at.protocol());
            // A program started meanwhile (the game server, a browser) must not inherit the
            // listener: it would keep the port taken, and connections queued, after stop().
            ::fcntl(a.native_handle(), F_SETFD, FD_CLOEXEC);
            a.set_option(asio::socket_base::reuse_address(true));
            a.bind(at);
            a.listen(asio::socket_base::max_listen_connections);
            a.native_non_blocking(true);
            acceptor_.emplace(std::move(a));
        } catch (const boost::system::system_error& e) {
            failure_ = e.code().message();
            overlay_log.error("Overlay pages could not start on port %d (%s)", port, failure_);
            return false;
        }
        accept_next();
        thread_ =
            std::thread([this] { run_guarded_thread(overlay_log, "overlay-web", [this] { io_.run(); }); });
        overlay_log.info("Stream overlays: http://127.0.0.1:%d/saveme, /notify (Browser Source / link)",
                         port);
        return true;
    }

    std::string start_failure() const override { return failure_; }

    void stop() override {
        if (!thread_.joinable()) return;
        stopped_ = true;
        asio::post(io_, [this] {
            error_code ignored;
            acceptor_->close(ignored);
            retry_.cancel();
        });
        thread_.join();
    }

private:
    // Connections are taken with accept4 and close-on-exec from the start: set afterwards, a
    // program started in between by another thread could still inherit one.
    void accept_next() {
        acceptor_->async_wait(tcp::acceptor::wait_read, [this](error_code ec) {
            if (ec == asio::error::operation_aborted || !acceptor_->is_open()) return;
            for (;;) {
                const int fd = ::accept4(acceptor_->native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    hand_over(fd);
                    continue;
                }
                const int err = errno;
                if (err == EINTR || err == ECONNABORTED) continue;
                if (err == EAGAIN || err == EWOULDBLOCK) break;  // none left: wait for the next
                retry_.expires_after(ACCEPT_RETRY);
                retry_.async_wait([this](error_code timer_ec) {
                    if (timer_ec != asio::error::operation_aborted) accept_next();
                });
                return;
            }
            accept_next();
        });
    }

    void hand_over(int fd) {
        if (shared_->active.fetch_add(1) >= MAX_ACTIVE) {
            --shared_->active;
            ::close(fd);
            return;
        }
        try {
            std::thread(serve_one, shared_, fd).detach();
        } catch (...) {  // no thread to be had now: the page asks again soon
            ::close(fd);
            --shared_->active;
        }
    }

    std::shared_ptr<Shared> shared_;
    asio::io_context io_;
    std::optional<tcp::acceptor> acceptor_;
    asio::steady_timer retry_{io_};
    std::thread thread_;
    std::string failure_;
    bool started_ = false;
    bool stopped_ = false;
};

}  // namespace

std::unique_ptr<OverlayServer> make_overlay_server(StateProvider state, int port,
                                                   std::optional<std::filesystem::path> catalog_dir,
                                                   RequestHook on_request) {
    return std::make_unique<HttpOverlay>(
        std::move(state), port, catalog_dir ? *catalog_dir : ROOT() / "state", std::move(on_request));
}

}  // namespace ostrel::overlay
