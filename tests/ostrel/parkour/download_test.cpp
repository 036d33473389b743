// The Parkour server's downloads against a local HTTPS server: the one streaming download, Paper
// 26.2 and the portable Java 25.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "https_server.hpp"
#include "java_script.hpp"
#include "ostrel/parkour/setup.hpp"
#include "ostrel/server/jre_archive.hpp"
#include "ostrel/server/server_setup.hpp"
#include "ostrel/world/world_change.hpp"
#include "ostrel/util/paths.hpp"
#include "parkour_maps.hpp"
#include "special_files.hpp"
#include "temp_root.hpp"

namespace ostrel::parkour {
namespace {

namespace fs = std::filesystem;
using testing::Member;
using testing::read_file;
using testing::setup_error_of;
using testing::sha256_hex;
using testing::write_file;
using Reply = testing::HttpsServer::Reply;

using testing::JAVA17;
using testing::runtime_members;

// Runs the Parkour installers against an HTTPS server on this machine, with every folder they
// touch placed under the test's own root. SetUp routes the Paper and Java lookups to that server
// through ep. serve_paper() and serve_runtime() then register two things each: the service's
// answer and the file it links to, with the digest computed from the same bytes. A test breaks one
// part of that chain, calls the installer and checks the message, the files left behind and, where
// nothing may be fetched, the request count.
class DownloadTest : public testing::RootTest {
protected:
    // The base SetUp comes first because the paths below are built from root(). The server is a
    // member, so it is already up and its address known when ep is filled.
    void SetUp() override {
        RootTest::SetUp();
        // Search results outlive a single test in the same process, so a Java found under an
        // earlier test's folder could otherwise answer here.
        java_finder::clear_cache_for_tests();
        ep.paper_service = server.base_url();
        // Only a name for messages: errors read "Can't reach papermc.test", while the requests go
        // to paper_service. vendor_site does the same for Java.
        ep.paper_site = "papermc.test";
        ep.vendor_api = server.base_url();
        // The Java link has to be on this host. jre_link() stays below it, and the localhost link
        // in JavaQueryAndLinkFailures does not.
        ep.vendor_code_host = server.base_url() + "/gh";
        ep.vendor_site = "adoptium.test";
        ep.ca_file = server.ca_file();
        // Tests that call _download directly need an opener that accepts the server's certificate.
        // Installers that are handed an empty one get by with ep and its ca_file.
        opener = server_setup::curl_opener(server.ca_file());
        // Every environment lookup comes back empty, so a Java that the machine's own variables
        // point to cannot turn up in the search.
        places.env = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
        places.install_dirs = {(root() / "jvm").string()};
        sd = root() / "parkour_server";
        // The install's temporary folders are counted: this test's own, not its neighbours'.
        fs::create_directories(root() / "tmp");
        // The folder is created before the variable is set because temp_directory_path() fails on
        // a path that is not a directory. Without this redirect java_temp_folders() would also
        // count the folders of tests running at the same time.
        tmpdir.emplace("TMPDIR", (root() / "tmp").string());
    }

    std::string url(const std::string& path) const { return server.base_url() + path; }

    // ---- Paper ----
    static std::string paper_path() { return "/v3/projects/paper/versions/26.2/builds/latest"; }
    // The digest in the answer belongs to `jar`, so replacing /files/paper.jar after this call
    // gives a mismatch. A non-empty link changes only the URL in the answer; the jar is still
    // served at its usual path. The id is Json so that a test can send it as a number or as a
    // string.
    void serve_paper(const Json& id, const std::string& jar, const std::string& link = "") {
        server.file("/files/paper.jar", jar);
        Json answer = {{"downloads",
                        {{"server:default",
                          {{"url", link.empty() ? url("/files/paper.jar") : link},
                           {"checksums", {{"sha256", sha256_hex(jar)}}}}}}}};
        // A null id leaves the key out altogether, which is not the same answer as "id": null.
        if (!id.is_null()) answer["id"] = id;
        server.json(paper_path(), answer.dump());
    }

