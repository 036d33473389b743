// Plugin jar versions, the outdated rule and the installation, over jars the tests make with
// libarchive's writer.

#include "plugin_jar.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "ostrel/server/server_proc.hpp"
#include "ostrel/util/json.hpp"
#include "ostrel/util/log.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;
using server_proc::Version;

// GoogleTest builds a new fixture for each test, so every test starts with its own temporary
// folder. Within one test the folder is shared, which is why the tables below give each case a
// subfolder.
class PluginJarTest : public ::testing::Test {
protected:
    // Joins the path and creates nothing; the result may serve as a folder or as a file name.
    fs::path dir(const std::string& name) const { return tmp_.path() / name; }
    TempDir tmp_;
};

TEST_F(PluginJarTest, VersionOfAJar) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> members;
        Version want;
    };
    // Every run of digits in the value becomes one number, so 1.16.0-rc2 gives 1, 16, 0, 2 and
    // -SNAPSHOT adds nothing. The key must be exactly "version" at the start of a line. plugin.yml
    // goes first wherever it stands in the archive; paper-plugin.yml is asked only when plugin.yml
    // has no version line, so "version: dev" ends the search with an empty version.
    const std::vector<Case> cases = {
        {"plain", {{"plugin.yml", "version: 1.16.0\n"}}, {1, 16, 0}},
        {"quoted", {{"plugin.yml", "name: x\nversion: '1.16.0'\n"}}, {1, 16, 0}},
        {"snapshot", {{"plugin.yml", "version: 1.16.0-SNAPSHOT\n"}}, {1, 16, 0}},
        {"rc", {{"plugin.yml", "version: 1.16.0-rc2\n"}}, {1, 16, 0, 2}},
        {"no blank", {{"plugin.yml", "version:1.2"}}, {1, 2}},
        {"crlf and separators", {{"plugin.yml", "name: x\r\nversion: 3.4\xE2\x80\xA8" "main: y"}}, {3, 4}},
        {"no digits stops", {{"plugin.yml", "version: dev\n"}, {"paper-plugin.yml", "version: 9.9\n"}}, {}},
        {"indented and api-version", {{"plugin.yml", "  version: 1.0\napi-version: 1.21\nVersion: 2\n"}}, {}},
        {"paper-plugin.yml", {{"plugin.yml", "name: x\n"}, {"paper-plugin.yml", "version: 2.1\n"}}, {2, 1}},
        {"plugin.yml wins", {{"paper-plugin.yml", "version: 2.1\n"}, {"plugin.yml", "version: 1.5\n"}}, {1, 5}},
        {"sub-folder", {{"x/plugin.yml", "version: 1.0\n"}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(server_proc::plugin_version(make_jar(dir(c.name) / "p.jar", c.members)), c.want);
    }
    // A file that is no archive and a missing file both give an empty version without throwing. A
    // jar with a damaged member is different: it throws, as a later test shows.
    write_file(dir("text.jar"), "version: 1.0\n");
    EXPECT_EQ(server_proc::plugin_version(dir("text.jar")), Version{});
    EXPECT_EQ(server_proc::plugin_version(dir("missing.jar")), Version{});
}

// What `java -jar` needs of a server jar: an archive with a manifest whose main section names the
// class it starts. Another program's archive (a plugin, a library) starts nothing.
TEST_F(PluginJarTest, AServerJarNamesItsMainClass) {
    using server_proc::JarFault;
    const std::string manifest = "META-INF/MANIFEST.MF";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> members;
        JarFault want;
    };
    // Manifest rules decide most cases: attribute names ignore case, a line that starts with a
    // blank continues the one before, and an empty line ends the main section, so a Main-Class
    // after it does not count. An archive without a manifest at its root is reported as
    // not_an_archive. For installers it is a package part named installer, in any case, that
    // counts: own.Installer passes because there the word is the class name, and ServerLauncher
    // passes in spite of its package.
    const std::vector<Case> cases = {
        {"Paper's",
         {{manifest, "Manifest-Version: 1.0\r\nMain-Class: io.papermc.paperclip.Main\r\n\r\n"}},
         JarFault::none},
        {"name in another case, no line end",
         {{manifest, "Manifest-Version: 1.0\nMAIN-CLASS:x.Main"}},
         JarFault::none},
        {"value on a continuation line",
         {{manifest, "Main-Class:\n  io.papermc.paperclip.Main\n"}},
         JarFault::none},
        {"a plugin",
         {{manifest, "Manifest-Version: 1.0\r\nCreated-By: Maven\r\n"}, {"plugin.yml", "version: 1\n"}},
         JarFault::no_launcher},
        {"empty Main-Class", {{manifest, "Manifest-Version: 1.0\nMain-Class:   \n"}}, JarFault::no_launcher},
        {"Main-Class only in an entry section",
         {{manifest, "Manifest-Version: 1.0\n\nName: x/Main.class\nMain-Class: x.Main\n"}},
         JarFault::no_launcher},
        {"a look-alike name",
         {{manifest, "Main-Classes: x.Main\nX-Main-Class: x.Main\n"}},
         JarFault::no_launcher},
        {"manifest not at the root", {{"x/" + manifest, "Main-Class: x.Main\n"}}, JarFault::not_an_archive},
        // An installer runs, prints its own lines and ends: no server.
        {"a mod loader's installer",
         {{manifest, "Main-Class: net.fabricmc.installer.Main\n"}},
         JarFault::not_a_server},
        {"an installer package in another case",
         {{manifest, "Main-Class: net.minecraftforge.Installer.SimpleInstaller\n"}},
         JarFault::not_a_server},
        {"a server launcher in an installer package",
         {{manifest, "Main-Class: net.fabricmc.installer.ServerLauncher\n"}},
         JarFault::none},
        {"a class named Installer", {{manifest, "Main-Class: own.Installer\n"}}, JarFault::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path jar = make_jar(dir(c.name) / "paper.jar", c.members);
        EXPECT_EQ(server_proc::jar_fault(jar), c.want);
        // is_jar must agree with jar_fault in every case: true for JarFault::none and false for
        // each fault.
        EXPECT_EQ(server_proc::is_jar(jar), c.want == JarFault::none);
    }
    // The text alone would name a main class, but without an archive around it the file is still
    // refused.
    write_file(dir("text.jar"), "Main-Class: x.Main\n");
    EXPECT_EQ(server_proc::jar_fault(dir("text.jar")), JarFault::not_an_archive);
    EXPECT_EQ(server_proc::jar_fault(dir("missing.jar")), JarFault::not_a_file);
    fs::create_directories(dir("folder.jar"));
    EXPECT_EQ(server_proc::jar_fault(dir("folder.jar")), JarFault::not_a_file);
    const fs::path bad = server_jar(dir("bad") / "paper.jar");
    // Stops the test if the damage did not take, since an intact jar would make the next check
    // meaningless.
    ASSERT_TRUE(damage(bad, "Main-Class"));
    EXPECT_EQ(server_proc::jar_fault(bad), JarFault::not_an_archive);
}

TEST_F(PluginJarTest, ADamagedMemberFailsTheReadAndCountsAsOutdated) {
    const fs::path bad = plugin_jar(dir("bad") / "Felnor.jar", "1.18.0");
    ASSERT_TRUE(damage(bad, "Felnor"));
    // The version read throws here, while plugin_outdated below takes the same jar, answers true
    // and logs one warning with its path. A caller that reads versions directly has to handle the
    // exception itself.
    EXPECT_THROW(server_proc::plugin_version(bad), std::runtime_error);

    const fs::path app = plugin_jar(dir("app") / "Felnor.jar", "1.19.2");
    // The capture has to exist before the call whose warning it collects.
    log::Capture cap;
    EXPECT_TRUE(server_proc::plugin_outdated(bad, app));
    const auto warnings = cap.messages(log::Level::WARNING);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(bad.string()), std::string::npos);
}

