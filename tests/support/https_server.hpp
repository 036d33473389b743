#pragma once

// A local HTTPS server on 127.0.0.1 for download tests: canned answers per address (JSON, files,
// bodies made on the fly, redirects, error statuses), a connection dropped in the middle of a body,
// a server that never answers, and a count of the requests. Its certificate is made by the test
// (TestCerts); clients trust ca_file(). It runs on a thread of its own; every method may be called
// from any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "temp_root.hpp"

namespace ostrel::testing {

class HttpsServer {
public:
    // Fills `out` with `size` bytes of a body at `offset`: large bodies are made as they are sent.
    using Generator = std::function<void(std::uint64_t offset, char* out, std::size_t size)>;

    struct Reply {
        int status = 200;
        std::string reason{};  // empty: the standard phrase
        std::string body{};
        std::vector<std::pair<std::string, std::string>> headers{};
        // A body of `generated_size` bytes made by `generator` instead of `body`.
        Generator generator{};
        std::uint64_t generated_size = 0;
        // Announce the whole length, send this many bytes of the body, then cut the connection.
        std::int64_t drop_after = -1;
        // Read the request and never answer.
        bool stall = false;
        // Send no "Content-Length": the body ends when the connection closes.
        bool no_length = false;
    };

    struct Request {
        std::string target;                          // path and query as sent
        std::map<std::string, std::string> headers;  // names in lower case
    };

    HttpsServer();
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // "https://127.0.0.1:<port>"
    std::string base_url() const;
    const std::string& ca_file() const { return ca_file_; }

    // The answer for a target: matched on the whole target (path and query) first, then on the
    // path alone. Unknown targets get 404.
    void set(const std::string& target, Reply reply);
    void json(const std::string& target, const std::string& body) { set(target, Reply{200, "", body}); }
    void file(const std::string& target, const std::string& body) { set(target, Reply{200, "", body}); }
    void status(const std::string& target, int status, std::string reason = {});
    void redirect(const std::string& target, const std::string& location, int status = 302);

    // Requests so far whose path (without query) equals `path`; every request when empty.
    int count(const std::string& path = "") const;
    std::vector<Request> requests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    TempDir dir_;
    std::string ca_file_;
};

}  // namespace ostrel::testing
