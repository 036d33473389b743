// The plugin and its loader in a test-made game folder: status, switch, save backup, install,
// the loader download from a local HTTPS server, the silent update and the removal.

#include "ostrel/playrooms/mod.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "https_server.hpp"
#include "log_lines.hpp"
#include "ostrel/platform/process.hpp"
#include "ostrel/util/paths.hpp"
#include "special_files.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;
using namespace ostrel::playrooms;

// One archive member for zip_of. The defaults let a plain file be written as {"winhttp.dll", "w"}.
// The data is written only for AE_IFREG, so a folder or link that carries some would lose it
// without a word.
struct Member {
    std::string name;
    std::string data{};
    int type = AE_IFREG;
    std::string link{};  // for AE_IFLNK
};

// The write callback of libarchive: `out` is the string whose address zip_of handed to
// archive_write_open. Returning n says that the whole block was taken; a smaller count would mean
// a partial write and a negative one an error.
la_ssize_t append_out(archive*, void* out, const void* buf, size_t n) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(buf), n);
    return static_cast<la_ssize_t>(n);
}

// Builds the ZIP in memory, with the members in the order given and their names as they stand.
// Names such as "../evil.txt" therefore reach the archive unchanged, which the refusal tests need.
std::string zip_of(const std::vector<Member>& members) {
    std::string out;
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open(a, &out, nullptr, append_out, nullptr);
    for (const auto& m : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.c_str());
        archive_entry_set_filetype(e, static_cast<unsigned>(m.type));
        archive_entry_set_perm(e, m.type == AE_IFDIR ? 0755 : 0644);
        if (m.type == AE_IFLNK) archive_entry_set_symlink(e, m.link.c_str());
        // The size belongs to the header, so it is set before archive_write_header. Folders and
        // links carry no data and get 0.
        archive_entry_set_size(e, m.type == AE_IFREG ? static_cast<la_int64_t>(m.data.size()) : 0);
        archive_write_header(a, e);
        if (m.type == AE_IFREG) archive_write_data(a, m.data.data(), m.data.size());
        archive_entry_free(e);
    }
    // Closing writes the rest of the archive, with the ZIP's central directory, through
    // append_out. `out` is a complete archive only after this, and must still exist while it runs.
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

// The hex digest in the form LoaderSource::sha256 takes, so that a test can serve any bytes and
// state the digest that fits them.
std::string sha_of(const std::string& bytes) {
    server_setup::Sha256 s;
    s.update(bytes.data(), bytes.size());
    return s.hex();
}