TEST_F(PluginJarTest, OutdatedRule) {
    struct Case {
        const char* app;     // nullptr: no program jar
        const char* server;  // nullptr: no server copy
        bool outdated;
    };
    // Versions compare number by number, so 1.10 is newer than 1.9. When one is the beginning of
    // the other, the longer is newer: 1.16.0 outdates 1.16, but not the other way round. A missing
    // server copy counts as outdated only if the program's jar has a version to offer, so "dev" or
    // no program jar at all gives false.
    const std::vector<Case> cases = {
        {"1.16.0", "1.15.3", true}, {"1.10", "1.9", true},     {"1.16", "1.16.0", false},
        {"1.16.0", "1.16", true},   {"1.16.0", "1.17.0", false}, {"1.16.0", nullptr, true},
        {nullptr, "1.0", false},    {"dev", nullptr, false},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.app ? c.app : "-") + " vs " + (c.server ? c.server : "-"));
        // A numbered folder for each case keeps the jars of earlier cases out of those where
        // nullptr stands for a missing file.
        const fs::path d = dir(std::to_string(i++));
        const fs::path app = d / "app" / "Felnor.jar";
        const fs::path server = d / "server" / "Felnor.jar";
        if (c.app) plugin_jar(app, c.app);
        if (c.server) plugin_jar(server, c.server);
        EXPECT_EQ(server_proc::plugin_outdated(server, app), c.outdated);
    }
}

