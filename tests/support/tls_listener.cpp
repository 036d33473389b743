/*
 * Runs a TLS test service on one thread: start() writes the authority file, loads the server's
 * certificate and key, and listens before it launches accept_loop() and the thread running io.
 * Each accepted socket goes to serve() as its own coroutine, so connections interleave on that
 * thread.
 */
#include "tls_listener.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fstream>

#include "test_certs.hpp"

namespace ostrel::testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

void TlsListener::start(const std::filesystem::path& ca_file) {
    TestCerts certs = TestCerts::make();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // port opens.
    std::ofstream(ca_file, std::ios::binary) << certs.ca_pem;
    tls.use_certificate_chain(asio::buffer(certs.server_cert_pem));
    tls.use_private_key(asio::buffer(certs.server_key_pem), asio::ssl::context::pem);
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
    port = acceptor.local_endpoint().port();
    asio::co_spawn(io, accept_loop(), asio::detached);
    thread_ = std::thread([this] { io.run(); });
}

void TlsListener::stop() {
    io.stop();
    // The joinable() test allows stop() without a start(), or twice.
    if (thread_.joinable()) thread_.join();
}

asio::awaitable<void> TlsListener::accept_loop() {
    for (;;) {
        tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
        asio::co_spawn(io, serve(std::move(socket)), asio::detached);
    }
}

}  // namespace ostrel::testing