    // ---- Java ----
    static std::string assets_path() { return "/v3/assets/latest/25/hotspot"; }
    std::string jre_link() const {
        return url("/gh/adoptium/temurin25-binaries/OpenJDK25U-jre_x64_linux.tar.gz");
    }
    void serve_runtime(const std::string& bytes, const std::string& link = "") {
        const std::string l = link.empty() ? jre_link() : link;
        server.file(l.substr(server.base_url().size()), bytes);
        server.json(assets_path(),
                    Json::array({{{"binary", {{"package", {{"link", l}, {"checksum", sha256_hex(bytes)}}}}}}})
                        .dump());
    }
    // No progress callback and an empty opener; tests that watch the progress call install_java
    // themselves.
    std::string install() { return install_java({}, {}, ep, places); }
    // Temporary folders of the Java install left in the system's temporary folder.
    static int java_temp_folders() {
        // Used as a before and after pair: a test takes the count first and expects the same
        // number once the install has ended, well or badly.
        int n = 0;
        for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
            if (e.path().filename().string().rfind("velmora-java-", 0) == 0) ++n;
        return n;
    }

    // Declared first, so it is built before the members that carry its address and destroyed after
    // them.
    testing::HttpsServer server;
    server_setup::Endpoints ep;
    server_setup::Opener opener;
    java_finder::Places places;
    // SetUp only names this folder. That lets a test check that a refused download did not even
    // create it.
    fs::path sd;
    // Optional because its value depends on root(), which is ready only inside SetUp. It is
    // destroyed with the fixture.
    std::optional<testing::ScopedEnv> tmpdir;
};

// Each case starts with an old file at the destination, so one loop shows both halves of the rule:
// success replaces the file, failure leaves it as it was, and neither leaves a .part file.
TEST_F(DownloadTest, DownloadCases) {
    const std::string body(200'000, 'b');
    const fs::path dest = root() / "paper.jar";
    struct Case {
        std::string name;
        Reply reply;
        std::string sha;
        std::string error;  // "" for success
    };
    Reply no_length{200, "", body};
    no_length.no_length = true;
    Reply dropped{200, "", body};
    // The connection ends after 70,000 of the 200,000 bytes. This reply stays out of the table
    // because its message holds the network error's own text, so only the beginning can be
    // compared.
    dropped.drop_after = 70'000;
    // The upper-case digest shows that letter case does not matter in the comparison, and the
    // empty one that no digest means no check.
    const std::vector<Case> cases = {
        {"no length", no_length, sha256_hex(body), ""},
        {"length", Reply{200, "", body}, testing::upper(sha256_hex(body)), ""},
        {"no digest", Reply{200, "", body}, "", ""},
        {"404", Reply{404}, "",
         "The file download stopped (HTTP Error 404: Not Found). Check the internet connection and try "
         "again."},
        {"wrong digest", Reply{200, "", body}, sha256_hex("other"),
         "The downloaded file failed its SHA-256 check and was deleted. Try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dest, "old");
        server.set("/f", c.reply);
        std::vector<std::pair<std::int64_t, std::int64_t>> calls;
        // setup_error_of() gives the text of the setup error, or "no error" when the call returned
        // normally, hence the translation of the empty expectation below.
        const std::string error = setup_error_of([&] {
            _download(
                url("/f"), dest, c.sha, [&](auto done, auto total) { calls.emplace_back(done, total); },
                opener);
        });
        EXPECT_EQ(error, c.error.empty() ? "no error" : c.error);
        EXPECT_FALSE(fs::exists(root() / "paper.jar.part"));
        if (!c.error.empty()) {
            EXPECT_EQ(read_file(dest), "old");
            continue;
        }
        EXPECT_EQ(read_file(dest), body);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().first, 200'000);
        // The total is the announced length and stays the same through the download; a reply
        // without a length is reported as 0, not as a growing guess.
        for (const auto& call : calls) EXPECT_EQ(call.second, c.reply.no_length ? 0 : 200'000);
    }
    server.set("/f", dropped);
    // The last argument replaces the word "file" in the message: "The file download stopped"
    // becomes "The Paper 26.2 download stopped".
    EXPECT_THAT(setup_error_of([&] { _download(url("/f"), dest, "", {}, opener, "Paper 26.2"); }),
                ::testing::StartsWith("The Paper 26.2 download stopped ("));
    EXPECT_FALSE(fs::exists(root() / "paper.jar.part"));
}

// Whatever stands at "<dest>.part" is never written through or waited on; a folder there stops the
// download with words and stays.
TEST_F(DownloadTest, ThePartNameIsMadeAnew) {
    const fs::path dest = root() / "server" / "paper.jar";
    fs::create_directories(dest.parent_path());
    server.file("/small", "0123456789");
    // The helper puts different things at the .part name and calls the lambda for them. An empty
    // string tells it that the download succeeded, so "no error" is turned into one.
    testing::expect_scratch_rule(root() / "server" / "paper.jar.part", dest, "0123456789", [&] {
        const std::string error = setup_error_of([&] { _download(url("/small"), dest, "", {}, opener); });
        return error == "no error" ? std::string() : error;
    });
}

TEST_F(DownloadTest, ProgressErrorsAndStalePartialFiles) {
    const fs::path dest = root() / "paper.jar";
    server.file("/f", std::string(100'000, 'x'));
    // A system error raised by the progress callback stops the download like a network error.
    EXPECT_EQ(setup_error_of([&] {
                  // The callback's exception travels through the same handling as a network
                  // failure: its text, "disk: No space left on device", lands in the brackets and
                  // the partial file is removed.
                  _download(
                      url("/f"), dest, "",
                      [](auto, auto) { throw std::system_error(ENOSPC, std::generic_category(), "disk"); },
                      opener);
              }),
              "The file download stopped (disk: No space left on device). Check the internet connection and "
              "try again.");
    EXPECT_FALSE(fs::exists(root() / "paper.jar.part"));
    // Any other error passes through and leaves the partial file.
    EXPECT_THROW(_download(
                     url("/f"), dest, "", [](auto, auto) { throw std::logic_error("bug"); }, opener),
                 std::logic_error);
    EXPECT_TRUE(fs::exists(root() / "paper.jar.part"));
    // A stale partial file is overwritten, never appended to.
    write_file(root() / "paper.jar.part", std::string(3'000'000, 's'));
    server.file("/small", "0123456789");
    // The stale file is far longer than the ten new bytes. Appending would give 3,000,010 bytes
    // and overwriting without truncation 3,000,000, and either would fail the digest.
    _download(url("/small"), dest, sha256_hex("0123456789"), {}, opener, "Paper 26.2");
    EXPECT_EQ(read_file(dest), "0123456789");
}

TEST_F(DownloadTest, PaperCases) {
    // An existing jar of any content is kept and nothing is asked.
    write_file(sd / "paper.jar", "some other build");
    EXPECT_EQ(install_paper(sd, {}, {}, ep), "Paper is there.");
    EXPECT_EQ(server.count(), 0);
    fs::remove_all(sd);

    // The service's build id may be a number or a string; both must print as "build 17" without
    // quotes.
    for (const Json& id : {Json(17), Json("17")}) {
        serve_paper(id, "the jar");
        EXPECT_EQ(install_paper(sd, {}, {}, ep), "Paper 26.2 build 17 downloaded and verified.");
        EXPECT_EQ(read_file(sd / "paper.jar"), "the jar");
        // The jar has to go before the next round, or install_paper() would stop at "Paper is
        // there." and ask nothing.
        fs::remove_all(sd);
    }

    // Digest and id are in order here, so the refusal can only come from the link's scheme.
    // Nothing needs to listen on port 1, as the link is judged before it is opened.
    serve_paper(17, "the jar", "http://127.0.0.1:1/paper.jar");
    EXPECT_EQ(setup_error_of([&] { install_paper(sd, {}, {}, ep); }),
              "papermc.test sent a download link that isn't https. Refused.");
    // The link is checked before the server folder is made.
    EXPECT_FALSE(fs::exists(sd));

    const std::string cant = "Can't reach papermc.test (";
    // In turn: no JSON at all, no downloads, no default download, no checksums, and everything but
    // the id. An incomplete answer is reported like an unreachable service, and the bracketed
    // detail is left open since it depends on the parser.
    for (const std::string& answer :
         {std::string("not json"), std::string(R"({"id": 1})"), std::string(R"({"id": 1, "downloads": {}})"),
          std::string(R"({"id": 1, "downloads": {"server:default": {"url": "https://x"}}})"),
          std::string(
              R"({"downloads": {"server:default": {"url": "https://x", "checksums": {"sha256": "ab"}}}})")}) {
        server.json(paper_path(), answer);
        const std::string error = setup_error_of([&] { install_paper(sd, {}, {}, ep); });
        EXPECT_EQ(error.substr(0, cant.size()), cant) << answer;
        EXPECT_THAT(error, ::testing::EndsWith("). Check the internet connection and try again.")) << answer;
    }
    server.status(paper_path(), 503);
    EXPECT_EQ(setup_error_of([&] { install_paper(sd, {}, {}, ep); }),
              "Can't reach papermc.test (HTTP Error 503: Service Unavailable). Check the internet connection "
              "and try "
              "again.");

    // A wrong digest leaves neither the jar nor its partial file.
    serve_paper(17, "the jar");
    // The order matters: serve_paper() has put the digest of "the jar" into the answer, and only
    // the file behind the link changes now.
    server.file("/files/paper.jar", "a changed jar");
    EXPECT_EQ(setup_error_of([&] { install_paper(sd, {}, {}, ep); }),
              "The downloaded Paper 26.2 failed its SHA-256 check and was deleted. Try again.");
    EXPECT_FALSE(fs::exists(sd / "paper.jar"));
    EXPECT_FALSE(fs::exists(sd / "paper.jar.part"));
}

TEST_F(DownloadTest, JavaThereAsksNothing) {
    // A script that answers like Java 25, in the one install folder the search is given.
    testing::write_java(root() / "jvm" / "jdk25" / "bin" / "java", testing::java_answer(25));
    EXPECT_EQ(install(), "Java 25 is there.");
    EXPECT_EQ(server.count(), 0);
}

// The runtime already there is executable and runs, but prints "hello" instead of a version. It
// therefore does not count as Java 25, and the install has to go ahead and replace it.
TEST_F(DownloadTest, JavaInstallsIntoTheRuntimeFolder) {
    // A damaged runtime already there is replaced.
    write_file(RUNTIME() / "bin" / "java", "#!/bin/sh\necho hello\n");
    ::chmod((RUNTIME() / "bin" / "java").c_str(), 0755);
    const int temps = java_temp_folders();
    serve_runtime(testing::make_archive(runtime_members(), false));
    std::vector<std::int64_t> totals;
    EXPECT_EQ(install_java([&](auto, auto total) { totals.push_back(total); }, {}, ep, places),
              "Java 25 installed (in the app's folder, no admin rights needed).");
    struct stat st {};
    ASSERT_EQ(::stat((RUNTIME() / "bin" / "java").c_str(), &st), 0);
    // The executable bit has to survive unpacking, or the runtime would be complete and still not
    // start.
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    // The link is kept as a relative link and not turned into a copy, so it still resolves after
    // the runtime reaches its final folder. Reading through it gives the java.base text.
    EXPECT_EQ(fs::read_symlink(RUNTIME() / "legal" / "java.desktop" / "LICENSE"), "../java.base/LICENSE");
    EXPECT_EQ(read_file(RUNTIME() / "legal" / "java.desktop" / "LICENSE"),
              "GPLv2 with the Classpath Exception\n");
    EXPECT_FALSE(fs::exists(RUNTIME() / "NOTICE.txt"));
    EXPECT_EQ(java_temp_folders(), temps);
    ASSERT_FALSE(totals.empty());
    EXPECT_GT(totals.back(), 0);
}

TEST_F(DownloadTest, JavaQueryAndLinkFailures) {
    const std::string cant = "Can't reach adoptium.test (";
    for (const std::string& answer :
         {std::string("[]"), std::string("{}"), std::string("[{\"binary\": {}}]")}) {
        server.json(assets_path(), answer);
        EXPECT_THAT(setup_error_of([&] { install(); }), ::testing::StartsWith(cant)) << answer;
    }
    // A refused connection must read the same as an unusable answer. The address is put back
    // afterwards because the last case needs its query answered.
    ep.vendor_api = "https://127.0.0.1:1";  // nothing listens there
    EXPECT_THAT(setup_error_of([&] { install(); }), ::testing::StartsWith(cant));
    ep.vendor_api = server.base_url();

    // Another host (this server under another name).
    const std::string port = server.base_url().substr(server.base_url().rfind(':'));
    // localhost leads to this very server, so a request would get through. The refusal comes from
    // comparing the host with vendor_code_host, not from a failed connection.
    for (const std::string& link : {"https://localhost" + port + "/gh/adoptium/jre.tar.gz"}) {
        server.json(assets_path(),
                    Json::array({{{"binary", {{"package", {{"link", link}, {"checksum", "ab"}}}}}}}).dump());
        EXPECT_EQ(setup_error_of([&] { install(); }),
                  "adoptium.test sent an unexpected download link. Refused.");
    }
    // Three unusable answers and one refused link make four queries. The attempt on port 1 never
    // arrived here, and following the refused link would have made five.
    EXPECT_EQ(server.count(), 4);  // the queries alone
    EXPECT_FALSE(fs::exists(RUNTIME()));
}

TEST_F(DownloadTest, JavaThatDoesNotStart) {
    // The archive is sound and its digest matches, but the java inside answers as 17, so the
    // search after unpacking finds no Java 25.
    serve_runtime(testing::make_archive(runtime_members(JAVA17), false));
    EXPECT_EQ(setup_error_of([&] { install(); }), "Java 25 was unpacked but does not start. Try again.");
    EXPECT_TRUE(fs::exists(RUNTIME() / "bin" / "java"));

    // An installed Java 25 that appears while the download runs is what the second search finds.
    fs::remove_all(RUNTIME());
    // The first half has already searched, and a remembered result would hide the Java that is
    // about to appear.
    java_finder::clear_cache_for_tests();
    const std::string bytes = testing::make_archive(runtime_members(JAVA17), false);
    serve_runtime(bytes);
    // The progress callback serves as a hook into the middle of the download. The exists() check
    // makes it write the script once, however often progress is reported.
    const auto appear = [&](auto, auto) {
        if (!fs::exists(root() / "jvm" / "jdk25"))
            testing::write_java(root() / "jvm" / "jdk25" / "bin" / "java", testing::java_answer(25));
    };
    // The unpacked runtime is still a 17. Success depends on whether the second search finds a
    // Java 25 anywhere, not on the unpacked one being it.
    EXPECT_EQ(install_java(appear, {}, ep, places),
              "Java 25 installed (in the app's folder, no admin rights needed).");
}

TEST_F(DownloadTest, FailedJavaDownloadsLeaveTheRuntimeAlone) {
    // This text marks the old runtime: reading it back unchanged after each failure proves that
    // nothing was moved into its place.
    write_file(RUNTIME() / "bin" / "java", "#!/bin/sh\necho hello\n");
    const int temps = java_temp_folders();
    struct Case {
        std::string name;
        std::vector<Member> members;
        std::string error;
    };
    // Both names look harmless at the start. "jdk/../../evil" goes down one level and up two,
    // ending beside the unpacking folder, and the symbolic link points to an absolute path outside
    // it.
    const std::vector<Case> cases = {
        {"dotdot",
         {{"jdk/", Member::Dir}, {"jdk/../../evil", Member::File, "x"}},
         "Unexpected file in the Java download: jdk/../../evil. Refused."},
        {"link out",
         {{"jdk/", Member::Dir}, {"jdk/lib/", Member::Dir}, {"jdk/lib/x", Member::Symlink, "/etc/passwd"}},
         "Unexpected file in the Java download: jdk/lib/x. Refused."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The digest is computed over this very archive, so it passes that check and the refusal
        // comes from looking at the members.
        serve_runtime(testing::make_archive(c.members, false));
        EXPECT_EQ(setup_error_of([&] { install(); }), c.error);
        EXPECT_EQ(read_file(RUNTIME() / "bin" / "java"), "#!/bin/sh\necho hello\n");
        EXPECT_FALSE(fs::exists(root() / "evil"));
        EXPECT_EQ(java_temp_folders(), temps);
    }
    // A damaged archive (its digest matches) ends with the underlying error.
    serve_runtime("this is no archive");
    // Not a setup error with words for the user: this exception type reaches the caller as it is.
    EXPECT_THROW(install(), server_setup::detail::ArchiveDamaged);
    // A stopped download.
    Reply dropped{200, "", testing::make_archive(runtime_members(), false)};
    dropped.drop_after = 10;
    // Only the file's reply changes. The answer to the query still carries the digest of the
    // earlier bytes, which is never compared because the download breaks off after ten.
    server.set(jre_link().substr(server.base_url().size()), dropped);
    EXPECT_THAT(setup_error_of([&] { install(); }), ::testing::StartsWith("The Java 25 download stopped ("));
    EXPECT_EQ(read_file(RUNTIME() / "bin" / "java"), "#!/bin/sh\necho hello\n");
    EXPECT_EQ(java_temp_folders(), temps);
}

// Every download and copy into a server folder, killed while it writes (the file size limit ends the
// process mid-write, as a kill would): the next start's settle removes the part it left, and nothing
// else of the folder moves.
TEST_F(DownloadTest, AKilledDownloadIntoAServerFolderLeavesNothingAfterTheNextStart) {
    // Three times the child's file size limit, so each of the four writes is sure to be cut off
    // partway.
    const std::string jar(300'000, 'j');
    serve_paper(17, jar);
    server.json("/v3/projects/paper/versions/1.21.11/builds/latest",
                Json({{"id", 123},
                      {"channel", "STABLE"},
                      {"downloads",
                       {{"server:default",
                         {{"name", "paper.jar"}, {"url", url("/files/paper.jar")}, {"checksums", {{"sha256", sha256_hex(jar)}}}}}}}})
                    .dump());
    write_file(PLUGIN(), jar);
    write_file(root() / "a_plugin" / "Velmora.jar", jar);
    struct Site {
        std::string what;
        std::function<void()> run;
        std::string part;  // what the kill leaves, in the server folder
    };
    // Two downloads and two local copies. Each lambda runs in a forked child, and its part is the
    // name expected afterwards, relative to the server folder.
    const std::vector<Site> sites{
        {"the Parkour server's Paper", [&] { install_paper(sd, {}, opener, ep); }, "paper.jar.part"},
        {"the Survival server's Paper", [&] { server_setup::download_paper(sd, {}, opener, ep); }, "paper.*.part"},
        {"the Parkour plugin", [&] { install_plugin(sd); }, "plugins/VelmoraParkour.jar.part"},
        {"the Survival server's plugin", [&] { server_setup::install_plugin(sd, root() / "a_plugin" / "Velmora.jar"); },
         "plugins/Velmora.jar.part"},
    };
    // Looks in the server folder and in plugins, without going deeper. The error_code form turns a
    // plugins folder that does not exist into an empty listing instead of an exception.
    const auto parts = [&] {
        std::vector<std::string> found;
        for (const fs::path& in : {sd, sd / "plugins"}) {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(in, ec))
                if (e.path().extension() == ".part") found.push_back(e.path().lexically_relative(sd).string());
        }
        return found;
    };
    for (const Site& site : sites) {
        SCOPED_TRACE(site.what);
        fs::remove_all(sd);
        write_file(sd / "server.properties", "level-name=world\n");
        write_file(sd / "world" / "level.dat", "the world");
        // Taken before the fork, with the settings and the world in place, so the comparison at
        // the end covers files the cleanup must not touch.
        const auto before = testing::files_under(sd, testing::TreeEntries::all);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A write beyond 100,000 bytes raises SIGXFSZ, whose default action ends the process
            // on the spot: no destructor or catch block gets a chance to remove the part.
            const struct rlimit limit{100'000, 100'000};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // The child leaves through _exit whatever happens, so it never returns into the test
            // runner or runs the parent's cleanup. Both exit codes fail the signal check below, as
            // they mean that the limit did not strike.
            try {
                site.run();
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
        const auto left = parts();
        ASSERT_EQ(left.size(), 1u);
        // "paper.*.part" is a placeholder for a name with eight random hex digits; the other sites
        // use a fixed part name.
        EXPECT_THAT(left[0], ::testing::MatchesRegex(site.part == "paper.*.part" ? "paper\\.[0-9a-f]{8}\\.part" : site.part));
        world::settle_world_change(sd);  // the next start
        EXPECT_EQ(parts(), std::vector<std::string>{});
        auto after = testing::files_under(sd, testing::TreeEntries::all);
        // Installing a plugin creates the plugins folder, and the cleanup leaves it. Only the
        // folder's own entry is dropped, so a file still inside it would show up as a difference.
        std::erase_if(after, [](const auto& e) { return e.first == "plugins"; });
        EXPECT_EQ(after, before);
    }
}

}  // namespace
}  // namespace ostrel::parkour
