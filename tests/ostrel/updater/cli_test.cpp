// The "update" command line in process against a local release service and package host.

#include "ostrel/updater/cli.hpp"

#include <gmock/gmock.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "install_fixture.hpp"
#include "net_fixture.hpp"
#include "ostrel/platform/instance_lock.hpp"
#include "ostrel/updater/result.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

// Runs the command line inside the test process, with the service, work folder, program root and
// restart program all pointed at the test's own server and folders. A test first sets what the
// server answers, then calls run and compares the whole printed text and the exit code. The
// server's request counts and the lock counter then show how far the command went before it
// stopped.
class UpdateCli : public UpdaterNetTest {
protected:
    struct Outcome {
        int code = -1;
        std::string out;
    };

    // The context keeps a pointer to the stream and its lock keeps the fixture, so both must
    // outlive the cli call that uses it.
    updater::CliContext context(std::ostringstream& out) {
        updater::CliContext c;
        c.service = service();
        c.out = &out;
        c.work_dir = work();
        c.root = dir.path() / "root";
        c.restart = dir.path() / "restart.sh";
        c.version = "1.3.15";
        // Stands in for the single-instance lock: it grants the request and counts it, so a test
        // can tell whether the command got as far as asking.
        c.lock = [this] {
            ++locks;
            return true;
        };
        return c;
    }
    // The code is stored first because the stream holds the full answer only once cli has
    // returned.
    Outcome run(const std::vector<std::string>& argv) {
        std::ostringstream out;
        const int code = updater::cli(argv, context(out));
        return {code, out.str()};
    }
    // The service offers `payload` (signed), its package at /pkg.
    void offer(const Json& p) {
        // The key signs the payload alone. The download address stands beside the manifest and is
        // not part of what is signed.
        Json a = Json::object();
        a["manifest"] = key.manifest(p);
        a["download_url"] = server.base_url() + "/pkg";
        server.json("/releases/latest.json", dump_line(a));
    }
    // Builds the exact bytes of a refusal, including blanks and line end. The message goes through
    // dump_line so that its quoting and escapes are those of JSON.
    static std::string failed(const std::string& message) {
        return "{\"ok\": false, \"message\": " + dump_line(Json(message)) + "}\n";
    }

    int locks = 0;
};

