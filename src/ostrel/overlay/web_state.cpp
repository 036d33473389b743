/*
 * Reduces a mode summary to the JSON document that the overlay pages poll. web_state adds the
 * current time and leaves the rest to web_state_at, which depends on its arguments alone.
 */
#include "ostrel/overlay/web_state.hpp"

#include <chrono>
#include <nlohmann/json.hpp>

namespace ostrel::overlay {

namespace {

constexpr std::size_t NOTES_SHOWN = 5;

// The pointer leads into object and is valid only while that is unchanged.
const Json* member(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Only a missing or null value becomes ""; any other type passes through unchanged.
Json text_or_empty(const Json& object, const char* key) {
    const Json* v = member(object, key);
    return v && !v->is_null() ? *v : Json("");
}

}  // namespace

Json web_state_at(const Json* summary, double now) {
    if (!summary || !summary->is_object() || summary->empty()) return nullptr;
    const Json& pk = *summary;

    Json doc = Json::object();
    const Json* level = member(pk, "level");
    // Null and 0 also count as no level, whereas a null under the next three keys is passed on.
    const bool no_level = !level || level->is_null() || (level->is_number() && *level == 0);
    doc["level"] = no_level ? Json(1) : *level;
    const Json* levels = member(pk, "levels");
    doc["levels"] = levels ? *levels : Json(100);
    const Json* completed = member(pk, "completed");
    doc["completed"] = completed ? *completed : Json(false);
    const Json* reset = member(pk, "reset");
    doc["reset"] = reset ? *reset : Json(nullptr);

    Json notes = Json::array();
    if (const Json* all = member(pk, "notes"); all && all->is_array()) {
        // Keeps the newest notes in their order: of 8, indexes 3 to 7. The comparison prevents the
        // unsigned subtraction from wrapping.
        const std::size_t from = all->size() > NOTES_SHOWN ? all->size() - NOTES_SHOWN : 0;
        for (std::size_t i = from; i < all->size(); ++i) notes.push_back((*all)[i]);
    }
    doc["notes"] = std::move(notes);

    // The SAVE gift's picture path stays on this computer: the pages ask for /gift/<id>.png.
    const Json* gift = member(pk, "save_gift");
    if (gift && gift->is_object() && !gift->empty())
        doc["save_gift"] = Json{{"id", text_or_empty(*gift, "id")}, {"name", text_or_empty(*gift, "name")}};
    else
        doc["save_gift"] = nullptr;
    doc["t"] = now;
    return doc;
}

Json web_state(const Json* summary) {
    // Must be wall time, as the pages use Date.now().
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return web_state_at(summary, std::chrono::duration<double>(since_epoch).count());
}

}  // namespace ostrel::overlay
