// A small program that starts the Survival server of its ROOT the way the program does (the
// single-instance lock and app.log held open, as a running window holds them), prints the
// server's pid and ends at once, leaving the server running.

#include <cstdio>
#include <nlohmann/json.hpp>
#include <iostream>

#include "ostrel/config/config.hpp"
#include "ostrel/platform/instance_lock.hpp"
#include "ostrel/platform/process.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/util/fault.hpp"
#include "ostrel/util/json.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"

int main() {
    ostrel::fault::report_faults_where_asked();  // a test run keeps a crash's stacks
    using namespace ostrel;
    const auto cfg_path = ROOT() / "config.json";
    try {
        if (!platform::acquire_single_instance(cfg_path)) return 3;
    } catch (const platform::InstanceLockError&) {
        return 3;
    }
    log::setup_logging(false, false, "app.log");
    log::Logger("app").info("driver started");
    server_proc::PaperServer srv(parse_json(read_text(cfg_path)));
    java_finder::Places none;
    none.env = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    srv.java_search = [&] { return server_proc::find_java(nullptr, none); };
    const std::string text = srv.start();
    if (!srv.proc()) {
        std::cerr << text << "\n";
        return 1;
    }
    std::cout << srv.proc()->pid() << "\n" << std::flush;
    return 0;
}
