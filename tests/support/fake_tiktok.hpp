#pragma once

// A local stand-in for TikTok and the signing service on 127.0.0.1, over TLS with a certificate
// authority made for the test run: the room look-up, the live check, the signing service, the gift
// list and the WebSocket push connection, all on one port. It runs on a thread of its own; every
// method may be called from the test's thread and none of them blocks (the test drives its own loop
// while it waits for the service).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/tiktok/net.hpp"
#include "proto/webcast.pb.h"
#include "temp_root.hpp"
#include "test_certs.hpp"

namespace ostrel::testing {

class FakeTikTok {
public:
    struct Request {
        std::string path;
        std::map<std::string, std::string> query;    // decoded
        std::map<std::string, std::string> headers;  // names in lower case
        std::string raw_target;
    };
    // A canned HTTP answer that replaces a route's own.
    struct Reply {
        int status = 200;
        std::string body;
        std::map<std::string, std::string> headers;
    };

    FakeTikTok();
    ~FakeTikTok();
    FakeTikTok(const FakeTikTok&) = delete;
    FakeTikTok& operator=(const FakeTikTok&) = delete;

    // "https://127.0.0.1:<port>"
    std::string base_url() const;
    std::string push_url() const;  // the push server address the signing service hands out
    const std::string& ca_file() const { return ca_file_; }
    // Every address at this service, the test authority trusted, short heartbeats.
    tiktok::NetSettings settings() const;

    // ---- the service's behaviour ----
    // A user whose room is `room_id` (0: never went LIVE).
    void add_user(const std::string& name, std::int64_t room_id, bool live);
    void set_live(const std::string& name, bool live);
    void set_room_reply(std::optional<Reply> reply);
    void set_sign_reply(std::optional<Reply> reply);
    void set_gift_reply(std::optional<Reply> reply);
    // What the signing service hands out; its push_server is filled in when empty.
    void set_initial(webcast::ProtoMessageFetchResult initial);
    // Seconds the signing service waits before it answers.
    void set_sign_delay(double seconds);
    // Refuse the WebSocket upgrade with this status and Handshake-Msg.
    void refuse_push(int status, std::string message);
    void set_handshake_options(std::string options);

    std::vector<Request> requests(const std::string& path = "") const;

    // ---- the push connection (the latest one) ----
    bool push_socket_open() const;
    int push_sockets() const;  // opened so far
    void send(std::string frame);
    // One "msg" frame around `result`; gzip-compressed (with the compress_type header) when asked.
    void push(const webcast::ProtoMessageFetchResult& result, bool gzip = true, std::uint64_t log_id = 0);
    void drop();   // the TCP connection goes away without a WebSocket close
    void close();  // a WebSocket close frame
    std::vector<webcast::WebcastPushFrame> frames() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    TempDir dir_;
    std::string ca_file_;
};

std::string gzip(const std::string& data);

}  // namespace ostrel::testing
