// The package download and verify_file against a local package host.

#include "ostrel/updater/download.hpp"

#include <fstream>

#include "net_fixture.hpp"
#include "special_files.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;
using updater::Release;
using updater::UpdateError;

constexpr std::size_t N = 200'000;  // four pieces: 3 x 65,536 + 3,392
constexpr const char* BIGGER_TEXT = "The download is bigger than the signed release says. Refused.";
constexpr const char* MISMATCH_TEXT =
    "The downloaded file does not match the signed release (damaged or tampered). It was deleted; nothing "
    "was "
    "installed.";

// Drives updater::download through fetch, which turns the result into plain data: the error text
// or the package's path, and the progress reported on the way. A test sets the reply at /pkg,
// fetches, then compares that data with what stands in the version's folder.
class PackageDownload : public UpdaterNetTest {
protected:
    struct Outcome {
        std::string error;  // empty: the package's path came back
        fs::path package;
        std::vector<std::int64_t> progress;
    };

    // Catches UpdateError alone, so another exception fails the test. Progress reported before an
    // error stays in the outcome and shows how far the transfer came.
    Outcome fetch(const Release& rel, std::optional<fs::path> dest = std::nullopt) {
        Outcome out;
        try {
            out.package = updater::download(
                rel,
                [&](std::int64_t done, std::int64_t total) {
                    // The total is the signed size, even when the server sends more or less than
                    // that.
                    EXPECT_EQ(total, rel.size);
                    out.progress.push_back(done);
                },
                opener(), dest);
        } catch (const UpdateError& e) {
            out.error = e.what();
        }
        return out;
    }

    // These three paths hold for version 1.3.16 without a dest. The part file lies in the same
    // folder as the package it becomes.
    fs::path folder() const { return work() / "1.3.16"; }
    fs::path package_path() const { return folder() / "Velmora Setup 1.3.16.exe"; }
    fs::path part_path() const { return folder() / "Velmora Setup 1.3.16.exe.part"; }
};