TEST_F(UpdateCli, CheckAnswersOnOneLine) {
    const std::string pkg = package_bytes(5000);
    // The package itself is not served in this test. Its size and digest merely give the manifest
    // believable values.
    const Json good = payload("1.3.16", 5000, sha256_hex(pkg));
    // Each variant copies the good payload and changes one field. The loop signs it after the
    // change, so the signature holds and the refusal must come from the field.
    Json patch = good;
    patch["kind"] = "patch";
    Json float_size = good;
    // A whole number written as a JSON float: the type is refused, not the amount.
    float_size["size"] = 100.0;
    Json upper = good;
    // Three characters replace three, so the digest keeps its length and its upper-case letters
    // are what is wrong with it.
    upper["sha256"] = "ABC" + good["sha256"].get<std::string>().substr(3);
    Json hidden = good;
    hidden["file"] = ".x";
    // Three rows share this answer: "check", no argument, and "chekc" followed by "install". A
    // mistyped command therefore falls back to the harmless check, even with "install" behind it.
    const std::string found =
        "{\"ok\": true, \"update\": \"1.3.16\", \"notes\": \"Faster gift queue.\", \"size\": 5000}\n";
    const struct {
        const char* what;
        std::optional<Json> offered;  // none: 204
        bool tamper = false;
        std::vector<std::string> argv;
        std::string out;
        int code;
    } rows[] = {
        {"no release",
         std::nullopt,
         false,
         {"check"},
         "{\"ok\": true, \"update\": null, \"version\": \"1.3.15\"}\n",
         0},
        {"no release, install",
         std::nullopt,
         false,
         {"install"},
         "{\"ok\": true, \"update\": null, \"version\": \"1.3.15\"}\n",
         0},
        {"check", good, false, {"check"}, found, 0},
        {"no word", good, false, {}, found, 0},
        {"a misspelt word", good, false, {"chekc", "install"}, found, 0},
        {"tampered", good, true, {"check"}, failed("The update's signature is not valid. Refused."), 2},
        {"kind patch", patch, false, {"check"}, failed("This is not a release manifest. Refused."), 2},
        {"size 100.0",
         float_size,
         false,
         {"check"},
         failed("The update's manifest is incomplete (size). Refused."),
         2},
        {"upper-case digest",
         upper,
         false,
         {"check"},
         failed("The update's manifest has invalid values. Refused."),
         2},
        {"file .x",
         hidden,
         false,
         {"check"},
         failed("The update's manifest has invalid values. Refused."),
         2},
        {"not newer",
         payload("1.3.15", 5000, sha256_hex(pkg)),
         false,
         {"install"},
         failed("Version 1.3.15 is not newer than 1.3.15."),
         2},
    };
    // The rows share one server and one fixture, so the counts after the loop cover them all.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (!row.offered) {
            HttpsServer::Reply none;
            none.status = 204;
            server.set("/releases/latest.json", none);
        } else {
            // Built here and not with offer, because the tampered row has to change the payload
            // between signing and sending.
            Json a = Json::object();
            a["manifest"] = key.manifest(*row.offered);
            // The signature was made over the earlier notes, so it no longer fits the payload.
            if (row.tamper) a["manifest"]["payload"]["notes"] = "changed";
            a["download_url"] = server.base_url() + "/pkg";
            server.json("/releases/latest.json", dump_line(a));
        }
        const Outcome got = run(row.argv);
        EXPECT_EQ(got.out, row.out);
        EXPECT_EQ(got.code, row.code);
    }
    EXPECT_EQ(locks, 0);  // never for a check, nor for an install without a release
    // This covers the "not newer" install too: it is refused on the version, before the lock is
    // asked for or the package fetched.
    EXPECT_EQ(server.count("/pkg"), 0);
}

