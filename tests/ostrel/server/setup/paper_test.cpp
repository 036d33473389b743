// The Paper download against the local build service: the choice of the build, the verified
// download and every failure text.

#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "ostrel/server/server_proc.hpp"
#include "ostrel/server/setup_stream.hpp"
#include "plugin_jar.hpp"
#include "setup_fixture.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Drives latest_build, whole_number and download_paper through answers registered on the fixture's
// local HTTPS server. A download test publishes a build record under the newest-build path and the
// jar bytes under /files, calls the function with a server folder below the test's temporary one,
// then checks the returned or thrown text and what is left on disk. The table tests share one
// server between their rows, so a row registers its answers anew or works in a folder of its own.
// This digest of 64 letters has the right form but belongs to none of the served jars, which makes
// it the wrong digest where one is needed.
const std::string SHA = std::string(64, 'a');

// The part files a download left in `dir` (each download streams into one of its own).
std::vector<std::string> part_files(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error code given, a folder that does not exist yields an empty list instead of an
    // exception. The failure test relies on this, since it never creates its server folder itself.
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".part") out.push_back(e.path().filename().string());
    return out;
}

TEST_F(SetupTest, LatestBuildTakesTheNewestBuildAnswer) {
    // The digest is served in capitals and the id as a JSON number, so the checks below show both
    // being normalised: 123 becomes the text "123" and the digest comes back in lower case.
    server.json(latest_path(), build(123, "https://x/paper.jar", upper(SHA), 4096).dump());
    const ss::BuildRecord r = ss::latest_build({}, ep);
    EXPECT_EQ(r.id, "123");
    EXPECT_EQ(r.url, "https://x/paper.jar");
    EXPECT_EQ(r.sha256, SHA);  // lower-cased
    EXPECT_EQ(r.size, 4096);
    // The full list is a fallback only: once the newest-build answer is usable, it must not be
    // requested at all.
    EXPECT_EQ(server.count(builds_path()), 0);
    // Stops the test here if the count is off, because the next line indexes the first request.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].headers["user-agent"], "Velmora/1.0 (local streaming setup)");
}