TEST_F(PackageDownload, HeldToTheSignedSizeAndDigest) {
    const std::string good = package_bytes(N);
    std::string changed = good;
    // Flips one bit in the middle and leaves the length at N, so only the digest can tell.
    changed[N / 2] ^= 0x01;
    HttpsServer::Reply longer;
    // Each byte depends on its position in the whole body, so the content is the same however the
    // server cuts it into pieces.
    longer.generator = [](std::uint64_t offset, char* out, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) out[i] = package_byte(offset + i);
    };
    longer.generated_size = N + 1;
    HttpsServer::Reply dropped{200, "", good};
    dropped.drop_after = 100'000;

    // Progress is the running total after each piece: 65,536, 131,072, 196,608, then 200,000. With
    // N + 1 bytes the last piece would bring it to 200,001, so it is refused before it is reported
    // and the list ends at 196,608. With N - 1 bytes 199,999 is reported, and the check at the end
    // refuses the file.
    const struct {
        const char* what;
        HttpsServer::Reply reply;
        std::string error;  // a prefix; empty: the package is in place
        std::vector<std::int64_t> progress;
    } rows[] = {
        {"exactly N", {200, "", good}, "", {65'536, 131'072, 196'608, N}},
        {"N + 1", longer, BIGGER_TEXT, {65'536, 131'072, 196'608}},
        {"N - 1", {200, "", good.substr(0, N - 1)}, MISMATCH_TEXT, {65'536, 131'072, 196'608, N - 1}},
        {"one byte changed", {200, "", changed}, MISMATCH_TEXT, {65'536, 131'072, 196'608, N}},
        {"dropped mid-body", dropped, "Download failed: ", {}},
        {"empty", {200, "", ""}, MISMATCH_TEXT, {}},
    };
    const Release rel = release_of(good);
    for (const auto& row : rows) {
        server.set("/pkg", row.reply);
        // The first row leaves a finished package behind, which would make the later rows' "no
        // package" checks fail.
        fs::remove_all(folder());
        const Outcome got = fetch(rel);
        if (row.error.empty()) {
            EXPECT_EQ(got.error, "") << row.what;
            EXPECT_EQ(got.package, package_path()) << row.what;
            EXPECT_EQ(read_file(package_path()), good) << row.what;
            // The signed manifest is stored beside the package after a success. The failing rows
            // check that it is absent.
            EXPECT_EQ(read_file(folder() / "manifest.json"), rel.manifest) << row.what;
        } else {
            EXPECT_EQ(got.error.substr(0, row.error.size()), row.error) << row.what << ": " << got.error;
            // The prefix alone is not enough: some words on the cause must follow "Download
            // failed: ".
            EXPECT_GT(got.error.size(), std::string("Download failed: ").size()) << row.what;
            EXPECT_FALSE(fs::exists(package_path())) << row.what;
            EXPECT_FALSE(fs::exists(folder() / "manifest.json")) << row.what;
        }
        // How many pieces arrive before the connection drops is not fixed, so this row is held
        // just to the upper bound below.
        if (std::string(row.what) != "dropped mid-body") {
            EXPECT_EQ(got.progress, row.progress) << row.what;
        }
        for (std::int64_t done : got.progress) EXPECT_LE(done, rel.size) << row.what;
        EXPECT_FALSE(fs::exists(part_path())) << row.what;
    }
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].headers.at("user-agent"), "Velmora-Updater");
    EXPECT_EQ(timeouts.front(), 60.0);
}

TEST_F(PackageDownload, RedirectsAreFollowedAndDestDirTakesThePlaceOfTheWorkFolder) {
    const std::string good = package_bytes(1000);
    server.file("/files/setup.exe", good);
    // The redirect ends at a file called setup.exe, yet the package is stored under the release's
    // own file name and version folder.
    server.redirect("/pkg", server.base_url() + "/files/setup.exe");
    TempDir elsewhere;
    const Outcome got = fetch(release_of(good), elsewhere.path());
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.package, elsewhere.path() / "1.3.16" / "Velmora Setup 1.3.16.exe");
    EXPECT_EQ(read_file(got.package), good);
    // With a dest the work folder is not even created.
    EXPECT_FALSE(fs::exists(work()));
}

TEST_F(PackageDownload, ErrorStatusesAndTransferFailures) {
    // The body is valid JSON with a message, but longer than the limit. The message is then left
    // out altogether, not cut short.
    const std::string long_json = R"({"message": ")" + std::string(20'000, 'x') + R"("})";
    HttpsServer::Reply stall;
    stall.stall = true;
    const struct {
        const char* what;
        HttpsServer::Reply reply;
        std::string error;  // a prefix when it ends with ": "
    } rows[] = {
        {"JSON message", {404, "", R"({"message": "  gone\n"})"}, "Download refused (HTTP 404). gone"},
        {"HTML body", {404, "", "<html>Not here</html>"}, "Download refused (HTTP 404)."},
        {"JSON list", {404, "", R"(["gone"])"}, "Download refused (HTTP 404)."},
        {"no message", {403, "", R"({"error": "no"})"}, "Download refused (HTTP 403)."},
        {"JSON over 16,384 bytes", {404, "", long_json}, "Download refused (HTTP 404)."},
        {"stalled", stall, "Download failed: "},
    };
    const Release rel = release_of(package_bytes(1000));
    // Keeps the stalled row from holding up the test for long.
    short_timeout_s = 1;
    for (const auto& row : rows) {
        server.set("/pkg", row.reply);
        const Outcome got = fetch(rel);
        // A trailing blank marks a prefix. Of these rows only the stalled one has it; the others
        // are compared whole.
        if (row.error.back() == ' ') {
            EXPECT_EQ(got.error.rfind(row.error, 0), 0u) << row.what << ": " << got.error;
            // libcurl's words for the time-out: "Operation too slow. Less than 1 bytes/sec ...".
            EXPECT_TRUE(got.error.find("too slow") != std::string::npos ||
                        got.error.find("timed out") != std::string::npos)
                << got.error;
        } else {
            EXPECT_EQ(got.error, row.error) << row.what;
        }
        // The body of an error reply does not count as package bytes, so no progress is reported
        // for it.
        EXPECT_TRUE(got.progress.empty()) << row.what;
        EXPECT_FALSE(fs::exists(part_path())) << row.what;
    }

    // A certificate the test authority did not sign, and a plain http address.
    server.file("/pkg", package_bytes(1000));
    // Calls download directly, because fetch passes the fixture's opener and these addresses are
    // to be tried with a plain curl_opener.
    for (const std::string& url :
         std::vector<std::string>{server.base_url() + "/pkg", "http://127.0.0.1:1/pkg"}) {
        Release other = rel;
        other.download_url = url;
        std::string error;
        try {
            updater::download(other, {}, server_setup::curl_opener());
        } catch (const UpdateError& e) {
            error = e.what();
        }
        EXPECT_EQ(error.rfind("Download failed: ", 0), 0u) << url << ": " << error;
        EXPECT_FALSE(fs::exists(part_path())) << url;
    }
}

TEST_F(PackageDownload, AnEarlierPackageIsReplacedAndAnEarlierPartEmptied) {
    const std::string good = package_bytes(N);
    server.file("/pkg", good);
    const Release rel = release_of(good);
    fs::create_directories(folder());
    // Longer than one piece on purpose: if the old file were overwritten in place, it would still
    // be 100,000 bytes long after the first 65,536, with a tail of "O".
    write_file(part_path(), std::string(100'000, 'O'));

    // The transfer stops after its first piece (the callback's own error passes through and keeps
    // the part): the old bytes are gone.
    struct Stop {};
    EXPECT_THROW(updater::download(
                     rel, [](std::int64_t, std::int64_t) { throw Stop{}; }, opener()),
                 Stop);
    // The callback throws on its first call, so this also shows that a piece is written before it
    // is reported.
    EXPECT_EQ(read_file(part_path()), good.substr(0, 65'536));

    // Now an old package and the part file of the stopped transfer both stand in the folder. The
    // next download must replace the one and leave nothing of the other.
    write_file(package_path(), "an older package");
    EXPECT_EQ(fetch(rel).error, "");
    EXPECT_EQ(read_file(package_path()), good);
    EXPECT_FALSE(fs::exists(part_path()));
}

// Whatever stands at the ".part" name is never written through or waited on; a folder there stops
// the download with words and stays.
TEST_F(PackageDownload, ThePartNameIsMadeAnew) {
    const std::string good = package_bytes(1000);  // within a pipe's buffer
    server.file("/pkg", good);
    const Release rel = release_of(good);
    fs::create_directories(folder());
    // The lambda returns the error text, which is empty when the download succeeded.
    expect_scratch_rule(part_path(), package_path(), good, [&] { return fetch(rel).error; });
}

TEST(VerifyFile, SizeAndDigestOfTheWholeFile) {
    TempDir dir;
    const std::string good = package_bytes(3'000'000);  // three pieces of a mebibyte
    Release rel{"1.3.16",         "", "setup.exe", static_cast<std::int64_t>(good.size()),
                sha256_hex(good), 0,  "",          ""};
    std::string changed = good;
    // The first two pieces end at byte 2,097,152, so this change lies in the third and would be
    // missed if the file were not read to its end.
    changed[2'500'000] ^= 0x40;
    const struct {
        const char* what;
        std::string bytes;
        bool ok;
    } rows[] = {
        {"right", good, true},
        {"one byte changed", changed, false},
        {"one byte appended", good + "x", false},
        {"one byte cut", good.substr(0, good.size() - 1), false},
    };
    for (const auto& row : rows) {
        write_file(dir.path() / "setup.exe", row.bytes);
        EXPECT_EQ(updater::verify_file(dir.path() / "setup.exe", rel), row.ok) << row.what;
    }
    // A file that differs gives false, but a file that cannot be found is an exception, so callers
    // have to expect both.
    EXPECT_THROW(updater::verify_file(dir.path() / "missing.exe", rel), fs::filesystem_error);
}

}  // namespace
}  // namespace ostrel::testing
