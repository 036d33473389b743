#include "ostrel/server/server_proc.hpp"

#include "ostrel/util/paths.hpp"

namespace ostrel::server_proc {

std::filesystem::path JAVA_RUNTIME() { return ROOT() / "runtime" / "java21"; }

std::optional<std::string> find_java(std::vector<std::string>* report, const java_finder::Places& places) {
    auto java = java_finder::find(21, {21}, std::vector<std::string>{JAVA_RUNTIME().string()}, report, places);
    if (!java) return std::nullopt;
    return java->path;
}

int java_major(const std::string& java) {
    const auto info = java_finder::probe(java);
    return info.usable() ? info.major : 0;
}

}  // namespace ostrel::server_proc