TEST_F(PluginJarTest, InstallReplacesTheCopyAndClearsStagedCopiesThatAreNotNewer) {
    const fs::path app = plugin_jar(dir("app") / "Felnor.jar", "1.19.2");
    // The first entry is the access time and the second the modification time, which the installed
    // copy must keep. The odd nanoseconds expose a copy that keeps whole seconds only.
    struct timespec times[2] = {{1'600'000'000, 123}, {1'650'000'000, 456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, app.c_str(), times, 0), 0);

    struct Case {
        const char* name;
        const char* staged;  // version; "damaged" for a damaged jar
        bool stays;
    };
    // A Bukkit server moves jars from plugins/update over the installed ones when it starts. A
    // staged copy that is older or equal would therefore undo or repeat the installation and is
    // removed; a newer one stays.
    for (const Case& c : {Case{"older", "1.18.0", false}, Case{"equal", "1.19.2", false},
                          Case{"damaged", "damaged", false}, Case{"newer", "1.20.0", true}}) {
        SCOPED_TRACE(c.name);
        const fs::path server = dir(std::string("server-") + c.name);
        plugin_jar(server / "plugins" / "Felnor.jar", "1.0.0");
        const fs::path staged = server / "plugins" / "update" / "Felnor.jar";
        // The damaged jar is made as 1.99.0, newer than the program's 1.19.2. It would stay if its
        // version counted, so its removal shows that the damage decides.
        plugin_jar(staged, std::string(c.staged) == "damaged" ? "1.99.0" : c.staged);
        if (std::string(c.staged) == "damaged") damage(staged, "Felnor");
        write_file(server / "plugins" / "Other.jar", "other");

        server_proc::install_jar(server, app);
        EXPECT_EQ(fs::exists(staged), c.stays);
        const fs::path installed = server / "plugins" / "Felnor.jar";
        EXPECT_EQ(read_file(installed), read_file(app));
        struct stat st {};
        ASSERT_EQ(::stat(installed.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, 1'650'000'000);
        EXPECT_EQ(st.st_mtim.tv_nsec, 456789);
        // An unrelated plugin in the same folder must come through untouched.
        EXPECT_EQ(read_file(server / "plugins" / "Other.jar"), "other");
    }
}

// Takes root() from RootTest, since the advice depends on two folders below the same root: the
// program's plugin folder and the server's plugins folder. GoogleTest wants one fixture class per
// suite, hence the separate name.
class PluginAdviceTest : public RootTest {};

// The advice names what brings the plugin: a restart only where the server has a copy to update.
TEST_F(PluginAdviceTest, TheAdviceSaysWhatBringsThePlugin) {
    const fs::path plugin = root() / "plugin";
    const fs::path plugins = root() / "streaming" / "plugins";
    // The caller's own advice, which plugin_advice hands back unchanged unless it finds a jar
    // missing.
    const std::string restart = "restart the Minecraft server once";
    const std::string missing = "Felnor.jar is missing beside Velmora; put it in " + plugin.string();
    const std::string not_installed = "Felnor.jar is not in the server's plugins folder; copy it from " +
                                      plugin.string() + " into " + plugins.string() +
                                      ", then restart the Minecraft server";
    struct Case {
        const char* name;
        bool app_jar;      // plugin/Felnor.jar beside the program
        bool server_copy;  // streaming/plugins/Felnor.jar
        // Json and not a string, so that a case can hold a number where the configuration should
        // have text.
        Json server_dir;   // minecraft.server_dir
        std::string want;
    };
    // The program's jar is checked first: without it the advice is the same whether or not the
    // server has a copy. A relative server_dir is resolved against the root, so "streaming" and
    // its absolute path give the same text. With 7 there is no folder to look in, and the restart
    // advice stands. The last case also matters after the loop: it leaves the program's jar in
    // place, which the final check needs.
    const Case cases[] = {
        {"no jar beside the program", false, true, "streaming", missing},
        {"no jar anywhere", false, false, "streaming", missing},
        {"beside the program, not in the server", true, false, "streaming", not_installed},
        {"beside the program, not in the server (absolute folder)", true, false,
         (root() / "streaming").string(), not_installed},
        {"beside the program and in the server", true, true, "streaming", restart},
        {"a folder that is no text", true, false, 7, restart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share these two folders, so both are emptied first; otherwise a jar from the
        // case before would still be found. remove_all accepts a path that does not exist.
        fs::remove_all(plugin);
        fs::remove_all(plugins);
        // Plain text is enough for these files, as the advice depends on whether they exist and
        // not on a version inside.
        if (c.app_jar) write_file(plugin / "Felnor.jar", "the makers' plugin");
        if (c.server_copy) write_file(plugins / "Felnor.jar", "an older copy");
        // The doubled braces make nlohmann::json build objects: the outer pair is the object and
        // the inner one a key with its value, giving server_dir inside minecraft.
        const Json cfg{{"minecraft", {{"server_dir", c.server_dir}}}};
        EXPECT_EQ(server_proc::plugin_advice(restart, cfg), c.want);
    }
    // Without a folder: the program's own jar alone decides.
    EXPECT_EQ(server_proc::plugin_advice(restart), restart);
}

}  // namespace
}  // namespace ostrel::testing
