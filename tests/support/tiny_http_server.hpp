#pragma once

// A plain HTTP server on 127.0.0.1 and a free port for download tests: one response per
// connection, chosen by the request's path (404 for any other path), then the connection closes.

#include <atomic>
#include <map>
#include <string>
#include <thread>

namespace ostrel::testing {

class TinyHttpServer {
public:
    struct Reply {
        int status = 200;
        std::string body;
        std::string location;  // a Location header when not empty
    };
    explicit TinyHttpServer(std::map<std::string, Reply> routes);
    ~TinyHttpServer();
    TinyHttpServer(const TinyHttpServer&) = delete;
    TinyHttpServer& operator=(const TinyHttpServer&) = delete;

    std::string url(const std::string& path) const;
    int port() const { return port_; }
    int requests() const { return requests_; }

private:
    void serve();

    std::map<std::string, Reply> routes_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

}  // namespace ostrel::testing
