#pragma once

// The real client's connection to a TikTok LIVE: room look-up and live check, the signed push
// address, then the WebSocket push connection over TLS (Boost.Beast + OpenSSL) with its heartbeats
// and acknowledgements. Each push (gzip-compressed or not) goes through the client's own parser and
// emitter, as the simulated LIVE's pushes do.
//
// Only a framing failure ends the connection with an error (a push frame that does not parse, bad
// gzip, a frame over the size bound); a message of an unknown type, or one message that does not
// parse, is skipped with a DEBUG record, since TikTok adds message types all the time. Records go to
// "tiktoklive" and "websocket", which the program holds at WARNING.

#include <cstdint>
#include <string>
#include <string_view>

#include "ostrel/tiktok/client.hpp"

namespace ostrel::tiktok {

namespace detail {
// Called on a worker thread before each look-up of the push server's name, with its host. Tests set
// it to slow or stall the look-up; the program leaves it empty.
inline void (*push_lookup_hook)(const std::string& host) = nullptr;
}  // namespace detail

// Opens the real client's connection; the body of TikTokLiveClient::start.
class LiveConnector {
public:
    // Throws UserNotFoundError, UserOfflineError (with options.fetch_live_check), ConnectionError or
    // TikTokError when the connection cannot be opened. The returned task runs the push connection:
    // it emits the connect event first and a disconnect event when the connection ends, and it
    // ends normally when the server closes the connection or the client disconnects (a LIVE end
    // included), with a ConnectionError when the connection broke or a frame was unreadable.
    static Awaitable<LoopTask> start(TikTokLiveClient& client, StartOptions options);
};

// The push frames the client sends.
std::string heartbeat_frame(std::int64_t room_id);
std::string enter_room_frame(std::int64_t room_id);
std::string ack_frame(std::uint64_t log_id, std::string_view internal_ext);

// The fetch result a "msg" push frame carries, unpacked when it is gzip-compressed. Throws
// ConnectionError when it cannot be read (bad gzip, over `max_payload_bytes`, not a fetch result).
webcast::ProtoMessageFetchResult fetch_result_of(const webcast::WebcastPushFrame& frame,
                                                 std::size_t max_payload_bytes);

}  // namespace ostrel::tiktok
