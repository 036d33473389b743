// The release query against a local release service.

#include "ostrel/updater/query.hpp"

#include "net_fixture.hpp"

namespace ostrel::testing {
namespace {

using updater::Release;
using updater::UpdateError;

constexpr const char* QUERY_SHA = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

class ReleaseQuery : public UpdaterNetTest {
protected:
    // {"manifest": ..., "download_url": ...} for a release signed by the test key.
    std::string answer(const Json& manifest, const std::string& url = "https://cdn.example/v/setup.exe") {
        Json a = Json::object();
        a["manifest"] = manifest;
        a["download_url"] = url;
        return dump_line(a);
    }

    // "release <version>", "none", or the query's UpdateError text.
    std::string outcome(const updater::ReleaseService& s) {
        try {
            const auto rel = updater::check(s, "1.3.15");
            return rel ? "release " + rel->version : "none";
        } catch (const UpdateError& e) {
            return e.what();
        }
    }
};

TEST_F(ReleaseQuery, AnswersOfTheService) {
    const Json p1316 = payload("1.3.16", 48213, QUERY_SHA);
    Json tampered = key.manifest(p1316);
    tampered["payload"]["size"] = 48214;
    HttpsServer::Reply no_content;
    no_content.status = 204;
    HttpsServer::Reply broken;
    broken.status = 500;
    broken.body = R"({"message": "down"})";

    const struct {
        const char* what;
        HttpsServer::Reply reply;
        std::string expected;
    } rows[] = {
        {"204", no_content, "none"},
        {"release null", {200, "", R"({"release": null})"}, "none"},
        {"valid 1.3.16", {200, "", answer(key.manifest(p1316))}, "release 1.3.16"},
        {"tampered", {200, "", answer(tampered)}, "The update's signature is not valid. Refused."},
        {"1.3.15",
         {200, "", answer(key.manifest(payload("1.3.15", 48213, QUERY_SHA)))},
         "Version 1.3.15 is not newer than 1.3.15."},
        {"HTML page",
         {200, "", "<html><body>Releases</body></html>"},
         "The update service sent no release information."},
        {"empty 200", {200, "", ""}, "The update service sent no release information."},
        {"a list", {200, "", "[1, 2]"}, "The update service sent no release information."},
        {"manifest not an object",
         {200, "", R"({"manifest": "x", "download_url": "https://a.example/p"})"},
         "The update service sent no release information."},
        {"no download address",
         {200, "", R"({"manifest": {}})"},
         "The update service sent no release information."},
        {"http download address",
         {200, "", answer(key.manifest(p1316), "http://cdn.example/setup.exe")},
         "The update service sent no release information."},
        {"500", broken, "The update service answered HTTP 500."},
    };
    for (const auto& row : rows) {
        server.set("/releases/latest.json", row.reply);
        EXPECT_EQ(outcome(service()), row.expected) << row.what;
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), std::size(rows));
    EXPECT_EQ(requests[0].target, "/releases/latest.json");
    EXPECT_EQ(requests[0].headers.at("user-agent"), "Velmora-Updater");
    EXPECT_EQ(timeouts.front(), 60.0);
}

TEST_F(ReleaseQuery, AReleaseCarriesTheSignedFactsTheAddressAndTheManifest) {
    const Json p = payload("1.3.16", 48213, QUERY_SHA);
    const Json manifest = key.manifest(p);
    server.json("/releases/latest.json", answer(manifest));
    const auto rel = updater::check(service(), "1.3.15");
    ASSERT_TRUE(rel);
    EXPECT_EQ(rel->version, "1.3.16");
    EXPECT_EQ(rel->notes, "Faster gift queue.");
    EXPECT_EQ(rel->file, "Velmora Setup 1.3.16.exe");
    EXPECT_EQ(rel->size, 48213);
    EXPECT_EQ(rel->sha256, QUERY_SHA);
    EXPECT_EQ(rel->published, 0);
    EXPECT_EQ(rel->download_url, "https://cdn.example/v/setup.exe");
    EXPECT_EQ(rel->manifest, updater::canonical(manifest));
}

TEST_F(ReleaseQuery, NoServiceAsksNobodyAndAClosedPortIsUnreachable) {
    updater::ReleaseService none = service();
    none.url.clear();
    EXPECT_FALSE(updater::has_service(none));
    EXPECT_EQ(outcome(none), "This copy gets updates from the project folder, not a server.");
    EXPECT_EQ(server.count(), 0);

    updater::ReleaseService closed = service();
    closed.url = "https://127.0.0.1:1";
    const std::string text = outcome(closed);
    EXPECT_EQ(text.rfind("The update service could not be reached: ", 0), 0u) << text;
    EXPECT_GT(text.size(), std::string("The update service could not be reached: .").size()) << text;
}

}  // namespace
}  // namespace ostrel::testing
