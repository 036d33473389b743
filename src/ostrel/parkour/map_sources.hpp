#pragma once

// The outside texts of the map catalogue and of the default map's credits: addresses, creators and
// sites of maps the project does not make. They come from build settings (CMake cache variables
// VELMORA_PARKOUR_*, empty by default), so no made-up address ships.

#include <string>

namespace ostrel::parkour {

struct MapSources {
    std::string default_creator;  // the Parkour Paradise author's brand name
    std::string default_site;     // that author's site host
    std::string map_author;       // MAP_AUTHOR
    std::string map_terms;        // MAP_TERMS
    std::string attribution;      // ATTRIBUTION
    std::string pp1_page, pp1_url;
    std::string pp2_page, pp2_url;
    std::string pp3_page, pp3_url;
    std::string l100_2_page, l100_2_creator, l100_2_site;
};

const MapSources& map_sources();

}  // namespace ostrel::parkour
