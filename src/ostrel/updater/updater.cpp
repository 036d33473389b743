#include "ostrel/updater/updater.hpp"

#include <system_error>

namespace ostrel::updater {

namespace {

constexpr const char* UNAVAILABLE = "Updates are not available in this build yet.";

class Unavailable : public Updater {
public:
    std::optional<Release> check() override { throw UpdateError(UNAVAILABLE); }
    std::filesystem::path download(const Release&, const Progress&) override { throw UpdateError(UNAVAILABLE); }
    void install(const std::filesystem::path&, const Release&, const std::string&, const std::filesystem::path&,
                 const std::filesystem::path&) override {
        throw UpdateError(UNAVAILABLE);
    }
    std::filesystem::path app_restart_command() override {
        std::error_code ec;
        auto self = std::filesystem::canonical("/proc/self/exe", ec);
        return ec ? std::filesystem::path() : self;
    }
};

}  // namespace

std::shared_ptr<Updater> unavailable_updater() { return std::make_shared<Unavailable>(); }

}  // namespace ostrel::updater