// Everything lies below the test's own root: the game folder, the backups, the profile with the
// saves and the app's copy of the plugin. The game folder is not made here; a test makes it itself
// or through its first write_file.
class ModTest : public RootTest {
protected:
    void SetUp() override {
        RootTest::SetUp();
        // This is the app's own copy, so in these tests "plugin v2" means current, and "plugin v1"
        // or "plugin v3" in the game folder means a plugin that differs from it.
        write_file(root() / "games/playrooms_mod/VelmoraPlayrooms.dll", "plugin v2");
    }
    fs::path game() const { return root() / "Playrooms"; }
    fs::path backups() const { return root() / "backups"; }
    fs::path saves() const { return root() / "profile" / fs::path(std::string(SAVE_SUBDIR)); }
    fs::path installed() const { return game() / "BepInEx/plugins/VelmoraPlayrooms/VelmoraPlayrooms.dll"; }
    fs::path cfg() const { return game() / "BepInEx/config/com.velmora.playrooms.cfg"; }
    // Both files are needed before the status counts the loader as present; the Status test has a
    // row with winhttp.dll alone that gives false.
    void loader() {
        write_file(game() / "winhttp.dll", "w");
        write_file(game() / "BepInEx/core/BepInEx.Unity.IL2CPP.dll", "b");
    }
    // Turns a thrown exception into its text. "" stands for no exception, so the caller can
    // compare success and failure in the same way.
    std::string error_of(const std::function<void()>& fn) {
        try {
            fn();
            return "";
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    // Points USERPROFILE at a folder outside the test's root, so a real profile on the machine is
    // not read. The install tests rely on this for their "No saves to back up yet".
    ScopedEnv profile{"USERPROFILE", (fs::temp_directory_path() / "unset").string()};
    // Lays a second value over the one from `profile`. profile_ is declared after profile and so
    // is destroyed first: the two overrides end in the reverse order of their start.
    void use_profile() { profile_.emplace("USERPROFILE", (root() / "profile").string()); }
    std::optional<ScopedEnv> profile_;
};

TEST_F(ModTest, Status) {
    use_profile();
    const Json none = mod_status(std::nullopt);
    // Comparing the dumped text pins the order of the keys as well as their values. Without a game
    // folder the switch still reads as enabled, since nothing says otherwise.
    EXPECT_EQ(none.dump(), R"({"game_dir":"","loader":false,"loader_version":"","plugin":false,)"
                           R"("plugin_current":false,"other_plugins":[],"enabled":true})");
    // Each row builds one folder and checks one key of its status; the loop adds the checks that
    // hold for all rows.
    struct Row {
        const char* what;
        std::function<void()> make;
        const char* key;
        Json expected;
    };
    const std::vector<Row> rows = {
        {"both loader files", [&] { loader(); }, "loader", true},
        {"one loader file", [&] { write_file(game() / "winhttp.dll", "w"); }, "loader", false},
        {"version on the first line",
         [&] {
             // The name stands twice in this line. The first is followed by "]", the second by the
             // version, so the answer has to be "6.0.0-be.788", without the " - Playrooms" after
             // it.
             write_file(game() / "BepInEx/LogOutput.log",
                        "[Message:   BepInEx] BepInEx 6.0.0-be.788 - Playrooms\n");
         },
         "loader_version", "6.0.0-be.788"},
        {"version only on the second line",
         [&] { write_file(game() / "BepInEx/LogOutput.log", "starting\nBepInEx 6.0.0\n"); }, "loader_version",
         ""},
        {"a plugin one byte off", [&] { write_file(installed(), "plugin v3"); }, "plugin_current", false},
        {"the same plugin", [&] { write_file(installed(), "plugin v2"); }, "plugin_current", true},
        {"other plugins",
         [&] {
             // The mod's own plugin is put beside the foreign one to show that the list leaves it
             // out: only "Extra.dll" is expected.
             write_file(installed(), "plugin v2");
             write_file(game() / "BepInEx/plugins/Extra.dll", "x");
         },
         "other_plugins", Json::array({"Extra.dll"})},
        {"Enabled = false", [&] { write_file(cfg(), "[General]\nEnabled = false\n"); }, "enabled", false},
        {"ENABLED = FALSE", [&] { write_file(cfg(), "[General]\nENABLED = FALSE\n"); }, "enabled", false},
        {"Enabled=false", [&] { write_file(cfg(), "[General]\r\nEnabled=false\r\n"); }, "enabled", false},
        {"another key ending in enabled",
         [&] { write_file(cfg(), "[General]\nEnabled = true\nCounterEnabled = false\n"); }, "enabled", true},
        {"after [dev]", [&] { write_file(cfg(), "[General]\nEnabled = true\n[Dev]\nEnabled = false\n"); },
         "enabled", true},
        {"no file", [] {}, "enabled", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts from an empty folder; otherwise the loader, log or settings of an
        // earlier row would decide a later one.
        fs::remove_all(game());
        fs::create_directories(game());
        row.make();
        const Json s = mod_status(game());
        EXPECT_EQ(s[row.key], row.expected);
        EXPECT_EQ(s["game_dir"], game().string());
        // The same seven keys as without a folder: the status keeps its shape whatever is found,
        // so a reader need not test for missing keys.
        EXPECT_EQ(s.size(), 7u);
    }
}

// The mod's settings file and the loader's log are read only as regular files, the settings file
// up to 1 MB and the log's first line from its head: a FIFO or an oversize file never holds the
// status up (read on the window's thread) and counts as unreadable.
TEST_F(ModTest, StatusTakesOnlyRegularFilesOfTheirSize) {
    const fs::path log = game() / "BepInEx/LogOutput.log";
    // The expected values tell read from unread. 1048577 is 1024 * 1024 + 1, one byte over the
    // limit, and the file says Enabled = false, so "enabled" being true shows that its text was
    // not used. The 200 MB log still gives its version, because only its head is needed.
    const struct {
        const char* what;
        std::function<void()> make;
        fs::path fifo;
        const char* key;
        Json expected;
    } rows[] = {
        {"a FIFO as the settings file", [&] { make_fifo(cfg()); }, cfg(), "enabled", true},
        {"a settings file over 1 MB", [&] { make_sparse(cfg(), 1048577, "[General]\nEnabled = false\n"); },
         cfg(), "enabled", true},
        {"a FIFO as the loader's log", [&] { make_fifo(log); }, log, "loader_version", ""},
        {"a log of 200 MB: its first line",
         [&] { make_sparse(log, 200 * 1048576, "[Message:   BepInEx] BepInEx 6.0.0-be.788 - Playrooms\n"); },
         log, "loader_version", "6.0.0-be.788"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(game());
        fs::create_directories(game());
        row.make();
        // Opening a FIFO for reading blocks until a writer comes, so a plain call could hang the
        // whole test run. The outer check is that the status returns, the inner one that its value
        // is right.
        EXPECT_TRUE(returns_in_time([&] { EXPECT_EQ(mod_status(game())[row.key], row.expected); }, row.fifo));
    }
}

// `after` is the whole file, so each row also shows what is left alone. Only the value word is
// replaced: "  ENABLED = False" keeps its indent and capitals. A value that is neither true nor
// false stays. A missing switch is put at the top under its own [General], as a line added at the
// end would fall into [Other].
TEST_F(ModTest, Switch) {
    const struct {
        const char* what;
        std::optional<std::string> before;
        bool on;
        std::string after;
    } rows[] = {
        {"off without a file", std::nullopt, false, "[General]\nEnabled = false\n"},
        {"a file without an Enabled line", "[Other]\nx = 1\n", true,
         "[General]\nEnabled = true\n[Other]\nx = 1\n"},
        {"indented, capitals", "[General]\n  ENABLED = False\n", true, "[General]\n  ENABLED = true\n"},
        {"a value that is neither", "[General]\nEnabled = maybe\n", false, "[General]\nEnabled = maybe\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(game());
        fs::create_directories(game());
        if (row.before) write_file(cfg(), *row.before);
        // In the first row not even BepInEx/config exists, so the call has to make the folders as
        // well as the file.
        set_mod_enabled(game(), row.on);
        EXPECT_EQ(read_file(cfg()), row.after);
    }
}

TEST_F(ModTest, SaveBackup) {
    use_profile();
    // No saves folder yet: the answer is none, not an error, and install_mod can go on without a
    // backup.
    EXPECT_EQ(backup_saves(backups()), std::nullopt);
    // Two saves that must be copied and four entries that must not, the latter both at the top and
    // one folder down, so a filter that looks only at the top level would fail.
    write_file(saves() / "slot1.sav", "one");
    write_file(saves() / "Unity/cache", "u");
    write_file(saves() / "slots/Unity/deep", "u");
    write_file(saves() / "slots/slot3.sav", "three");
    write_file(saves() / "Player.log", "log");
    write_file(saves() / "slots/old.log", "log");
    // Thirty hours back is a time no fresh copy could have by chance, so the equality further down
    // proves that the file times are carried over.
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(30);
    fs::last_write_time(saves() / "slot1.sav", when);
    // A fixed clock on a whole second. t and t + 0.4 give the same stamp down to the second, so
    // the second backup must take the suffix "_2" and not write into the first.
    const double t = 1'766'000'000.0;
    const auto first = backup_saves(backups(), [&] { return t; });
    const auto second = backup_saves(backups(), [&] { return t + 0.4; });
    ASSERT_TRUE(first && second);
    // Only the shape is checked, eight digits and six, so the test does not depend on the time
    // zone of the machine.
    EXPECT_THAT(first->filename().string(), ::testing::MatchesRegex("playrooms_saves_[0-9]{8}_[0-9]{6}"));
    EXPECT_EQ(second->filename().string(), first->filename().string() + "_2");
    EXPECT_EQ(read_file(*first / "slot1.sav"), "one");
    EXPECT_EQ(read_file(*first / "slots/slot3.sav"), "three");
    for (const char* gone : {"Unity", "slots/Unity", "Player.log", "slots/old.log"})
        EXPECT_FALSE(fs::exists(*first / gone)) << gone;
    EXPECT_EQ(fs::last_write_time(*first / "slot1.sav"), when);

    // No USERPROFILE: the saves in the game's compatibility prefix under a Steam library.
    profile_.reset();
    // nullopt takes the variable away altogether, unlike the fixture's path to a folder elsewhere.
    // This is the case in which the Steam places handed to backup_saves are searched.
    ScopedEnv none("USERPROFILE", std::nullopt);
    const fs::path prefix = root() / "Steam/steamapps/compatdata/5037510/pfx/drive_c/users/steamuser";
    write_file(prefix / fs::path(std::string(SAVE_SUBDIR)) / "slot2.sav", "two");
    const auto prefixed = backup_saves(
        backups(), [&] { return t + 100; }, SteamPlaces{{root() / "Steam"}});
    ASSERT_TRUE(prefixed);
    EXPECT_EQ(read_file(*prefixed / "slot2.sav"), "two");
}

TEST_F(ModTest, InstallWithoutADownload) {
    const fs::path dll = installed();
    // Every row gets an empty LoaderSource, so even with `download` true nothing can be fetched: a
    // missing loader then ends in the same words as with `download` false.
    const struct {
        const char* what;
        std::function<void()> make;
        bool download;
        std::string report;  // "!" + error
    } rows[] = {
        {"loader present, no plugin", [&] { loader(); }, true,
         "No saves to back up yet\nVelmora mod installed: " + dll.string()},
        {"a switched-off plugin",
         [&] {
             loader();
             // The check after the install expects "enabled" to be true, so installing also
             // switches a switched-off mod on again.
             write_file(cfg(), "[General]\nEnabled = false\n");
         },
         true, "No saves to back up yet\nVelmora mod installed: " + dll.string()},
        {"only BepInEx 5", [&] { write_file(game() / "BepInEx/core/BepInEx.dll", "5"); }, true,
         "!An older BepInEx (version 5 / Mono) is installed in the Playrooms folder. Playrooms needs BepInEx "
         "6 for "
         "IL2CPP games; remove the old one first (see the uninstall notes)."},
        {"no loader, no download", [] {}, false,
         "!BepInEx 6 (IL2CPP) is not installed in the Playrooms folder."},
        {"no loader, no source", [] {}, true,
         "!BepInEx 6 (IL2CPP) is not installed in the Playrooms folder."},
        {"no source copy",
         [&] {
             loader();
             fs::remove(root() / "games/playrooms_mod/VelmoraPlayrooms.dll");
         },
         true,
         "!The Playrooms mod file is missing from this Velmora copy (" +
             (root() / "games/playrooms_mod/VelmoraPlayrooms.dll").string() + ")."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(game());
        fs::create_directories(game());
        // Put back before row.make(), because a row may delete it; in the other order the "no
        // source copy" row would find the file again.
        write_file(root() / "games/playrooms_mod/VelmoraPlayrooms.dll", "plugin v2");
        row.make();
        std::string got;
        const std::string error =
            error_of([&] { got = install_mod(game(), backups(), row.download, LoaderSource{}); });
        if (row.report[0] == '!') {
            EXPECT_EQ(error, row.report.substr(1));
            EXPECT_FALSE(fs::exists(dll));
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(got, row.report);
            EXPECT_EQ(read_file(dll), "plugin v2");
            EXPECT_EQ(mod_status(game())["enabled"], true);
        }
    }
    // The missing source copy is found after the plugin folder was made: it stays, empty.
    EXPECT_TRUE(fs::is_directory(dll.parent_path()));
}

class LoaderDownload : public ModTest {
protected:
    // Serves the body and returns a source that fits it: the address, the matching digest and an
    // opener that is given the test server's CA file. A refusal test starts from this and spoils
    // one thing.
    LoaderSource source(const std::string& body) {
        server.set("/bepinex.zip", {200, "", body});
        return {server.base_url() + "/bepinex.zip", sha_of(body),
                server_setup::curl_opener(server.ca_file())};
    }
    // Folds both outcomes into one string, the report as it is or "!" and the error, as in the
    // table of InstallWithoutADownload.
    std::string install(const LoaderSource& s) {
        std::string out;
        const std::string error = error_of([&] { out = install_mod(game(), backups(), true, s); });
        return error.empty() ? out : "!" + error;
    }
    HttpsServer server;
};

TEST_F(LoaderDownload, AGoodArchiveIsUnpackedAfterItsDigestAndNames) {
    fs::create_directories(game());
    // The last name holds ".." but ends up inside the game folder, at BepInEx/core/x.dll, and is
    // unpacked. What counts is where a name leads, not whether it contains "..".
    const std::string zip = zip_of({{"winhttp.dll", "w"},
                                    {"BepInEx/", "", AE_IFDIR},
                                    {"BepInEx/core/BepInEx.Unity.IL2CPP.dll", "core"},
                                    {"BepInEx/../BepInEx/core/x.dll", "x"}});
    LogLines log("playrooms");
    const std::string report = install(source(zip));
    EXPECT_EQ(
        report,
        "No saves to back up yet\nBepInEx 6 (IL2CPP, be.788) installed; the first game start after this "
        "takes a few minutes\nVelmora mod installed: " +
            installed().string());
    EXPECT_EQ(read_file(game() / "BepInEx/core/x.dll"), "x");
    EXPECT_EQ(mod_status(game())["loader"], true);
    const std::string host = server.base_url().substr(8);
    EXPECT_TRUE(log.has("Downloading the BepInEx 6 IL2CPP loader from " + host))
        << ::testing::PrintToString(log.lines());
}

TEST_F(LoaderDownload, Refusals) {
    const std::string ok = zip_of({{"winhttp.dll", "w"}});
    HttpsServer::Reply big;
    // The body is made up while it is sent, so the test need not hold more than 256 MiB itself.
    // Its size is one byte over the limit.
    big.generator = [](std::uint64_t, char* out, std::size_t n) { std::fill(out, out + n, 'z'); };
    big.generated_size = MAX_LOADER_BYTES + 1;
    // "Playrooms2" begins with "Playrooms", so comparing the two paths as plain text would take
    // this folder for a part of the game folder.
    const fs::path sibling = root() / "Playrooms2";
    const struct {
        const char* what;
        std::function<LoaderSource()> src;
        std::string error;
    } rows[] = {
        {"a member climbing out",
         [&] {
             // The good member comes first on purpose. winhttp.dll must be missing afterwards,
             // which shows that the names are checked before anything is written to the game
             // folder.
             return source(zip_of({{"winhttp.dll", "w"}, {"../evil.txt", "e"}}));
         },
         "unsafe path in the BepInEx download"},
        {"a sibling folder with the same start",
         [&] {
             return source(zip_of({{"winhttp.dll", "w"}, {"../Playrooms2/x.dll", "e"}}));
         },
         "unsafe path in the BepInEx download"},
        {"a link member",
         [&] {
             // The name itself lies inside the game folder; the member is refused for being a
             // link, through which a later member could be written elsewhere.
             return source(zip_of({{"winhttp.dll", "w"}, {"BepInEx/l", "", AE_IFLNK, "/etc"}}));
         },
         "unsafe path in the BepInEx download"},
        {"another digest",
         [&] {
             // The archive is good and only the expected digest differs, so the refusal can come
             // from nothing else.
             LoaderSource s = source(ok);
             s.sha256 = std::string(64, '0');
             return s;
         },
         "the BepInEx download does not match its expected SHA-256; nothing was installed"},
        {"not a ZIP", [&] { return source("this is no archive"); }, "Unrecognized archive format"},
        {"a 404",
         [&] {
             LoaderSource s = source(ok);
             // Has to follow source(), which sets the good reply for the same path; the later call
             // replaces it.
             server.set("/bepinex.zip", {404, "", "missing"});
             return s;
         },
         "HTTP Error 404: Not Found"},
        {"over 256 MiB",
         [&] {
             LoaderSource s = source(ok);
             // The digest in `s` is that of the small archive and would not fit either, but the
             // error names the size: the limit is met before the digest is compared.
             server.set("/bepinex.zip", big);
             return s;
         },
         "the BepInEx download is larger than 256 MiB; nothing was installed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(game());
        fs::create_directories(game());
        // row.src() runs here and not while the table is built, because all rows share one path on
        // the server and the last reply set would otherwise serve them all.
        const std::string got = install(row.src());
        ASSERT_EQ(got.substr(0, 1), "!") << got;
        EXPECT_EQ(got.substr(1), row.error);
        EXPECT_FALSE(fs::exists(game() / "winhttp.dll"));  // nothing of the archive
        EXPECT_FALSE(fs::exists(installed()));
        EXPECT_FALSE(fs::exists(root() / "evil.txt"));
        EXPECT_FALSE(fs::exists(sibling));
    }
}

TEST_F(ModTest, SilentUpdate) {
    loader();
    write_file(installed(), "plugin v1");
    LogLines log("playrooms");
    // The game runs (a process named Playrooms.exe): nothing changes.
    SteamPlaces running;
    running.processes = [] { return std::vector<platform::ProcessEntry>{{4242, "Playrooms.exe"}}; };
    EXPECT_EQ(update_mod_if_stale(game(), running), std::nullopt);
    EXPECT_EQ(read_file(installed()), "plugin v1");
    // A copy that fails: logged, none, the plugin as it was.
    SteamPlaces closed;
    closed.processes = [] { return std::vector<platform::ProcessEntry>{}; };
    // A folder with something in it at the scratch name: it can be neither opened as a file nor
    // removed by a plain remove, so the copy fails.
    fs::create_directories(installed().string() + ".new/blocker");
    EXPECT_EQ(update_mod_if_stale(game(), closed), std::nullopt);
    EXPECT_EQ(read_file(installed()), "plugin v1");
    // Exactly one line, from the failed copy. The earlier call, turned away because the game runs,
    // therefore logged nothing.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_THAT(log.lines()[0], ::testing::StartsWith("Could not update the Velmora mod in Playrooms ("));
    EXPECT_THAT(log.lines()[0], ::testing::EndsWith("); it is tried again next time"));
    fs::remove_all(installed().string() + ".new");
    EXPECT_EQ(update_mod_if_stale(game(), closed), "Velmora mod updated");
    EXPECT_EQ(read_file(installed()), "plugin v2");
    EXPECT_TRUE(log.has("Velmora mod in Playrooms updated to this app's version"));
    EXPECT_EQ(update_mod_if_stale(game(), closed), std::nullopt);  // current now
}

// The update's copy goes through "<plugin>.new": whatever stands there is never written through or
// waited on; a folder there keeps the installed plugin, with the words in the log.
TEST_F(ModTest, TheUpdatesScratchNameIsMadeAnew) {
    loader();
    SteamPlaces closed;
    closed.processes = [] { return std::vector<platform::ProcessEntry>{}; };
    const fs::path scratch = installed().string() + ".new";
    const fs::path outside = root() / "elsewhere" / "notes.txt";
    for (const testing::ScratchRow& row : testing::scratch_rows(scratch, outside)) {
        SCOPED_TRACE(row.what);
        LogLines log("playrooms");
        // Old again for each row. A row that succeeds leaves "plugin v2", which is current, and
        // the next update would answer none without touching the scratch name.
        write_file(installed(), "plugin v1");
        row.make();
        if (row.refused) {
            EXPECT_EQ(update_mod_if_stale(game(), closed), std::nullopt);
            EXPECT_EQ(read_file(installed()), "plugin v1");
            EXPECT_EQ(testing::kind_at(scratch), "folder");
            const auto lines = log.lines();
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
                return l.find(row.error) != std::string::npos;
            }));
        } else {
            EXPECT_EQ(update_mod_if_stale(game(), closed), "Velmora mod updated");
            // Had a link at the scratch name been kept and renamed, the installed plugin would now
            // be that link. A plain file shows that a new one was made.
            EXPECT_EQ(testing::kind_at(installed()), "file");
            EXPECT_EQ(read_file(installed()), "plugin v2");
            EXPECT_EQ(testing::kind_at(scratch), "missing");
        }
        // Not every row need have made the outside file. Where it exists, its bytes must be the
        // ones it was given, so nothing was written through a link to it.
        if (fs::exists(outside)) {
            EXPECT_EQ(read_file(outside), testing::OUTSIDE_BYTES);
        }
        fs::remove_all(scratch);
    }
}

TEST_F(ModTest, Uninstall) {
    loader();
    write_file(installed(), "plugin v2");
    write_file(game() / "BepInEx/plugins/Other/o.dll", "o");
    const fs::path bridge = game() / "BepInEx/config/velmora_playrooms_bridge.json";
    write_file(bridge, "{}");
    // The mod's whole plugin folder goes, not just the DLL, and then the bridge file; the report
    // names them in that order.
    EXPECT_EQ(uninstall_mod(game()),
              "Removed: " + installed().parent_path().string() + ", " + bridge.string());
    // A second removal finds nothing and says so without an error, so it can be repeated.
    EXPECT_EQ(uninstall_mod(game()), "Removed: nothing (the mod was not installed)");
    // The loader and other plugins are not the mod's own and stay, as another mod may need them.
    EXPECT_TRUE(fs::exists(game() / "winhttp.dll"));
    EXPECT_TRUE(fs::exists(game() / "BepInEx/plugins/Other/o.dll"));
}

}  // namespace
}  // namespace ostrel::testing
