// A text that tells the streamer to click something names a control they can find: every
// "click X" the program can show in the Qt window (its own texts and the engine's) names a button
// of a Qt window, and every one of the Tk window's names a Tk button. The texts are read from the
// sources, so a new text is checked the day it is written; the controls are the built Qt windows'
// own, every mode's, and the labels the code gives buttons in the states a built window is not in
// (Resume after Pause, a world row's Switch).

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ostrel/config/setup_advice.hpp"
#include "ostrel/qtui/setup/setup_window.hpp"
#include "shell_fixture.hpp"

using namespace ostrel;
using namespace ostrel::qtui;

namespace {

namespace fs = std::filesystem;

struct Named {
    std::string where;  // file:line
    std::string name;   // what the text says to click, as written
    bool quoted;        // 'X', "X" or “X”: the whole name; else a run of words that starts with it
};

// The string literals of a C++ source with the line each starts on, neighbours joined ("a" "b").
std::vector<std::pair<int, std::string>> literals_of(const std::string& src) {
    std::vector<std::pair<int, std::string>> out;
    int line = 1;
    bool joining = false;
    for (std::size_t i = 0; i < src.size(); ++i) {
        const char c = src[i];
        if (c == '\n') ++line;
        if (c == '/' && i + 1 < src.size() && src[i + 1] == '/') {  // a comment to the line's end
            while (i < src.size() && src[i] != '\n') ++i;
            --i;
            continue;
        }
        if (c == '\'' ) {  // a character literal: '"' must not open a string
            i += (i + 1 < src.size() && src[i + 1] == '\\') ? 3 : 2;
            continue;
        }
        if (c != '"') {
            if (!std::isspace(static_cast<unsigned char>(c))) joining = false;
            continue;
        }
        std::string text;
        for (++i; i < src.size() && src[i] != '"'; ++i) {
            if (src[i] == '\\' && i + 1 < src.size()) {
                ++i;
                text += src[i] == 'n' ? '\n' : src[i];
                continue;
            }
            text += src[i];
        }
        if (joining && !out.empty())
            out.back().second += text;
        else
            out.emplace_back(line, text);
        joining = true;
    }
    return out;
}

std::string source_of(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What a text tells the streamer to click.
std::vector<Named> names_in(const std::string& text, const std::string& where) {
    static const std::regex click(
        R"re([Cc]lick (?:on )?(?:'([^']+)'|"([^"]+)"|\xE2\x80\x9C(.+?)\xE2\x80\x9D|([A-Z][^ ,.;:()\n]*(?: [^ ,.;:()\n]+){0,3})))re");
    std::vector<Named> out;
    for (std::sregex_iterator m(text.begin(), text.end(), click), end; m != end; ++m) {
        const std::smatch& g = *m;
        const bool quoted = !g[4].matched;
        const std::string name = g[1].matched ? g[1] : g[2].matched ? g[2] : g[3].matched ? g[3] : g[4];
        out.push_back({where, name, quoted});
    }
    return out;
}

// Every text of the sources under dir, but those of `skip` (folders or files below dir).
std::vector<Named> named_in(const fs::path& dir, const std::set<std::string>& skip) {
    std::vector<Named> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string ext = e.path().extension().string();
        if (ext != ".cpp" && ext != ".hpp") continue;
        const fs::path rel = e.path().lexically_relative(dir);
        if (skip.contains(rel.begin()->string()) || skip.contains(rel.string())) continue;
        for (const auto& [line, text] : literals_of(source_of(e.path())))
            for (Named& n : names_in(text, rel.string() + ":" + std::to_string(line))) out.push_back(std::move(n));
    }
    return out;
}

// A name a text gives matches a control when it is the control's whole label, or (unquoted) the
// label and then more words of the sentence.
bool found(const Named& n, const std::set<std::string>& labels) {
    if (n.quoted) return labels.contains(n.name);
    std::string prefix;
    std::istringstream words(n.name);
    for (std::string w; words >> w;) {
        prefix += (prefix.empty() ? "" : " ") + w;
        if (labels.contains(prefix)) return true;
    }
    return false;
}

// The literals a call of `calls` hands over, up to the statement's end, in every source under dir.
void add_labels(const fs::path& dir, const std::regex& calls, std::set<std::string>& labels) {
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.path().extension() != ".cpp" && e.path().extension() != ".hpp") continue;
        const std::string src = source_of(e.path());
        for (std::sregex_iterator m(src.begin(), src.end(), calls), end; m != end; ++m) {
            const std::size_t from = static_cast<std::size_t>(m->position() + m->length());
            const std::string args = src.substr(from, src.find(';', from) - from);
            for (const auto& [line, text] : literals_of(args))
                if (!text.empty()) labels.insert(text);
        }
    }
}

