#pragma once

// JSON reading and the three writing styles of the program's files. Objects keep their key order.

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ostrel/util/read.hpp"

namespace ostrel {
namespace py {
class Value;
}

using Json = nlohmann::ordered_json;

// A JSON syntax error with the line and column of the fault, both counted from 1 (the column in
// characters, not bytes), and a short description of the fault. what() reads
// "Expecting value: line 1 column 1".
struct JsonSyntaxError : std::runtime_error {
    JsonSyntaxError(int line, int column, std::string description);
    int line;
    int column;
    std::string description;
};

// Text read from a file is decoded from UTF-8 with CR LF and lone CR taken as LF.
// `skip_bom`: a byte-order mark at the start is dropped (configuration files only).
std::string normalize_newlines(std::string_view text);
std::string strip_bom(std::string_view text);
// The first fault of `bytes` as UTF-8 in the words of Python's decoder ("'utf-8' codec can't
// decode byte 0xff in position 3: invalid start byte"); nullopt for valid UTF-8.
std::optional<std::string> utf8_error(std::string_view bytes);

// Parses JSON text as Python's json.loads does (NaN and Infinity accepted; a leading byte-order
// mark refused). Throws JsonSyntaxError with Python's description ("Expecting ',' delimiter").
Json parse_json(std::string_view text);

// Reads a file as UTF-8 (BOM skipped when `skip_bom`), newlines normalised. Only a regular file of
// at most `cap_mb` MB is read (util/read.hpp). Throws std::filesystem::filesystem_error (FileRefused
// for what is no such file) when it cannot be read, std::runtime_error with the decoder's text
// ("'utf-8' codec can't decode byte ...") when it is not UTF-8.
std::string read_text(const std::filesystem::path& path, bool skip_bom = false,
                      unsigned cap_mb = TEXT_FILE_MB);

// A JSON string as json.dumps writes it: \" \\ \b \t \n \f \r, \u00xx (lower-case) for the other
// control characters; with `ensure_ascii` every character outside U+0020..U+007E as \uxxxx (surrogate
// pairs beyond the BMP), else raw UTF-8. Bytes that are not UTF-8 are written as U+FFFD.
void append_json_string(std::string& out, std::string_view s, bool ensure_ascii = true);

// json.dumps(obj, indent=N): every non-ASCII character as \uXXXX (surrogate pairs beyond the BMP),
// ", " never used inside lines, "key": value, no line break after the last brace.
std::string dump_indented(const Json& j, int indent = 2);

// json.dumps(obj) on one line with ", " and ": " separators; ASCII-escaped or raw UTF-8.
std::string dump_line(const Json& j, bool ensure_ascii = true);

// json.dumps(obj, separators=(",", ":")): no blanks or line breaks at all, ASCII-escaped.
std::string dump_compact(const Json& j);

// The value Python's json.loads gives for `j` (dict, list, str, int, float, bool, None), so that
// configuration values print with py::repr/py::format as Python prints them. Include
// ostrel/util/pyvalue.hpp to use it. Whole numbers beyond 64-bit signed become floats.
py::Value to_py(const Json& j);

}  // namespace ostrel
