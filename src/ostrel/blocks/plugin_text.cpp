/*
 * Turns the plugin's text replies into fields and builds the command lines sent back. ReplyFields
 * does its parsing once, in the constructor; get then searches the stored pairs, and text and
 * whole are both built on get, differing in what they make of a missing field. The remaining
 * functions keep no state: two recognise refusals in a reply, one checks block ids, and two
 * assemble commands, with delete_command passing each id through that check.
 */
#include "ostrel/blocks/plugin_text.hpp"

#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ostrel/blocks/app.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::blocks {

ReplyFields::ReplyFields(std::string_view reply) {
    const auto cps = utf8_chars(reply);
    const std::size_t n = cps.size();
    std::size_t i = 0;
    while (i < n) {
        if (!py_isword(cps[i].cp)) {
            ++i;
            continue;
        }
        // A match can only start at the beginning of a run of word characters and needs the whole
        // run before its "=": a later start in the same run fails the same way.
        std::size_t j = i;
        while (j < n && py_isword(cps[j].cp)) ++j;
        // The value needs at least one non-blank character right after "=", so "x= 5" and a
        // trailing "x=" give no field.
        if (j + 1 < n && cps[j].cp == '=' && !py_isspace(cps[j + 1].cp)) {
            std::size_t k = j + 1;
            while (k < n && !py_isspace(cps[k].cp)) ++k;
            // The scan counts characters, but substr counts bytes, so the cut uses each
            // character's byte offsets.
            std::string name(reply.substr(cps[i].begin, cps[j].begin - cps[i].begin));
            std::string value(reply.substr(cps[j + 1].begin, cps[k - 1].end - cps[j + 1].begin));
            bool replaced = false;
            // "a=1 b=2 a=3" ends as a=3, b=2: the repeat overwrites the first entry and is not
            // appended.
            for (auto& [key, v] : items_)
                if (key == name) {
                    v = value;
                    replaced = true;
                    break;
                }
            if (!replaced) items_.emplace_back(std::move(name), std::move(value));
            // Going on after the whole value keeps "a=b=c" one field, a with the value "b=c".
            i = k;
        } else {
            i = j;
        }
    }
}

std::optional<std::string> ReplyFields::get(std::string_view name) const {
    for (const auto& [key, v] : items_)
        if (key == name) return v;
    return std::nullopt;
}

std::string ReplyFields::text(std::string_view name, std::string_view fallback) const {
    auto v = get(name);
    return v ? *v : std::string(fallback);
}

std::int64_t ReplyFields::whole(std::string_view name) const {
    const auto v = get(name);
    if (!v) return 0;
    // int() of a text without blanks: a sign, then digits with single underscores between them.
    const std::string& s = *v;
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    bool ok = i < s.size();
    std::int64_t out = 0;
    bool last_digit = false;
    for (; ok && i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            const int d = c - '0';
            // Tested before multiplying, because signed overflow is undefined. With
            // 922337203685477580 read so far, a next digit 7 still fits and an 8 is refused.
            if (out > (std::numeric_limits<std::int64_t>::max() - d) / 10) {
                ok = false;
                break;
            }
            out = out * 10 + d;
            last_digit = true;
        } else if (c == '_' && last_digit && i + 1 < s.size()) {
            last_digit = false;
        } else {
            ok = false;
        }
    }
    if (!ok || !last_digit)
        throw std::invalid_argument("reply field " + std::string(name) +
                                    " is not a whole number: " + py::repr(s));
    // The digits were gathered as a non-negative number, so negating it cannot overflow.
    return negative ? -out : out;
}

bool command_id(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    // Commas and blanks fail here, so an accepted id stays one entry of the comma-separated list
    // in delete_command.
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

bool unknown_command(std::string_view reply) {
    // Searched anywhere in the reply, unlike subcommand_unknown, which looks only at its start.
    return reply.find("Unknown or incomplete command") != std::string_view::npos ||
           reply.find("Unknown command") != std::string_view::npos;
}

bool subcommand_unknown(std::string_view reply, std::string_view word) {
    // The " <" straight after the word matters: "ERR usage: ttblocks <" matches, but the usage
    // line of one subcommand, such as "ERR usage: ttblocks delete <", does not.
    const std::string usage = "ERR usage: " + std::string(word) + " <";
    return reply.starts_with("ERR unknown subcommand ") || reply.starts_with(usage);
}

std::string delete_command(std::string_view player, const std::vector<std::string>& ids,
                           const Json& settings) {
    const Json& budget = json_member(settings, "budget_ms");
    const Json& size = json_member(settings, "area_size");
    if (!budget.is_number() || budget.is_boolean()) throw std::invalid_argument("budget_ms is not a number");
    if (!size.is_number() || size.is_boolean()) throw std::invalid_argument("area_size is not a number");
    std::string out = "ttblocks delete ";
    out += player;
    out += ' ';
    bool first = true;
    for (const auto& id : ids) {
        if (!command_id(id)) continue;
        // The comma depends on what was written, not on the position in ids: "Bad-Id", "stone",
        // "dirt" gives "stone,dirt" without a leading comma.
        if (!first) out += ',';
        out += id;
        first = false;
    }
    out += py_truthy(json_member(settings, "physics")) ? " physics=1" : " physics=0";
    out += py_truthy(json_member(settings, "effects")) ? " fx=1" : " fx=0";
    out += " budget=" + py::format("%g", {budget.get<double>()});
    // The cast drops the fraction, so 48.9 is sent as 48.
    out += " size=" + std::to_string(static_cast<std::int64_t>(size.get<double>()));
    return out;
}

std::string round_announcement(std::string_view player, std::int64_t found, std::string_view name) {
    std::string title = upper_name(name);
    // Blanks separate the command's arguments, so a title of several words must be joined to stay
    // one argument: "OAK LOG" becomes "OAK_LOG".
    std::replace(title.begin(), title.end(), ' ', '_');
    std::string sub = found == 0 ? "none_here" : std::to_string(found) + (found == 1 ? "_block" : "_blocks");
    std::string out = "ttblocks announce ";
    out += player;
    out += found != 0 ? " bad " : " info ";
    out += title;
    out += "! sound=1 sub=";
    out += sub;
    return out;
}

}  // namespace ostrel::blocks
