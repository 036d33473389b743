#pragma once

// The folder of the style sheet's SVG pictures (Qt style sheets take pictures only from files).
//
// It is "larkvane_ui" under $TMPDIR (else /tmp), shared by every run of the same user and never
// cleaned. The temporary folder is shared by every user, so a folder is only used when lstat
// shows a real folder (no link) owned by us without group or other write permission (one of ours
// with other bits, 0755 say, is set to 0700). When "larkvane_ui" fails that, the user's own
// "larkvane_ui-<uid>" is used the same way (and reused by later runs); when that fails too, this
// application gets a private mkdtemp folder "larkvane_ui-XXXXXX", removed when the application
// object goes or the process ends through exit_process. The folder is chosen once per
// application object.
//
// A picture is written once under a name that says everything in it: to a unique temporary name
// first, completely, then published with link(), which never replaces a name. So a picture under
// its final name is always whole, and an existing one is used unchanged.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace ostrel::qtui::look {

// The picture folder; created when missing (its parent is not). Throws
// std::filesystem::filesystem_error when neither it nor a private folder can be made.
std::filesystem::path picture_folder();

// Makes `name` in the picture folder with `content` unless it exists, and returns its full path
// with forward slashes. Throws std::system_error / filesystem_error when it cannot be written.
std::string ensure_picture(const std::string& name, std::string_view content);

// Test hook: replaces write(2) for picture files (an empty function restores it).
using PictureWriteFn = std::function<ssize_t(int fd, const char* data, std::size_t size)>;
void set_picture_write_for_tests(PictureWriteFn fn);
// Test hook: the next picture chooses its folder again (under the current $TMPDIR).
void forget_picture_folder_for_tests();

}  // namespace ostrel::qtui::look
