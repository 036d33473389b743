#pragma once

// Streaming HTTPS downloads for the installation: the opener contract that every download of the
// server and Java installation goes through, its default on libcurl, and the errors a transfer
// ends in.
//
// An opener is called with a request (the address and its headers) and a time-out in seconds; it
// returns an open answer once the server has answered with a success status, and the answer is
// read in pieces. The time-out bounds connecting and each wait for data, never the whole transfer,
// so a large download on a slow line still completes. Tests hand in their own opener or point the
// default one at a local server with their own certificate authority.
//
// Everything here blocks its caller; nothing runs on the controller thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::server_setup {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string url;
    HeaderList headers;
};

// An open answer. read() blocks until `max` bytes have arrived or the body has ended and returns
// how many were stored (0: the end). close() may be called more than once; the destructor closes.
class Answer {
public:
    virtual ~Answer() = default;
    // The final status, a success (200 to 299): 204 tells "nothing" apart from an empty 200.
    virtual long status() const { return 200; }
    // The body's length as its "Content-Length" header declares it; 0 when none (or an unreadable
    // one) was sent.
    virtual std::int64_t content_length() const { return 0; }
    virtual std::size_t read(char* buffer, std::size_t max) = 0;
    virtual void close() = 0;
};

using Opener = std::function<std::unique_ptr<Answer>(const Request& request, double timeout_s)>;

// Why a transfer failed, as the user messages tell the cases apart.
enum class NetFailure {
    Tls,          // the secure connection failed (certificate, handshake)
    HttpStatus,   // the server answered with an error status
    Unreachable,  // host not found, connection refused or failed
    Timeout,      // connecting or a wait for data took longer than the time-out
    Connection,   // the connection broke (reset, closed while sending or receiving)
    Incomplete,   // the body ended before the length the server announced
    Other,
};

// The most of an error status's body that is kept (read before the error is thrown).
inline constexpr std::size_t MAX_ERROR_BODY = 16384;

// A failed transfer. what() is the network layer's own text; reason() is the HTTP reason phrase of
// an error status ("Not Found") and the text otherwise; body() the first MAX_ERROR_BODY bytes of an
// error status's body (a service's explanation), empty for other failures.
class DownloadError : public std::runtime_error {
public:
    DownloadError(NetFailure kind, const std::string& text, std::string reason = {}, long status = 0,
                  std::string body = {});
    NetFailure kind() const noexcept { return kind_; }
    const std::string& reason() const noexcept { return reason_; }
    long status() const noexcept { return status_; }
    const std::string& body() const noexcept { return body_; }

private:
    NetFailure kind_;
    std::string reason_;
    long status_;
    std::string body_;
};

// The standard reason phrase of an HTTP status ("Not Found"); "" for an unknown one.
std::string http_reason_phrase(long status);

// The default opener on libcurl: HTTPS only (redirects too), HTTP/1.1, certificates always
// verified against the system's roots or, when `ca_file` is not empty, against that PEM file.
// An error status becomes a DownloadError of kind HttpStatus carrying the first MAX_ERROR_BODY
// bytes of its body.
Opener curl_opener(std::string ca_file = {});

// SHA-256 fed in pieces; hex() gives the lower-case hexadecimal digest of everything fed.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(const char* data, std::size_t size);
    std::string hex();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ostrel::server_setup
