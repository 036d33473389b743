#pragma once

// A raw RCON peer for protocol tests: it accepts connections on 127.0.0.1 one after the other,
// records every packet it receives and answers each with whatever bytes its script returns, so a
// test can send malformed lengths, stray ids or no answer at all.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ostrel::testing {

struct RawPacket {
    int conn = 0;  // 0 for the first connection, 1 for the second, ...
    std::int32_t length = 0;
    std::int32_t id = 0;
    std::int32_t type = 0;
    std::string body;
};

class ScriptedServer {
public:
    // Bytes to write back for a received packet (empty: nothing); nullopt closes the connection.
    using Script = std::function<std::optional<std::string>(const RawPacket&)>;

    explicit ScriptedServer(Script script);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int port() const { return port_; }
    std::vector<RawPacket> received() const;
    std::vector<RawPacket> commands() const;  // the received packets of type 2
    int connections() const;

    // A well-formed packet; `trailer` replaces the two zero bytes.
    static std::string packet(std::int32_t id, std::int32_t type, std::string_view body,
                              std::string_view trailer = std::string_view("\0\0", 2));
    // Just a length field.
    static std::string length_field(std::int32_t length);
    // The answer a server gives a good login.
    static std::string login_ok(const RawPacket& p) { return packet(p.id, 2, ""); }

private:
    void run();

    Script script_;
    int listen_fd_ = -1;
    int port_ = 0;
    mutable std::mutex mu_;
    int conn_fd_ = -1;
    bool stopping_ = false;
    int connections_ = 0;
    std::vector<RawPacket> received_;
    std::thread thread_;
};

}  // namespace ostrel::testing