TEST_F(SetupTest, LatestBuildFallsBackToTheBuildsList) {
    // An answer over 4 MiB is cut, fails to parse and counts as a failed newest-build query.
    json big = build(999, "https://x/big.jar", SHA);
    // 4 MiB is 4,194,304 bytes, so this one field of 4,300,000 already passes the limit, and the
    // cut leaves JSON without its end.
    big["changes"] = std::string(4'300'000, 'c');
    const std::string oversized = big.dump();
    struct Case {
        const char* name;
        std::optional<std::string> latest;  // nullopt: 404
        std::optional<std::string> list;    // nullopt: 404
        std::string expected;               // the url chosen, or the error text
    };
    // Only a failed newest-build query leads to the list. The two rows whose newest-build answer
    // parses but can't be used leave the list at 404: had it been asked, the text would be "Can't
    // reach", so "unexpected answer" shows that no fallback took place. In the first row the ids
    // count as 5, 9, 0 and 9, and the earlier 9 wins.
    const std::vector<Case> cases = {
        {"greatest id, first of equals, no id counts 0", std::nullopt,
         json::array({build(5, "https://x/5", SHA), build(9, "https://x/9a", SHA),
                      build(nullptr, "https://x/none", SHA), build(9, "https://x/9b", SHA)})
             .dump(),
         "https://x/9a"},
        {"the chosen build has no id", std::nullopt,
         json::array({build(nullptr, "https://x/n1", SHA)}).dump(),
         "papermc.test sent an unexpected answer for Paper 1.21.11."},
        {"oversized newest-build answer", oversized, json::array({build(7, "https://x/7", SHA)}).dump(),
         "https://x/7"},
        {"empty list", std::nullopt, "[]", "papermc.test sent an unexpected answer for Paper 1.21.11."},
        {"list is an object", std::nullopt, "{}",
         "papermc.test sent an unexpected answer for Paper 1.21.11."},
        {"build without downloads", json{{"id", 3}}.dump(), std::nullopt,
         "papermc.test sent an unexpected answer for Paper 1.21.11."},
        {"size of a wrong type", build(3, "https://x/3", SHA, json::array()).dump(), std::nullopt,
         "papermc.test sent an unexpected answer for Paper 1.21.11."},
        {"both fail: the list's error is named", std::nullopt, std::nullopt,
         "Can't reach papermc.test (HTTP Error 404: Not Found). Check the internet connection and try "
         "again."},
        {"list that does not parse", std::nullopt, "<html>",
         "Can't reach papermc.test (Expecting value: line 1 column 1). Check the internet connection and try "
         "again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both paths are set in every row, to an answer or to 404; otherwise the answer of the row
        // before would still be served.
        if (c.latest)
            server.json(latest_path(), *c.latest);
        else
            server.status(latest_path(), 404);
        if (c.list)
            server.json(builds_path(), *c.list);
        else
            server.status(builds_path(), 404);
        // Holds either the chosen url or the error text, so one comparison serves both kinds of
        // row, and a row that expected a url shows the error it got instead.
        std::string got;
        try {
            got = ss::latest_build({}, ep).url;
        } catch (const ss::SetupError& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST(PublishedSize, AWholeNumberWithinSixtyFourBits) {
    struct Case {
        json value;
        std::optional<std::int64_t> expected;
        bool type_error;
    };
    // A fraction is cut off, and a string may carry blanks and a plus sign. 2^63 is about
    // 9.223e18, so 9.2e18 still fits and 9.3e18 does not. A number out of range gives no value but
    // is no type error; only the array is one.
    const std::vector<Case> cases{
        {4096, 4096, false},
        {4096.9, 4096, false},
        {"  +12 ", 12, false},
        {9.2e18, 9'200'000'000'000'000'000, false},
        {9.3e18, std::nullopt, false},  // past 2^63: no cast, which would be undefined
        {1e30, std::nullopt, false},
        {-1e30, std::nullopt, false},
        {json::array(), std::nullopt, true},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of what is expected, so a call that leaves the flag unwritten
        // fails the row.
        bool type_error = !c.type_error;
        EXPECT_EQ(ss::detail::whole_number(c.value, type_error), c.expected) << c.value.dump();
        EXPECT_EQ(type_error, c.type_error) << c.value.dump();
    }
}

// A Java archive there is kept; any other file would start no server and is replaced; a folder is
// refused by name.
TEST_F(SetupTest, DownloadPaperKeepsAJarThereAndReplacesAnythingElse) {
    // These bytes are no Java archive, and the download is still accepted: what comes in is judged
    // by its published digest, while the archive check concerns a file that was already there.
    const std::string jar = "the published Paper build";
    server.file("/files/paper-123.jar", jar);
    server.json(latest_path(), build(123, jar_url(), sha256_hex(jar), jar.size()).dump());
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> put;
        std::string text;  // empty: refused
        int downloads;
    };
    const std::string fresh = "Paper 1.21.11 build 123 downloaded and verified.";
    const Case cases[] = {
        {"a jar", [](const fs::path& f) { server_jar(f); }, "Paper is already there.", 0},
        {"an empty file", [](const fs::path& f) { write_file(f, ""); },
         "The paper.jar there was no Java archive: replaced. " + fresh, 1},
        {"a text file", [](const fs::path& f) { write_file(f, "not a jar"); },
         "The paper.jar there was no Java archive: replaced. " + fresh, 1},
        {"another program's archive",
         [](const fs::path& f) { make_jar(f, {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"}}); },
         "The paper.jar there was a Java archive without a Main-Class, so no server starts from it: replaced. " +
             fresh,
         1},
        {"a folder", [](const fs::path& f) { fs::create_directories(f); }, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row has its own folder, so a paper.jar put or downloaded by one row can't decide
        // the next.
        const fs::path server_dir = dir() / c.name / "server";
        fs::create_directories(server_dir);
        c.put(server_dir / "paper.jar");
        // The server counts requests over the whole test, so a row has to compare with the count
        // at its start.
        const int before = server.count();
        if (c.text.empty()) {
            try {
                ss::download_paper(server_dir, {}, {}, ep);
                // Reached only when the call returns normally; without it a folder that was
                // accepted would pass unnoticed.
                ADD_FAILURE() << "not refused";
            } catch (const ss::SetupError& e) {
                EXPECT_EQ(std::string(e.what()),
                          (server_dir / "paper.jar").string() +
                              " is a folder, not the Paper server. Move it away, then try again.");
            }
        } else {
            EXPECT_EQ(ss::download_paper(server_dir, {}, {}, ep), c.text);
        }
        // Compares whether there were requests, not how many, since a download needs more than
        // one: the build record and the jar. For a kept jar and for a folder, not even the build
        // service may be asked.
        EXPECT_EQ(server.count() - before > 0, c.downloads > 0);
        if (c.downloads) {
            EXPECT_EQ(read_file(server_dir / "paper.jar"), jar);
        }
    }
}

TEST_F(SetupTest, DownloadPaperVerifiesAndReportsProgress) {
    std::string jar(200'000, '\0');
    // The multiplier is odd, so the values run through all 256 bytes, zero and line ends included
    // (3, 10, 17 and so on). A transfer that handled the body as text would alter it.
    for (std::size_t i = 0; i < jar.size(); ++i) jar[i] = static_cast<char>(i * 7 + 3);
    server.file("/files/paper-123.jar", jar);
    for (bool with_size : {true, false}) {
        SCOPED_TRACE(with_size ? "size published" : "no size");
        // A null size makes build() leave the field out, which is the case of a service that
        // publishes none. The digest is in capitals again and must still match.
        server.json(
            latest_path(),
            build(123, jar_url(), upper(sha256_hex(jar)), with_size ? json(jar.size()) : json()).dump());
        // A separate folder per round: a paper.jar left by the first would change the text the
        // second returns.
        const fs::path server_dir = dir() / (with_size ? "a" : "b") / "server";
        std::vector<std::pair<std::int64_t, std::int64_t>> calls;
        const std::string text = ss::download_paper(
            server_dir, [&](std::int64_t got, std::int64_t total) { calls.emplace_back(got, total); }, {},
            ep);
        EXPECT_EQ(text, "Paper 1.21.11 build 123 downloaded and verified.");
        EXPECT_EQ(read_file(server_dir / "paper.jar"), jar);
        EXPECT_EQ(part_files(server_dir), std::vector<std::string>{});
        // 200,000 bytes are three full pieces (196,608) and a rest of 3,392, hence four calls.
        ASSERT_EQ(calls.size(), 4u);  // pieces of 65,536 bytes
        // Without a published size the callback gets 0 as the total, so a caller must not divide
        // by it unchecked.
        const std::int64_t total = with_size ? static_cast<std::int64_t>(jar.size()) : 0;
        EXPECT_EQ(calls.front(), std::make_pair(std::int64_t{65'536}, total));
        EXPECT_EQ(calls.back(), std::make_pair(static_cast<std::int64_t>(jar.size()), total));
    }
}

// One install runs at a time: the part files earlier downloads left (a kill, a crash, a closed
// guide) are stale once the next download starts, and go. Only names the download itself makes.
TEST_F(SetupTest, DownloadPaperRemovesThePartFilesOfEarlierDownloads) {
    const std::string jar(70'000, 'j');
    server.file("/files/paper-123.jar", jar);
    server.json(latest_path(), build(123, jar_url(), sha256_hex(jar), jar.size()).dump());
    const fs::path server_dir = dir() / "server";
    write_file(server_dir / "paper.0123abcd.part", std::string(65'536, 'k'));  // a killed download
    write_file(server_dir / "paper.fedcba98.part", "");
    // Each name misses the pattern "paper.", eight lower-case hex digits, ".part" in one way: no
    // digits, capitals, seven digits, nine digits, a further extension, another first word,
    // another extension. A looser match would delete files the download never made.
    const std::vector<std::string> kept = {
        "paper.part",           "paper.0123ABCD.part",     "paper.0123abc.part",
        "paper.0123abcd0.part", "paper.0123abcd.part.txt", "notes.0123abcd.part",
        "paper.0123abcd.jar"};
    for (const std::string& name : kept) write_file(server_dir / name, "not a part of a download");
    fs::create_directories(server_dir / "paper.89abcdef.part");  // a folder is nobody's part file
    // The text is that of a plain download: the removal of stale part files is not reported.
    EXPECT_EQ(ss::download_paper(server_dir, {}, {}, ep), "Paper 1.21.11 build 123 downloaded and verified.");
    EXPECT_EQ(read_file(server_dir / "paper.jar"), jar);
    EXPECT_FALSE(fs::exists(server_dir / "paper.0123abcd.part"));
    EXPECT_FALSE(fs::exists(server_dir / "paper.fedcba98.part"));
    for (const std::string& name : kept)
        EXPECT_EQ(read_file(server_dir / name), "not a part of a download") << name;
    EXPECT_TRUE(fs::is_directory(server_dir / "paper.89abcdef.part"));
}

TEST_F(SetupTest, DownloadPaperFailures) {
    const std::string jar(150'000, 'j');
    struct Case {
        const char* name;
        std::string url;
        HttpsServer::Reply reply;
        std::string sha;
        std::string expected;  // the text; a prefix when it ends in "("
    };
    HttpsServer::Reply dropped;
    dropped.body = jar;
    // The connection ends after 70,000 of 150,000 bytes, past the first piece of 65,536, so the
    // failure comes in the middle of the transfer.
    dropped.drop_after = 70'000;
    HttpsServer::Reply plain;
    plain.body = jar;
    const std::vector<Case> cases = {
        {"wrong digest", jar_url(), plain, SHA,
         "The downloaded Paper server failed its SHA-256 check and was deleted. Try again."},
        {"dropped mid-body", jar_url(), dropped, sha256_hex(jar), "The download stopped ("},
        {"error status", jar_url(), HttpsServer::Reply{503, "", "busy"}, sha256_hex(jar),
         "The download stopped (HTTP Error 503: Service Unavailable). Try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same path serves a different reply in each row, so it must be set before the build
        // record is used.
        server.set("/files/paper-123.jar", c.reply);
        server.json(latest_path(), build(123, c.url, c.sha, jar.size()).dump());
        const fs::path server_dir = dir() / c.name;
        const std::string error = setup_error_of([&] { ss::download_paper(server_dir, {}, {}, ep); });
        // An expected text ending in an open bracket fixes only the beginning and the end; the
        // reason between them is left open.
        if (c.expected.back() == '(') {
            EXPECT_EQ(error.rfind(c.expected, 0), 0u) << error;
            const std::string tail = "). Try again.";
            // The length is compared first: for a shorter text the subtraction would wrap around
            // and substr would throw instead of failing the check.
            EXPECT_TRUE(error.size() > tail.size() && error.substr(error.size() - tail.size()) == tail)
                << error;
        } else {
            EXPECT_EQ(error, c.expected);
        }
        // Whatever the failure, neither a part file nor a paper.jar may remain, so a later attempt
        // doesn't meet half a server.
        EXPECT_EQ(part_files(server_dir), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(server_dir / "paper.jar"));
    }
}

// The download streams into a part file of its own (a leftover "paper.part" of another download
// is not touched), and the digest checked is the one of the file renamed: a file changed on disk
// while it downloads is refused though every byte that came in was right.
TEST_F(SetupTest, DownloadPaperChecksTheFileItRenames) {
    const std::string jar(200'000, 'j');
    server.file("/files/paper-123.jar", jar);
    server.json(latest_path(), build(123, jar_url(), sha256_hex(jar), jar.size()).dump());
    const fs::path server_dir = dir() / "server";
    write_file(server_dir / "paper.part", "another download's bytes");
    std::vector<std::string> parts_seen;
    const std::string error = setup_error_of([&] {
        ss::download_paper(
            server_dir,
            [&](std::int64_t, std::int64_t) {
                for (const std::string& name : part_files(server_dir)) {
                    // The leftover has the same extension and so appears in the list too; writing
                    // to it would spoil the check further down that it stays untouched.
                    if (name == "paper.part") continue;
                    parts_seen.push_back(name);
                    // Opening for both reading and writing neither truncates nor creates the file.
                    // The write replaces the first 'j' with 'X' and keeps the length, so a size
                    // check could not notice it, only a digest of the file on disk. The stream
                    // closes at the end of each round, which puts the byte in the file before the
                    // download goes on.
                    std::fstream f(server_dir / name, std::ios::in | std::ios::out | std::ios::binary);
                    f.write("X", 1);  // another writer in the same file
                }
            },
            {}, ep);
    });
    EXPECT_EQ(error, "The downloaded Paper server failed its SHA-256 check and was deleted. Try again.");
    // Shows that the callback really found a part file to change, and guards front() below, which
    // is undefined on an empty vector.
    ASSERT_FALSE(parts_seen.empty());
    EXPECT_EQ(parts_seen.front().rfind("paper.", 0), 0u) << parts_seen.front();
    EXPECT_EQ(read_file(server_dir / "paper.part"), "another download's bytes");
    EXPECT_EQ(part_files(server_dir), std::vector<std::string>{"paper.part"});
    EXPECT_FALSE(fs::exists(server_dir / "paper.jar"));
}

TEST_F(SetupTest, DownloadPaperRefusesAPlainHttpLink) {
    server.json(latest_path(), build(123, "http://127.0.0.1:1/paper.jar", SHA).dump());
    const fs::path server_dir = dir() / "new" / "server";
    EXPECT_EQ(setup_error_of([&] { ss::download_paper(server_dir, {}, {}, ep); }),
              "papermc.test sent a download link that isn't https. Refused.");
    // Not even the parent folder was made: the link is judged before anything is created on disk.
    EXPECT_FALSE(fs::exists(dir() / "new"));
}

}  // namespace
}  // namespace ostrel::testing
