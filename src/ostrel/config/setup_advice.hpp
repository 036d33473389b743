#pragma once

// What a text about a missing piece of the installation tells the streamer to do. Only the Qt
// window has a setup guide (behind "Account & updates"); the Tk control window and the console
// words have none, so a text that sent their user there would name a control they cannot find.
// Each program's entry says once, before the engine starts, which front the streamer is looking
// at; every such text in the engine takes its advice from here.
//
//   setup_advice::set_front(setup_advice::Front::tk);   // in the Tk window's start
//   return "Minecraft EULA not accepted yet: " + setup_advice::eula(dir / "eula.txt");

#include <filesystem>
#include <string>

namespace ostrel::setup_advice {

enum class Front {
    window,   // the Qt window (the default: the program's main front)
    tk,       // the legacy Tk control window
    console,  // the command-line words ("run", "test", "selftest", ...)
};

// Safe from any thread; the engine reads it where it writes a text.
void set_front(Front front);
Front front();

// After "No rcon_password in config and <file> not found. ": a whole sentence.
std::string server_step();
// After "<server folder>/paper.jar is missing: ".
std::string paper_jar();
// After "Minecraft EULA not accepted yet: "; `eula_file` is the server folder's eula.txt.
std::string eula(const std::filesystem::path& eula_file);
// After "Java 21 not found: ".
std::string java();
// Inside "The Survival server (<folder>) is not set up yet: ..., then switch to <mode> again.".
std::string survival_first();

// How the streamer lifts the pause of spawning and gifts, and connects to the LIVE, in the words of
// the front they look at ("click 'Connect'", "type connect"): the engine's texts say it once for all.
std::string resume_step();
std::string connect_step();

}  // namespace ostrel::setup_advice
