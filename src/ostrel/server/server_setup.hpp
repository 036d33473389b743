#pragma once

// Server and Java installation: the verified download of the Paper server, the preparation of a
// server folder (RCON on for this computer only, the makers' plugin) and the portable Java 21
// runtime unpacked into the program's own folder.
//
// Every function blocks its caller; the setup guide runs them on its own worker threads
// ("server-setup", "java-install"), never on the controller thread. Failures meant for the user are
// SetupError, whose text is shown unchanged; where it replaces another error, that error is its
// cause. `progress` callbacks run on the calling thread after every piece written.
//
// The outside addresses (and the site names the messages show) come in one Endpoints value whose
// default holds the public services. It is not a setting: nothing a streamer edits can point a
// download elsewhere. Tests pass their own, aimed at a local HTTPS server with a test authority.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "ostrel/server/download.hpp"
#include "ostrel/util/errors.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::server_setup {

inline constexpr const char* MC_VERSION = "1.21.11";

// The request headers of every download of the installation (and of the Parkour preparation).
inline const HeaderList UA = {{"User-Agent", "Velmora/1.0 (local streaming setup)"}};

// The error of every installation step: one or two sentences for the user.
class SetupError : public UserError {
public:
    explicit SetupError(const std::string& message, std::exception_ptr cause = nullptr);
    const std::exception_ptr& cause() const noexcept { return cause_; }

private:
    std::exception_ptr cause_;
};

struct Endpoints {
    // The Paper project's build service and the site name its messages show.
    std::string paper_service = "https://fill.papermc.io";
    std::string paper_site = "papermc.io";
    // The Java vendor's asset service, the code-hosting site where it publishes build files, and
    // the vendor site name shown in messages.
    std::string vendor_api = "https://api.adoptium.net";
    std::string vendor_code_host = "https://github.com";
    std::string vendor_site = "adoptium.net";
    // A PEM file of trusted authorities for the default opener; empty: the system's roots.
    std::string ca_file;

    // The builds list of MC_VERSION.
    std::string api() const;
    // The newest Java 21 JRE for this platform (Linux x64, HotSpot) and the JDK query of
    // temurin_installer.
    std::string jre21_api() const;
    std::string temurin_api() const;
    // The two allowed beginnings of a Java download link, in this order.
    std::vector<std::string> temurin_hosts() const;
};

// Bytes received so far and the published total (0 when none was published).
using Progress = std::function<void(std::int64_t received, std::int64_t total)>;

// `opener`, or the default opener (libcurl, trusting `endpoints.ca_file` when set).
Opener opener_or_default(const Opener& opener, const Endpoints& endpoints = {});

// One JSON document: UA headers, a 30 s time-out, at most 4,194,304 bytes read in one read call
// (a longer answer is cut and then fails to parse). The answer is closed on every path. No error
// is translated: DownloadError, std::system_error or JsonSyntaxError reach the caller.
Json _get_json(const std::string& url, const Opener& opener = {});

// ---- Paper ----

struct BuildRecord {
    std::string id;  // the build number as the service gives it, as text
    std::string url;
    std::string sha256;  // lower case
    std::int64_t size = 0;
};

// The newest build of MC_VERSION: the "/latest" answer, else the builds list's greatest "id".
BuildRecord latest_build(const Opener& opener = {}, const Endpoints& endpoints = {});

// Downloads paper.jar into `server_dir` through a part file of its own ("paper.3fa9c2d1.part"),
// kept only when its SHA-256 matches; the part files of earlier downloads there are removed first.
// Returns "Paper is already there." when anything of that name exists, else
// "Paper 1.21.11 build <id> downloaded and verified.".
std::string download_paper(const std::filesystem::path& server_dir, const Progress& progress = {},
                           const Opener& opener = {}, const Endpoints& endpoints = {});

// ---- the server folder ----

// Switches RCON on in server.properties for this computer only (see the .cpp for which existing
// values stay), written as ASCII with CR LF through "server.tmp" and one rename.
void write_properties(const std::filesystem::path& server_dir);

// Copies `plugin` into server_dir/plugins, keeping its times; false (nothing created) when the
// plugin file does not exist.
bool install_plugin(const std::filesystem::path& server_dir, const std::filesystem::path& plugin);

// download_paper, write_properties and install_plugin in one call; the download's text followed by
// " Remote control switched on (this computer only).".
std::string setup(const std::filesystem::path& server_dir, const std::filesystem::path& plugin,
                  const Progress& progress = {}, const Opener& opener = {}, const Endpoints& endpoints = {});

// ---- the portable Java 21 ----

// What the test run of a runtime reports (the Java probe's answer).
struct ProbeResult {
    int major = 0;
    bool bits64 = false;
    std::string version;  // the version text, or why the run failed
};
// Runs a java launcher: its path, the source label and the time-out in seconds.
using JavaProbe =
    std::function<ProbeResult(const std::string& java, const std::string& source, double timeout_s)>;

// Puts a portable Java 21 runtime into `dest` (downloaded, digest-checked, member names checked,
// unpacked beside `dest`, swapped in, test-run) and returns dest/bin/java. An empty `probe` runs the
// Java search's probe.
std::string install_java21(const std::filesystem::path& dest, const Progress& progress = {},
                           const Opener& opener = {}, const JavaProbe& probe = {},
                           const Endpoints& endpoints = {});

// The SetupError for a failure of a download or an unpack (a SetupError comes back unchanged).
SetupError _java_error(std::exception_ptr e, const std::string& what = "Java 21",
                       const Endpoints& endpoints = {});

// The newest Java 21 JDK Windows x64 installer, as the vendor lists it. No caller uses these two.
struct InstallerRecord {
    std::string name;
    std::string url;
    std::string sha256;
    std::int64_t size = 0;
};
InstallerRecord temurin_installer(const Opener& opener = {}, const Endpoints& endpoints = {});
// Downloads that installer into `dest_dir` as "temurin21.msi" (through a part file of its own,
// "temurin21.3fa9c2d1.part"; those of earlier downloads there are removed first).
std::string download_temurin(const std::filesystem::path& dest_dir, const Progress& progress = {},
                             const Opener& opener = {}, const Endpoints& endpoints = {});

namespace testing {
// Test hook: called just before the new runtime is moved into place; a throw stands for a failed
// move. Empty in the program.
void set_before_final_move(std::function<void()> hook);
}  // namespace testing

}  // namespace ostrel::server_setup
