#pragma once

// The updater as the window sees it: the newest release's query, the package download and the
// hand-over to the update script, which installs the package once the program has ended and then
// starts it again. Every call blocks; the window runs check and download on a worker thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ostrel/util/errors.hpp"

namespace ostrel::updater {

// One signed release of the program.
struct Release {
    std::string version;
    std::string notes;      // may be empty
    std::string file;       // the package's file name, without a folder
    std::int64_t size = 0;  // bytes
    std::string sha256;     // 64 lower-case hexadecimal digits
    std::int64_t published = 0;
    std::string download_url;  // not signed: the package is trusted through size and sha256
    // The signed manifest it came from, as one line of JSON that reads back to the same value, so
    // that a repair can check the release against its signature again.
    std::string manifest;
};

// Every refusal of the updater; the text is a sentence for the user.
class UpdateError : public UserError {
public:
    using UserError::UserError;
};

// (bytes so far, total), called on the downloading thread after every block written.
using Progress = std::function<void(std::int64_t done, std::int64_t total)>;

class Updater {
public:
    virtual ~Updater() = default;
    // The newest release when it is newer than the running version, else none.
    virtual std::optional<Release> check() = 0;
    // Downloads and verifies the package; returns its path inside the updater's download folder.
    virtual std::filesystem::path download(const Release& release, const Progress& progress) = 0;
    // Checks the package again, writes and starts the update script (detached) and returns.
    virtual void install(const std::filesystem::path& package, const Release& release,
                         const std::string& running_version, const std::filesystem::path& root,
                         const std::filesystem::path& restart) = 0;
    // The program file the update script starts again afterwards.
    virtual std::filesystem::path app_restart_command() = 0;
};

}  // namespace ostrel::updater
