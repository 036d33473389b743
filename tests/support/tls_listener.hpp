#pragma once

// The part every local TLS test service shares: a server context with a certificate made for the
// run (its authority written to a file clients trust), a listener on 127.0.0.1 with a port of the
// system's choice, and a thread of its own that runs the io_context. Each accepted connection goes
// to serve(). Only the services' .cpp files include this header (it carries Asio).

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <filesystem>
#include <thread>

namespace ostrel::testing {

class TlsListener {
public:
    virtual ~TlsListener() = default;

    // Makes the certificates, writes the authority to `ca_file` and starts listening and serving.
    void start(const std::filesystem::path& ca_file);
    // Ends every connection and the thread; the owner calls it before its own state goes away.
    void stop();

    // The TLS context outlives the io_context, whose destruction ends the streams still open.
    boost::asio::ssl::context tls{boost::asio::ssl::context::tls_server};
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor{io};
    unsigned short port = 0;

protected:
    // One connection, on the service's thread.
    virtual boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket socket) = 0;

private:
    boost::asio::awaitable<void> accept_loop();
    std::thread thread_;
};

}  // namespace ostrel::testing
