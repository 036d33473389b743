/*
 * Starts chromedriver as a child process and steers a browser through it with JSON requests over
 * loopback HTTP. The constructor works in a fixed order: check the programs, spawn the driver,
 * poll its status, then open a session whose id goes into the later request paths. open() and
 * run() go through call(), which sends by way of request() and turns an error the driver reports
 * into an exception. The destructor undoes the start in reverse, the session first and then the
 * process.
 */
#include "webdriver.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "server_fixture.hpp"

extern char** environ;

namespace ostrel::testing {

namespace {

constexpr const char* DRIVER = "/usr/bin/chromedriver";
constexpr const char* BROWSER = "/usr/bin/chromium";

// libcurl may deliver one answer in several pieces, so each is appended. Returning any other count
// than size * n would make curl abort the transfer with a write error.
std::size_t take(char* data, std::size_t size, std::size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// One request to the driver; the answer's body, or none when no answer came.
std::optional<std::string> request(int port, const std::string& method, const std::string& path,
                                   const std::string& body, long timeout_s) {
    CURL* curl = curl_easy_init();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
    std::string answer;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_s);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, take);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_slist* fields = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, fields);
    // CURLOPT_POSTFIELDS keeps only the pointer, so `body` has to stay alive until
    // curl_easy_perform returns; as the caller's string it does. For other methods the body is
    // ignored.
    if (method == "POST") curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    const CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(fields);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) return std::nullopt;
    return answer;
}

}  // namespace

std::optional<std::string> WebDriver::unavailable() {
    for (const char* program : {DRIVER, BROWSER})
        if (::access(program, X_OK) != 0)
            return std::string(program) +
                   " is not installed (Debian's chromium and chromium-driver packages)";
    return std::nullopt;
}

WebDriver::WebDriver() {
    if (auto why = unavailable()) throw std::runtime_error(*why);
    port_ = free_port();
    const std::string port_arg = "--port=" + std::to_string(port_);
    std::vector<std::string> argv = {DRIVER, port_arg, "--allowed-ips=127.0.0.1"};
    // posix_spawn takes null-terminated arrays of mutable char pointers. These point into the
    // strings of `argv`, so that vector must not change once they are collected.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    // The driver and the browser it starts get a home, configuration, cache and temp folder in the
    // profile's folder: with HOME unset the browser's crash reports ("<home>/.config/chromium/Crash
    // Reports") landed in the temp folder, with one set in the user's home, and its scratch folders
    // stayed in the temp folder.
    const std::filesystem::path home = profile_.path() / "home";
    const std::vector<std::pair<std::string, std::filesystem::path>> own = {
        {"HOME", home}, {"XDG_CONFIG_HOME", home / ".config"}, {"XDG_CACHE_HOME", home / ".cache"},
        {"XDG_DATA_HOME", home / ".local" / "share"}, {"TMPDIR", profile_.path() / "tmp"}};
    std::vector<std::string> env_s;
    for (const auto& [name, folder] : own) {
        std::filesystem::create_directories(folder);
        env_s.push_back(name + "=" + folder.string());
    }
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        // Matches whole names only: for HOME the character at index 4 must be '=', so "HOME=/root"
        // is replaced while "HOMEPAGE=x" is kept. The size test comes first to keep that index
        // inside the entry.
        const bool replaced = std::any_of(own.begin(), own.end(), [&](const auto& o) {
            return entry.size() > o.first.size() && entry.starts_with(o.first) && entry[o.first.size()] == '=';
        });
        if (!replaced) env_s.emplace_back(entry);
    }
    std::vector<char*> env;
    for (auto& e : env_s) env.push_back(e.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawn(&driver_, DRIVER, &files, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0) throw std::runtime_error("chromedriver could not be started");

    const bool ready = wait_until([this] {
        // No answer, a body that is no JSON and an answer without a usable "value" all count as
        // not ready yet, since the driver may still be starting.
        const auto status = request(port_, "GET", "/status", "", 2);
        if (!status) return false;
        try {
            return parse_json(*status)["value"].value("ready", false);
        } catch (const std::exception&) {
            return false;
        }
    });
    if (!ready) throw std::runtime_error("chromedriver did not become ready");

    // nlohmann's braces become an object when each element is a pair that starts with a string,
    // otherwise an array. So "binary" and "args" turn into keys here, while the list of plain
    // switches stays an array.
    const Json chrome = {
        {"binary", BROWSER},
        {"args",
         {"--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--disable-quic",
          "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync",
          "--window-size=1280,800", "--user-data-dir=" + (profile_.path() / "data").string()}}};
    const Json caps = {
        {"capabilities", {{"alwaysMatch", {{"browserName", "chrome"}, {"goog:chromeOptions", chrome}}}}}};
    const Json made = call("POST", "/session", caps);
    session_ = made.value("sessionId", "");
    if (session_.empty()) throw std::runtime_error("the browser session did not start");
}

WebDriver::~WebDriver() {
    // The session goes first, while the driver still runs to handle the request. The answer is
    // ignored, as request() reports a failed transfer by returning none rather than by throwing.
    if (!session_.empty()) request(port_, "DELETE", "/session/" + session_, "", 30);
    // A pid of -1 must never reach kill(), which would then signal every process this user may
    // signal.
    if (driver_ > 0) {
        ::kill(driver_, SIGTERM);
        // Waiting reaps the child, so no zombie is left. It also means that the driver has exited
        // before the member profile_ is destroyed, which happens after this body.
        int status = 0;
        ::waitpid(driver_, &status, 0);
    }
}

Json WebDriver::call(const std::string& method, const std::string& path, const Json& body) {
    const auto answer = request(port_, method, path, body.is_null() ? "{}" : dump_line(body), 60);
    if (!answer) throw std::runtime_error("the browser driver did not answer " + path);
    Json doc = parse_json(*answer);
    Json value = doc.contains("value") ? doc["value"] : Json(nullptr);
    // An HTTP error status still counts as a completed transfer in request(), so failures are
    // recognised by the "error" member in the answer's body.
    if (value.is_object() && value.contains("error"))
        throw std::runtime_error("WebDriver: " + value.value("error", "") + ": " +
                                 value.value("message", ""));
    return value;
}

void WebDriver::open(const std::string& url) {
    call("POST", "/session/" + session_ + "/url", Json{{"url", url}});
}

Json WebDriver::run(const std::string& script, const Json& args) {
    return call("POST", "/session/" + session_ + "/execute/sync", Json{{"script", script}, {"args", args}});
}

}  // namespace ostrel::testing
