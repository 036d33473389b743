/*
 * Plays the plugin's bookkeeping for tagged mobs: deadlines by entity id, mobs parked by a chunk
 * unload, and two report lists, all held in the world's mob_records. A command stores a deadline,
 * but nothing runs out by itself; expire_due has to be called with a time, and it looks for the
 * mob first among the loaded entities, then among those unload parked. What it takes out waits as
 * a text record for the next "ttboss expired".
 */
#include "ostrel/sim/mock_mobs.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ostrel/sim/mock_game.hpp"

namespace ostrel::mock_mobs {

namespace {

// The ttlive_born score counts seconds from this Unix time; expire_due adds it back, so a score of
// 600 means 1700000600.
constexpr std::int64_t EPOCH = 1'700'000'000;

double plugin_now(const MockWorldState& w) {
    if (w.mob_records.now) return *w.mob_records.now;
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Floors before converting because std::to_string on a double would print six decimals: 12.9 gives
// "12".
std::string whole(double t) { return std::to_string(static_cast<std::int64_t>(std::floor(t))); }

// The Bukkit world name of a dimension key.
std::string world_name(std::string_view dimension) {
    if (dimension == "minecraft:the_nether") return "world_nether";
    if (dimension == "minecraft:the_end") return "world_the_end";
    if (dimension == "minecraft:overworld") return "world";
    const auto colon = dimension.find(':');
    return std::string(colon == std::string_view::npos ? dimension : dimension.substr(colon + 1));
}

// The value -1 stands for every bad form, so a wrong word count, "30s" and "-5" all get the usage
// reply. Zero is accepted and makes the deadline due at once.
std::string expire(const std::string& command, MockWorldState& w) {
    const std::vector<std::string> a = mock_game::command_words(command);  // ttboss expire <uid> <seconds>
    long seconds = -1;
    if (a.size() == 4) {
        const auto [p, ec] = std::from_chars(a[3].data(), a[3].data() + a[3].size(), seconds);
        // from_chars stops at the first character it can't use and still reports success, so the
        // end pointer must be checked as well.
        if (ec != std::errc() || p != a[3].data() + a[3].size()) seconds = -1;
    }
    if (seconds < 0) return "ERR usage: ttboss expire <uid> <seconds>";
    const std::vector<MockEntity*> found = w.entities_with_tag(a[2]);
    if (found.empty()) return "ERR no entity uid=" + a[2];
    const double now = plugin_now(w);
    // Deadlines belong to entity ids, so every entity sharing the tag gets one, and repeating the
    // command replaces the earlier deadline.
    for (const MockEntity* e : found)
        w.mob_records.deadlines[e->id] = {now, now + static_cast<double>(seconds)};
    return "EXPIRE ok uid=" + a[2] + " due=" + whole(now + static_cast<double>(seconds));
}

std::string expired(const std::string&, MockWorldState& w) {
    std::string out = "EXPIRED";
    for (const auto& rec : w.mob_records.expired) out += " " + rec;
    // Emptying the list makes each record show up in one reply only, unlike removals, which
    // repeats its whole list on every call.
    w.mob_records.expired.clear();
    return out;
}

std::string removals(const std::string&, MockWorldState& w) {
    std::string out = "REMOVALS";
    for (const auto& rec : w.mob_records.removals) out += " " + rec;
    return out;
}

}  // namespace

// Takes the first tag of the right shape. In "ttlive_0a3f_12" the hex part is at 7 to 10, the
// underscore at 11 and the number from 12, hence the minimum length of 13. "ttlive_adopted" is
// long enough but has a 't' at 11, so it is passed over.
std::string uid_of(const MockEntity& entity) {
    for (const auto& tag : entity.tags) {
        // ttlive_ + 4 hex digits + _ + a number
        if (tag.size() < 13 || !tag.starts_with("ttlive_") || tag[11] != '_') continue;
        const std::string_view sid = std::string_view(tag).substr(7, 4);
        const std::string_view n = std::string_view(tag).substr(12);
        if (std::all_of(sid.begin(), sid.end(),
                        [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }) &&
            std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return tag;
    }
    return {};
}

void install_mob_handlers(MockPaperServer& server) {
    // One handler for the whole word, so a test can still replace "ttboss" or one subcommand.
    mock_game::on_plugin_command(
        server, "ttboss",
        [](const std::string& cmd, MockWorldState& w) {
            const std::vector<std::string> a = mock_game::command_words(cmd);
            // Any word count goes to expire, which answers with its own, more exact usage text.
            if (a.size() >= 2 && a[1] == "expire") return expire(cmd, w);
            if (a.size() == 2 && a[1] == "expired") return expired(cmd, w);
            return std::string("ERR usage: ttboss <expire|expired>");
        },
        7);
    mock_game::on_plugin_command(server, "ttnuke removals", removals, 4);
}

int expire_due(MockWorldState& w, double now, std::string_view how) {
    auto& rec = w.mob_records;
    int n = 0;
    for (auto it = rec.deadlines.begin(); it != rec.deadlines.end();) {
        // Copied, not referenced, because id and times are still used after the map entry is
        // erased below.
        const auto [id, times] = *it;
        if (times.due > now) {
            ++it;
            continue;
        }
        // Erased before the lookup, so the deadline of a mob that was killed or adopted is dropped
        // too and is not looked at again. A due time equal to now already counts as passed.
        it = rec.deadlines.erase(it);
        std::optional<MockEntity> gone;
        auto live = std::find_if(w.entities.begin(), w.entities.end(),
                                 [&id = id](const MockEntity& e) { return e.id == id; });
        if (live != w.entities.end()) {
            if (live->tags.contains("ttlive_adopted")) continue;  // a tamed, named or leashed boss stays
            // The copy must come before the erase, which invalidates the iterator; the record
            // below is built from it.
            gone = *live;
            w.entities.erase(live);
        } else {
            auto off = std::find_if(rec.unloaded.begin(), rec.unloaded.end(),
                                    [&id = id](const MockEntity& e) { return e.id == id; });
            if (off == rec.unloaded.end()) continue;  // killed meanwhile
            gone = *off;
            rec.unloaded.erase(off);
        }
        const auto born = gone->scores.find("ttlive_born");
        // Without a born score, the time the deadline was set stands in for the spawn time.
        const double spawned =
            born != gone->scores.end() ? static_cast<double>(born->second + EPOCH) : times.set_at;
        std::string mob = gone->type.starts_with("minecraft:") ? gone->type.substr(10) : gone->type;
        std::string how_text(how);
        // Records are joined with spaces in the reply, so a reason such as "time up" has to become
        // "time_up" to stay one word.
        std::replace(how_text.begin(), how_text.end(), ' ', '_');
        rec.expired.push_back(uid_of(*gone) + ";" + mob + ";" + world_name(gone->dimension) + ";" +
                              whole(spawned) + ";" + whole(times.due) + ";" + whole(now) + ";" + how_text);
        ++n;
    }
    return n;
}

bool unload(MockWorldState& w, long id) {
    auto it =
        std::find_if(w.entities.begin(), w.entities.end(), [&](const MockEntity& e) { return e.id == id; });
    if (it == w.entities.end()) return false;
    // The record is written while the entity is intact, since the next line moves it away. Its
    // deadline stays in place under the same id, which is how expire_due finds it later.
    w.mob_records.removals.push_back(uid_of(*it) + ";cause=UNLOAD;world=" + world_name(it->dimension));
    w.mob_records.unloaded.push_back(std::move(*it));
    w.entities.erase(it);
    return true;
}

}  // namespace ostrel::mock_mobs
