#pragma once

// The installation tests' fixture: a local HTTPS server standing in for the Paper build service and
// the Java vendor's asset service, endpoints aimed at it, a fresh folder per test, and archives
// written with libarchive at test time.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive_fixture.hpp"
#include "https_server.hpp"
#include "ostrel/server/server_setup.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {

namespace ss = ostrel::server_setup;

// A fake `java` that answers like a Java 21 runtime.
inline const std::string FAKE_JAVA_21 =
    "#!/bin/sh\n"
    "echo 'openjdk version \"21.0.5\" 2024-10-15' >&2\n"
    "echo 'OpenJDK Runtime Environment Temurin-21.0.5+11 (build 21.0.5+11-LTS)' >&2\n"
    "echo 'OpenJDK 64-Bit Server VM Temurin-21.0.5+11 (build 21.0.5+11-LTS, mixed mode, sharing)' >&2\n";

inline const std::string TOP = "jdk-21.0.5+11-jre";

// The vendor's runtime as these tests make it: one top folder with bin/java (asking for set-uid),
// a module file, the legal texts with an in-folder link, and a loose file beside the folder.
inline std::vector<Member> jre_members(const std::string& java = FAKE_JAVA_21) {
    return {
        {TOP + "/", Member::Dir},
        {TOP + "/bin/", Member::Dir},
        {TOP + "/bin/java", Member::File, java, 04755},
        {TOP + "/lib/", Member::Dir},
        {TOP + "/lib/modules", Member::File, std::string(100'000, 'm'), 0644},
        {TOP + "/legal/", Member::Dir},
        {TOP + "/legal/java.base/", Member::Dir},
        {TOP + "/legal/java.base/LICENSE", Member::File, "GPLv2 with the Classpath Exception\n", 0644},
        {TOP + "/legal/java.desktop/", Member::Dir},
        {TOP + "/legal/java.desktop/LICENSE", Member::Symlink, "../java.base/LICENSE"},
        {"NOTICE.txt", Member::File, "loose file beside the folder\n", 0644},
    };
}

class SetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ep.paper_service = server.base_url();
        ep.paper_site = "papermc.test";
        ep.vendor_api = server.base_url();
        ep.vendor_code_host = server.base_url() + "/gh";
        ep.vendor_site = "adoptium.test";
        ep.ca_file = server.ca_file();
    }

    const std::filesystem::path& dir() const { return tmp.path(); }

    // ---- the Paper build service ----
    static std::string builds_path() { return "/v3/projects/paper/versions/1.21.11/builds"; }
    static std::string latest_path() { return builds_path() + "/latest"; }

    static nlohmann::json build(const nlohmann::json& id, const std::string& url, const std::string& sha,
                                const nlohmann::json& size = nullptr) {
        nlohmann::json d = {{"name", "paper.jar"}, {"url", url}, {"checksums", {{"sha256", sha}}}};
        if (!size.is_null()) d["size"] = size;
        nlohmann::json b = {{"downloads", {{"server:default", d}}}, {"channel", "STABLE"}};
        if (!id.is_null()) b["id"] = id;
        return b;
    }
    std::string jar_url() const { return server.base_url() + "/files/paper-123.jar"; }

    // ---- the Java vendor ----
    static std::string assets_path() { return "/v3/assets/latest/21/hotspot"; }
    std::string jre_link(const std::string& ext = ".tar.gz") const {
        return server.base_url() +
               "/gh/adoptium/temurin21-binaries/releases/download/OpenJDK21U-jre_x64_linux" + ext;
    }
    static nlohmann::json asset_answer(const std::string& link, const std::string& checksum,
                                       const nlohmann::json& size) {
        nlohmann::json package = {{"link", link}, {"checksum", checksum}, {"name", "jre"}};
        if (!size.is_null()) package["size"] = size;
        return nlohmann::json::array({{{"binary", {{"package", package}, {"image_type", "jre"}}}}});
    }
    // Serves `bytes` as the runtime download and the asset answer that points at it.
    void serve_runtime(const std::string& bytes, bool zip = false) {
        const std::string link = jre_link(zip ? ".zip" : ".tar.gz");
        server.file(link.substr(server.base_url().size()), bytes);
        server.json(assets_path(), asset_answer(link, sha256_hex(bytes), bytes.size()).dump());
    }

    HttpsServer server;
    TempDir tmp;
    ss::Endpoints ep;
};

}  // namespace ostrel::testing
