#!/usr/bin/env python3
"""Writes game_texts_table.hpp: the game's own command reply texts, from npm minecraft-data.

Usage: generate.py [--package VERSION] [--game VERSION] [--from FOLDER]

Without --from, `npm pack minecraft-data@VERSION` (newest without --package) fetches the package
tarball into a temporary folder; only its Java-edition language file and version list are read.
--from reads an unpacked package folder instead. The game version is the newest release in the
package's data paths unless --game names one.

Only the keys of the commands the program sends are kept, and the parse and argument errors any
command can answer with. The table is committed: the tests and CI never run this script.
"""

import argparse
import atexit
import io
import json
import pathlib
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
OUT = HERE / "game_texts_table.hpp"

# The commands the program sends (vanilla ones; its plugins' own commands are not the game's).
COMMANDS = {
    "attribute", "bossbar", "clear", "data", "difficulty", "effect", "execute", "experience",
    "fill", "forceload", "function", "gamemode", "gamerule", "give", "item", "kill", "list",
    "particle", "place", "playsound", "ride", "save", "scoreboard", "setblock", "spectate",
    "summon", "tag", "teleport", "tick", "time", "title", "tellraw", "weather",
}

# Whole families that are errors of any command: the parser's and the arguments'.
ERROR_PREFIXES = ("argument.", "arguments.", "parsing.", "snbt.parser.", "permissions.requires.",
                  "clear.failed.", "slot.", "command.")
# Within those, texts that are not replies (help texts of the selector options).
NOT_REPLIES = re.compile(r"^argument\.entity\.(options\.[a-z_]+\.description|selector\."
                         r"(allEntities|allPlayers|nearestEntity|nearestPlayer|randomPlayer|self))$")
# Texts that frame a parse error rather than being one.
FRAMING = {"command.context.here", "command.context.parse_error"}

# A commands.<name>.* key whose last parts say the command did nothing.
FAILURE_PARTS = re.compile(
    r"\.(fail|failed|failure|fail_count|invalid\w*|unknown|toomany\w*|toobig|unchanged|already\w*|"
    r"duplicate|null|not_\w+|no_\w+|cannot_\w+|cant_\w+|expected_\w+|error|instantiationFailure|"
    r"peaceful|uuid|loop|wrong_\w+)(\.|$)")
# Failures whose key reads like a success's ("multiple" and "self" name the targets elsewhere).
NAMED_FAILURES = {"commands.data.get.multiple", "commands.spectate.self"}


def kind_of(key):
    if key in FRAMING:
        return "framing"
    if key.startswith(ERROR_PREFIXES):
        return None if NOT_REPLIES.match(key) else "failure"
    parts = key.split(".")
    if parts[0] != "commands" or len(parts) < 3 or parts[1] not in COMMANDS:
        return None
    tail = "." + ".".join(parts[2:])
    if key in NAMED_FAILURES or FAILURE_PARTS.search(tail):
        return "failure"
    return "reply"


def npm(*args, cwd=None):
    return subprocess.run(["npm", *args], cwd=cwd, check=True, capture_output=True, text=True).stdout


def read_package(args):
    """(package version, {member path under data/: text}) for the files this script reads."""
    if args.source:
        root = pathlib.Path(args.source)
        version = json.loads((root / "package.json").read_text())["version"]
        data = root / "minecraft-data" / "data"
        return version, lambda rel: (data / rel).read_text(encoding="utf-8")
    version = args.package or npm("view", "minecraft-data", "version").strip()
    tmp = tempfile.mkdtemp(prefix="minecraft-data-")
    atexit.register(shutil.rmtree, tmp, True)
    name = npm("pack", "--silent", f"minecraft-data@{version}", cwd=tmp).strip().splitlines()[-1]
    tar = tarfile.open(pathlib.Path(tmp) / name)

    def read(rel):
        return tar.extractfile(f"package/minecraft-data/data/{rel}").read().decode("utf-8")

    return version, read


def newest_release(read):
    paths = json.loads(read("dataPaths.json"))["pc"]
    for game in reversed(list(paths)):
        lang = paths[game].get("language")
        ver = paths[game].get("version")
        if lang and ver and json.loads(read(f"{ver}/version.json")).get("releaseType") == "release":
            return game, lang
    sys.exit("no release with a language file in the package")


def cxx_string(text):
    out = []
    for ch in text:
        if ch in '"\\':
            out.append("\\" + ch)
        elif ch == "\n":
            out.append("\\n")
        elif ord(ch) < 0x20:
            out.append(f"\\x{ord(ch):02x}")
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--package", help="minecraft-data version (default: the newest)")
    parser.add_argument("--game", help="game version in the package (default: the newest release)")
    parser.add_argument("--from", dest="source", help="an unpacked minecraft-data package folder")
    args = parser.parse_args()

    package, read = read_package(args)
    if args.game:
        game, lang_path = args.game, json.loads(read("dataPaths.json"))["pc"][args.game]["language"]
    else:
        game, lang_path = newest_release(read)
    language = json.loads(read(f"{lang_path}/language.json"))

    rows = sorted((key, text, kind) for key, text in language.items() if (kind := kind_of(key)))
    lines = [
        "// Generated by generate.py from npm minecraft-data " + package + ", Java edition " + game +
        " (en_us).",
        "// Do not edit; run generate.py again for a newer game.",
        "#pragma once",
        "",
        '#include "game_texts.hpp"',
        "",
        "namespace ostrel::testing::game_texts {",
        "",
        f'inline constexpr std::string_view PACKAGE_VERSION = "{package}";',
        f'inline constexpr std::string_view GAME_VERSION = "{game}";',
        "",
        "inline constexpr GameText TABLE[] = {",
    ]
    for key, text, kind in rows:
        lines.append(f"    {{{cxx_string(key)}, {cxx_string(text)}, Kind::{kind}}},")
    lines += ["};", "", "}  // namespace ostrel::testing::game_texts", ""]
    OUT.write_text("\n".join(lines), encoding="utf-8")
    counts = {k: sum(1 for r in rows if r[2] == k) for k in ("failure", "reply", "framing")}
    print(f"{OUT.name}: minecraft-data {package}, game {game}: {counts}")


if __name__ == "__main__":
    main()
