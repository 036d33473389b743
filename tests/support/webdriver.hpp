#pragma once

// A headless browser for the tests of the pages the program serves: Debian's chromedriver on a
// free loopback port driving Debian's chromium (no sandbox, no GPU, a fresh profile, no network
// use of its own), spoken to over the W3C WebDriver protocol with libcurl. Both processes end
// with the object.
//
//   if (auto why = WebDriver::unavailable()) GTEST_SKIP() << *why;
//   WebDriver browser;
//   browser.open("http://127.0.0.1:8778/saveme");
//   Json size = browser.run("return getComputedStyle(document.body).fontSize;");

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ostrel/util/json.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {

class WebDriver {
public:
    // Why no browser can be started here (a program missing), or none when one can.
    static std::optional<std::string> unavailable();

    // Starts the driver and a browser session; throws std::runtime_error when either fails.
    WebDriver();
    ~WebDriver();
    WebDriver(const WebDriver&) = delete;
    WebDriver& operator=(const WebDriver&) = delete;

    void open(const std::string& url);
    // Runs `script` as a function body in the page (`arguments` holds `args`); its return value.
    Json run(const std::string& script, const Json& args = Json::array());

private:
    Json call(const std::string& method, const std::string& path, const Json& body = nullptr);

    TempDir profile_;
    pid_t driver_ = -1;
    int port_ = 0;
    std::string session_;
};

}  // namespace ostrel::testing
