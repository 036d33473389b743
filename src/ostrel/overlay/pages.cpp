#include "ostrel/overlay/pages.hpp"

namespace ostrel::overlay {

namespace {

constexpr std::string_view SAVEME_PAGE = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>SAVE ME</title>
<style>%CSS%</style></head>
<body></body></html>
)";

constexpr std::string_view NOTIFY_PAGE = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Notifications</title>
<style>%CSS%</style></head>
<body></body></html>
)";

}  // namespace

const std::array<std::pair<std::string_view, std::string_view>, 2> PAGES = {{
    {"/saveme", SAVEME_PAGE},
    {"/notify", NOTIFY_PAGE},
}};

const std::string_view BASE_CSS = "html, body { margin: 0; padding: 0; background: transparent; }\n";

}  // namespace ostrel::overlay
