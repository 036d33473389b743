#pragma once

// The release service and the package host of the updater's network tests: a local HTTPS server
// with its own certificate authority, a key pair made for the test, and a work folder of the test's
// own (LOCALAPPDATA points into it).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "digest.hpp"
#include "https_server.hpp"
#include "ostrel/updater/manifest.hpp"
#include "temp_root.hpp"
#include "test_key.hpp"

namespace ostrel::testing {

// Bytes of a package, the same for the same offset: large packages are made as they are sent.
inline char package_byte(std::uint64_t i) { return static_cast<char>((i * 7 + 3) % 251); }

inline std::string package_bytes(std::size_t n) {
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; ++i) out[i] = package_byte(i);
    return out;
}

class UpdaterNetTest : public ::testing::Test {
protected:
    // The opener the tests hand in: libcurl trusting the test authority, its time-out cut to
    // `short_timeout_s`; records each time-out it was asked for.
    server_setup::Opener opener() {
        return [this, inner = server_setup::curl_opener(server.ca_file())](const server_setup::Request& r,
                                                                           double timeout_s) {
            timeouts.push_back(timeout_s);
            return inner(r, std::min(timeout_s, short_timeout_s));
        };
    }

    updater::ReleaseService service() {
        updater::ReleaseService s = key.service(server.base_url() + "/releases/");
        s.opener = opener();
        return s;
    }

    // The signed payload of release `version` of a package of `size` bytes with `sha`.
    static Json payload(const std::string& version, std::int64_t size, const std::string& sha) {
        Json p = Json::object();
        p["kind"] = "release";
        p["version"] = version;
        p["file"] = "Velmora Setup " + version + ".exe";
        p["size"] = size;
        p["sha256"] = sha;
        p["notes"] = "Faster gift queue.";
        return p;
    }

    // The release of the package `bytes` (the right digest), to be fetched from `path`.
    updater::Release release_of(const std::string& bytes, const std::string& path = "/pkg") {
        const Json p = payload("1.3.16", static_cast<std::int64_t>(bytes.size()), sha256_hex(bytes));
        return updater::make_release(p, server.base_url() + path, key.manifest(p));
    }

    std::filesystem::path work() const { return dir.path() / "OSTREL" / "updates"; }

    TempDir dir;
    ScopedEnv local{"LOCALAPPDATA", dir.path().string()};
    HttpsServer server;
    TestKey key;
    double short_timeout_s = 10;
    std::vector<double> timeouts;
};

}  // namespace ostrel::testing
