#include "ostrel/overlay/overlay_server.hpp"

namespace ostrel::overlay {

std::unique_ptr<OverlayServer> make_overlay_server(StateProvider state, int port,
                                                   std::optional<std::filesystem::path> catalog_dir) {
    return std::make_unique<OverlayStandIn>(std::move(state), port, std::move(catalog_dir));
}

}  // namespace ostrel::overlay