TEST_F(UpdateCli, InstallRefusals) {
    const std::string pkg = package_bytes(5000);
    // The offer stays the same for all rows and just the reply at /pkg changes, so each refusal is
    // down to what the package host sends.
    offer(payload("1.3.16", 5000, sha256_hex(pkg)));
    const fs::path folder = work() / "1.3.16";
    // The first body has 4,999 + 1 = 5,000 bytes, the signed size, so the digest has to catch it.
    // The second has 5,001 and is refused for its size.
    const struct {
        const char* what;
        HttpsServer::Reply reply;
        std::string out;
    } rows[] = {
        {"a wrong digest",
         {200, "", package_bytes(4999) + "x"},
         failed(
             "The downloaded file does not match the signed release (damaged or tampered). It was deleted; "
             "nothing was installed.")},
        {"one byte over",
         {200, "", pkg + "x"},
         failed("The download is bigger than the signed release says. Refused.")},
        {"a 404", {404, "", R"({"message": "gone"})"}, failed("Download refused (HTTP 404). gone")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        server.set("/pkg", row.reply);
        const Outcome got = run({"install"});
        EXPECT_EQ(got.out, row.out);
        EXPECT_EQ(got.code, 2);
        EXPECT_FALSE(fs::exists(folder / "Velmora Setup 1.3.16.exe"));
        EXPECT_FALSE(fs::exists(folder / "Velmora Setup 1.3.16.exe.part"));
        // The script is what install writes, so its absence shows that a refused download never
        // got that far.
        EXPECT_FALSE(fs::exists(work() / "run_update.sh"));
    }
}

// A window of this installation holds its lock (in a process of its own).
TEST_F(UpdateCli, InstallWhileAWindowIsOpenAnswers3WithoutDownloading) {
    const std::string pkg = package_bytes(5000);
    offer(payload("1.3.16", 5000, sha256_hex(pkg)));
    server.file("/pkg", pkg);
    // The child locks the config.json of the same root that context() hands to the command, so the
    // two compete for one lock.
    const fs::path root = dir.path() / "root";
    fs::create_directories(root);
    // Both holders meet in the test's own runtime folder, not the user's.
    fs::create_directories(dir.path() / "runtime");
    // Set before the fork, so that the child inherits the same runtime folder.
    testing::ScopedEnv runtime("XDG_RUNTIME_DIR", (dir.path() / "runtime").string());
    // The child reports over this pipe once it has tried the lock. Without that wait the command
    // could run first and find the lock free.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t window = ::fork();
    ASSERT_GE(window, 0);
    if (window == 0) {
        // The child then pauses and so keeps the lock until it is killed. Leaving earlier would
        // release it.
        const bool got = platform::acquire_single_instance(root / "config.json");
        (void)!::write(ready[1], got ? "1" : "0", 1);
        ::pause();
        ::_exit(0);
    }
    char got = 0;
    ASSERT_EQ(::read(ready[0], &got, 1), 1);
    // A "0" would mean that the child holds no lock, and the rest of the test would prove nothing.
    ASSERT_EQ(got, '1');
    std::ostringstream out;
    updater::CliContext c = context(out);
    c.lock = {};  // the program's own lock
    const int code = updater::cli({"install"}, c);
    ::kill(window, SIGKILL);
    ::waitpid(window, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(out.str(), failed("Close Velmora first (never during a LIVE)."));
    EXPECT_EQ(code, 3);
    // One request for the release and none for the package place the lock between the two: it is
    // asked for after a newer release is found and before the download starts.
    EXPECT_EQ(server.count("/releases/latest.json"), 1);
    EXPECT_EQ(server.count("/pkg"), 0);
}

// The whole road: the command in a process of its own, which ends right after its answer; the
// update script then installs the package and writes its result.
TEST_F(UpdateCli, AGoodInstallHandsOverToTheScript) {
    const fs::path root = dir.path() / "root";
    const fs::path marker_file = dir.path() / "installed.txt";
    // The package is a shell script whose one effect is the marker file, and its exit code 0 tells
    // the update script that the installation succeeded.
    const std::string pkg =
        "#!/bin/sh\nprintf installed > " + updater::shell_quote(marker_file.string()) + "\nexit 0\n";
    offer(payload("1.3.16", static_cast<std::int64_t>(pkg.size()), sha256_hex(pkg)));
    server.file("/pkg", pkg);
    fs::create_directories(root);
    // The package leaves this file alone, so its text must be the same after the update.
    write_file(root / "program.txt", "1.3.15");
    // The context's restart program, not this test program, is what the script starts again.
    const fs::path restarted_file = dir.path() / "restarted.txt";
    write_file(dir.path() / "restart.sh",
               "#!/bin/sh\nprintf restarted > " + updater::shell_quote(restarted_file.string()) + "\n");
    fs::permissions(dir.path() / "restart.sh", fs::perms::owner_all);

    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    // The command needs a process that really ends, because the script goes on only after the
    // program has closed.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::ostringstream out;
        const int code = updater::cli({"install"}, context(out));
        // Code and text travel as one string, so a single comparison covers both.
        const std::string text = std::to_string(code) + " " + out.str();
        (void)!::write(pipe_fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string answer;
    char buf[256];
    // read returns 0 once no write end is open any more, which is why the parent closes its own
    // copy before this loop.
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;)
        answer.append(buf, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(answer, "0 {\"ok\": true, \"installing\": \"1.3.16\"}\n");

    // One deadline serves both waits below. When it passes, the loops end and the expectations
    // fail instead of the test hanging.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(work() / "result.json") && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto result = updater::take_result(work());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ((*result)["message"], "Updated.");
    EXPECT_EQ(read_file(marker_file), "installed");
    EXPECT_EQ(read_file(root / "program.txt"), "1.3.15");
    // The restart runs detached after the result is written.
    while (!fs::exists(restarted_file) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(fs::exists(restarted_file));
    // Collects children that have already ended. WNOHANG keeps a child that still runs from
    // blocking the test.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

}  // namespace
}  // namespace ostrel::testing
