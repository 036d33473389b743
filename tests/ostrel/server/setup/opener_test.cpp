// The default opener on libcurl against the local HTTPS server, and the Java installer's error texts.

#include <chrono>

#include "setup_fixture.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

// Reads until a call returns 0, which marks the end of the body. Only the `n` bytes just delivered
// are appended, since a short last piece leaves older bytes in the buffer.
std::string read_all(ss::Answer& answer, std::size_t piece = 1000) {
    std::string out, buffer(piece, '\0');
    while (std::size_t n = answer.read(buffer.data(), buffer.size())) out.append(buffer.data(), n);
    return out;
}

// The DownloadError of opening `url`, or of reading its whole body.
template <class F>
ss::DownloadError download_error_of(F&& f) {
    // Only a `DownloadError` is caught; another exception passes through and fails the test under
    // its own text.
    try {
        f();
    } catch (const ss::DownloadError& e) {
        return e;
    }
    // This marks the test as failed without leaving the function, which still has to return
    // something. The placeholder lets the caller's checks run on.
    ADD_FAILURE() << "no DownloadError";
    return ss::DownloadError(ss::NetFailure::Other, "none");
}

TEST_F(SetupTest, OpenerReadsInPiecesAndFollowsHttpsRedirects) {
    std::string body(300'000, '\0');
    // The pattern repeats every 251 bytes, which does not divide the read sizes. The second piece
    // starts at 65,536 and so with the value 25, not 0, and a repeated or misplaced piece would
    // show.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i % 251);
    server.file("/files/a.bin", body);
    server.redirect("/moved", server.base_url() + "/files/a.bin");
    const ss::Opener open = ss::curl_opener(server.ca_file());
    auto answer = open({server.base_url() + "/moved", ss::UA}, 10);
    std::string buffer(65'536, '\0');
    EXPECT_EQ(answer->read(buffer.data(), buffer.size()), 65'536u);  // a read fills its piece
    EXPECT_EQ(buffer.substr(0, 10), body.substr(0, 10));
    // The first read took 65,536 of 300,000 bytes and the remaining 234,464 come in smaller
    // pieces, so changing the piece size midway must neither lose nor repeat data.
    EXPECT_EQ(buffer.substr(0, 65'536) + read_all(*answer, 7'777), body);
    // Reading past the end is allowed and keeps returning 0.
    EXPECT_EQ(answer->read(buffer.data(), buffer.size()), 0u);
    answer->close();
    // Opening, redirect and all the reads together cost one request for the file.
    EXPECT_EQ(server.count("/files/a.bin"), 1);
}

TEST_F(SetupTest, OpenerFailures) {
    server.redirect("/to-http", "http://127.0.0.1:1/x");
    server.status("/gone", 410);
    server.status("/teapot", 418, "Short And Stout");
    HttpsServer::Reply stall;
    stall.stall = true;
    server.set("/stall", stall);
    const ss::Opener open = ss::curl_opener(server.ca_file());

    auto gone = download_error_of([&] { open({server.base_url() + "/gone", ss::UA}, 10); });
    EXPECT_EQ(gone.kind(), ss::NetFailure::HttpStatus);
    EXPECT_STREQ(gone.what(), "HTTP Error 410: Gone");
    EXPECT_EQ(gone.reason(), "Gone");
    EXPECT_EQ(gone.body(), "error");
    // The start of an error body is kept for the caller, at most 16,384 bytes of it.
    const std::string long_body = "{\"message\": \"" + std::string(20'000, 'x') + "\"}";
    server.set("/long", HttpsServer::Reply{404, "", long_body});
    auto cut = download_error_of([&] { open({server.base_url() + "/long", ss::UA}, 10); });
    EXPECT_STREQ(cut.what(), "HTTP Error 404: Not Found");
    EXPECT_EQ(cut.body(), long_body.substr(0, 16'384));
    // A reason sent by the server wins over the usual name of the status; the empty one above was
    // filled in as `Not Found`.
    EXPECT_EQ(download_error_of([&] {
                  open({server.base_url() + "/teapot", ss::UA}, 10);
              }).reason(),
              "Short And Stout");

    // A redirect to plain http is not followed.
    EXPECT_EQ(download_error_of([&] {
                  open({server.base_url() + "/to-http", ss::UA}, 10);
              }).kind(),
              ss::NetFailure::Other);

    // Certificates are always checked: without the test authority the server is not trusted.
    auto untrusted = download_error_of([&] { ss::curl_opener()({server.base_url() + "/gone", ss::UA}, 10); });
    EXPECT_EQ(untrusted.kind(), ss::NetFailure::Tls) << untrusted.what();

    // The time-out bounds each wait for data.
    const auto start = std::chrono::steady_clock::now();
    auto timeout = download_error_of([&] { open({server.base_url() + "/stall", ss::UA}, 1); });
    EXPECT_EQ(timeout.kind(), ss::NetFailure::Timeout) << timeout.what();
    // The limit is far above the one-second time-out, so a slow machine passes while a wait
    // without end does not.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    // Nobody listening.
    const std::string closed = "https://127.0.0.1:" + std::to_string(1) + "/x";
    EXPECT_EQ(download_error_of([&] { open({closed, ss::UA}, 5); }).kind(), ss::NetFailure::Unreachable);
}

TEST_F(SetupTest, JavaErrorTexts) {
    using ss::DownloadError;
    using ss::NetFailure;
    // The fixed ends of the messages are kept apart so that each case below shows just the part
    // that varies.
    const std::string denied_tail =
        " was refused. Close other Velmora windows and try again; if it keeps happening, make sure your user "
        "may write to the app folder.";
    const std::string tls_tail =
        "). Check the PC's date and time, or a security program that inspects internet traffic, then try "
        "again.";
    const std::string reach_tail = "). Check the internet connection and try again.";
    // Taking the exception by its own type keeps that type in the pointer. The mapping depends on
    // it, both to choose a message and to print names such as `runtime_error`.
    auto eptr = [](auto e) { return std::make_exception_ptr(e); };

    // Real failures from the local server.
    std::exception_ptr not_found, untrusted;
    server.status("/missing", 404);
    try {
        ss::curl_opener(server.ca_file())({server.base_url() + "/missing", ss::UA}, 10);
    } catch (...) {
        not_found = std::current_exception();
    }
    try {
        ss::curl_opener()({server.base_url() + "/missing", ss::UA}, 10);
    } catch (...) {
        untrusted = std::current_exception();
    }
    // The table below uses both pointers, so the test stops here if either request did not throw.
    ASSERT_TRUE(not_found && untrusted);
    std::string untrusted_text;
    try {
        std::rethrow_exception(untrusted);
    } catch (const std::exception& e) {
        // The wording of a certificate failure depends on the TLS library, so the expected text is
        // built from the exception itself.
        untrusted_text = e.what();
    }

    struct Case {
        const char* name;
        std::exception_ptr error;
        std::string expected;
    };
    // Several cases fix which rule wins. A certificate text inside an `Unreachable` error gets the
    // secure-connection message, and a reset connection counts as a network failure though it is a
    // plain `system_error`. A cut transfer falls through to the general text, which names the
    // exception's class.
    const std::vector<Case> cases = {
        {"a SetupError passes", eptr(ss::SetupError("As it was.")), "As it was."},
        {"access refused with a file name",
         eptr(fs::filesystem_error("cannot write", "/app/runtime/java21/lib/modules",
                                   std::make_error_code(std::errc::permission_denied))),
         "Java 21 could not be saved: access to /app/runtime/java21/lib/modules" + denied_tail},
        {"access refused without one",
         eptr(std::system_error(std::make_error_code(std::errc::operation_not_permitted))),
         "Java 21 could not be saved: access to the app folder" + denied_tail},
        {"access refused with an empty name",
         eptr(fs::filesystem_error("cannot write", std::make_error_code(std::errc::permission_denied))),
         "Java 21 could not be saved: access to the app folder" + denied_tail},
        {"disk full",
         eptr(
             fs::filesystem_error("cannot write", "/x", std::make_error_code(std::errc::no_space_on_device))),
         "Not enough free disk space for Java 21 (it needs about 150 MB). Free some space and try again."},
        {"untrusted certificate", untrusted,
         "The secure connection to adoptium.test failed (" + untrusted_text + tls_tail},
        {"certificate failure inside a URL error",
         eptr(DownloadError(NetFailure::Unreachable, "Failed to connect: certificate verify failed")),
         "The secure connection to adoptium.test failed (Failed to connect: certificate verify failed" +
             tls_tail},
        {"unknown host",
         eptr(DownloadError(NetFailure::Unreachable, "Could not resolve host: api.adoptium.invalid")),
         "Can't reach adoptium.test (Could not resolve host: api.adoptium.invalid" + reach_tail},
        {"HTTP 404 from the server", not_found, "Can't reach adoptium.test (Not Found" + reach_tail},
        {"time-out", eptr(DownloadError(NetFailure::Timeout, "Operation timed out after 60000 milliseconds")),
         "Can't reach adoptium.test (Operation timed out after 60000 milliseconds" + reach_tail},
        {"connection reset",
         eptr(std::system_error(std::make_error_code(std::errc::connection_reset), "recv")),
         "Can't reach adoptium.test (recv: Connection reset by peer" + reach_tail},
        {"a cut transfer",
         eptr(DownloadError(NetFailure::Incomplete, "transfer closed with 5 bytes remaining to read")),
         "Java 21 could not be installed (DownloadError: transfer closed with 5 bytes remaining to read). "
         "Try again."},
        {"anything else", eptr(std::runtime_error("boom")),
         "Java 21 could not be installed (runtime_error: boom). Try again."},
    };
    // Hides the fixture's endpoints on purpose of this table: the messages need only the site's
    // name.
    ss::Endpoints ep;
    ep.vendor_site = "adoptium.test";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ss::SetupError e = ss::_java_error(c.error, "Java 21", ep);
        EXPECT_EQ(std::string(e.what()), c.expected);
        if (std::string(c.name) != "a SetupError passes") {
            // Equal pointers mean the very same exception object, so a caller can still get at the
            // original failure. A `SetupError` is exempt because it is passed on as it was, not
            // wrapped.
            EXPECT_EQ(e.cause(), c.error);
        }
    }
}

}  // namespace
}  // namespace ostrel::testing
