/*
 * Gathers the outside texts of the maps from build-time string literals into one shared object
 * that every caller reads.
 */
#include "ostrel/parkour/map_sources.hpp"

// Each VELMORA_PARKOUR_* is a string literal of the build settings (src/ostrel/parkour/CMakeLists.txt).
#include "map_sources_config.hpp"

// PP1_URL becomes VELMORA_PARKOUR_PP1_URL; a key the build settings do not define fails to
// compile.
#define OSTREL_SOURCE_TEXT(key) VELMORA_PARKOUR_##key

namespace ostrel::parkour {

const MapSources& map_sources() {
    // Filled by position: keep the order of the members in MapSources, since all are strings and a
    // swap would still compile.
    static const MapSources sources{
        OSTREL_SOURCE_TEXT(DEFAULT_CREATOR), OSTREL_SOURCE_TEXT(DEFAULT_SITE), OSTREL_SOURCE_TEXT(MAP_AUTHOR),
        OSTREL_SOURCE_TEXT(MAP_TERMS),       OSTREL_SOURCE_TEXT(ATTRIBUTION),  OSTREL_SOURCE_TEXT(PP1_PAGE),
        OSTREL_SOURCE_TEXT(PP1_URL),         OSTREL_SOURCE_TEXT(PP2_PAGE),     OSTREL_SOURCE_TEXT(PP2_URL),
        OSTREL_SOURCE_TEXT(PP3_PAGE),        OSTREL_SOURCE_TEXT(PP3_URL),      OSTREL_SOURCE_TEXT(L100_2_PAGE),
        OSTREL_SOURCE_TEXT(L100_2_CREATOR),  OSTREL_SOURCE_TEXT(L100_2_SITE),
    };
    return sources;
}

}  // namespace ostrel::parkour