void add_buttons(QWidget* root, std::set<std::string>& labels) {
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
        std::string text = b->text().remove('&').trimmed().toStdString();
        if (!text.empty()) labels.insert(text);
    }
}

class NamedControlsTest : public ostrel::testing::ShellTest {};

TEST_F(NamedControlsTest, EveryControlATextNamesIsOneOfItsWindow) {
    // Every button of the Qt window in every mode (hidden pages included) and of the setup guide.
    std::set<std::string> qt;
    for (const char* mode : {"survival", "parkour", "horror", "blocks", "replace", "dropper", "playrooms"}) {
        auto w = make(mode);
        add_buttons(w.get(), qt);
    }
    SetupWindow guide(shipped_config(), SetupOptions{});
    add_buttons(&guide, qt);
    ASSERT_TRUE(qt.contains("Connect") && qt.contains("Install what Velmora needs"));
    const fs::path src = fs::path(OSTREL_SOURCE_DIR) / "src" / "ostrel";
    add_labels(src / "qtui",
               std::regex(R"re(\b(?:button|QPushButton|QCheckBox|QRadioButton|set_button_text|hold_widest)\s*\()re"), qt);
    ASSERT_TRUE(qt.contains("Disconnect") && qt.contains("Resume interactions"));

    // The Tk window's buttons, by the labels its code gives them.
    std::set<std::string> tk;
    add_labels(src / "tk", std::regex(R"re("-text",)re"), tk);
    ASSERT_TRUE(tk.contains("Connect to TikTok") && tk.contains("Resume spawning and gifts"));

    // The console's words name commands, not controls; the Tk window's texts are its own; the
    // front's advice is read from each front below.
    std::vector<std::string> strays;
    const std::vector<Named> in_qt = named_in(src, {"tk", "cli", "config/setup_advice.cpp"});
    ASSERT_GT(in_qt.size(), 20u);
    for (const Named& n : in_qt)
        if (!found(n, qt)) strays.push_back(n.where + " names '" + n.name + "', which no Qt window has");
    for (const Named& n : named_in(src / "tk", {}))
        if (!found(n, tk)) strays.push_back("tk/" + n.where + " names '" + n.name + "', which the Tk window lacks");
    struct FrontBack {
        ~FrontBack() { setup_advice::set_front(setup_advice::Front::window); }
    } front_back;
    for (const auto& [front, labels] : {std::pair{setup_advice::Front::window, &qt}, std::pair{setup_advice::Front::tk, &tk}}) {
        setup_advice::set_front(front);
        for (const std::string& text : {setup_advice::server_step(), setup_advice::paper_jar(),
                                        setup_advice::eula("eula.txt"), setup_advice::java(),
                                        setup_advice::survival_first(), setup_advice::resume_step(),
                                        setup_advice::connect_step()})
            for (const Named& n : names_in(text, "advice"))
                if (!found(n, *labels)) strays.push_back(text + ": no such control in that front");
    }
    EXPECT_TRUE(strays.empty()) << ::testing::PrintToString(strays);
}

}  // namespace
