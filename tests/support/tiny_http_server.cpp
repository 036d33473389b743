/*
 * Serves canned replies on loopback, one connection at a time, on a thread that the constructor
 * starts and the destructor joins. The socket already listens when the constructor returns, so
 * clients may connect before serve() reaches accept(). The routes stay unchanged after
 * construction and need no lock, while the stop flag and request counter are atomic because
 * threads share them.
 */
#include "tiny_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace ostrel::testing {

TinyHttpServer::TinyHttpServer(std::map<std::string, Reply> routes) : routes_(std::move(routes)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0)
        throw std::runtime_error("cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    // Port 0 let the system choose; getsockname reports the choice in network byte order.
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
}

TinyHttpServer::~TinyHttpServer() {
    // Set before the shutdown, which on Linux wakes a blocked accept() with an error and so ends
    // serve().
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
}

std::string TinyHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void TinyHttpServer::serve() {
    while (!stop_) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        std::string req;
        char buf[4096];
        // Reads up to the blank line that ends the headers, or until the client stops sending.
        while (req.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            req.append(buf, static_cast<std::size_t>(n));
        }
        ++requests_;
        // "GET /a HTTP/1.1" has its second space at 6, so 2 characters from offset 4 give "/a".
        std::string path = req.size() > 4 ? req.substr(4, req.find(' ', 4) - 4) : std::string();
        auto it = routes_.find(path);
        Reply r = it != routes_.end() ? it->second : Reply{404, "no", ""};
        std::string head = "HTTP/1.1 " + std::to_string(r.status) +
                           " X\r\nContent-Length: " + std::to_string(r.body.size()) +
                           "\r\nConnection: close\r\n";
        if (!r.location.empty()) head += "Location: " + r.location + "\r\n";
        std::string out = head + "\r\n" + r.body;
        std::size_t sent = 0;
        // send() may take only part of the data. MSG_NOSIGNAL turns a client's hang-up into an
        // error instead of SIGPIPE.
        while (sent < out.size()) {
            ssize_t n = ::send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        ::close(c);
    }
}

}  // namespace ostrel::testing
