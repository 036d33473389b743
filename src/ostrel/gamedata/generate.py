#!/usr/bin/env python3
"""Writes the game's own data the program reads, from npm minecraft-data.

Usage: generate.py [--package VERSION] [--from FOLDER]

  failure_texts.hpp  every failure text of the commands the program sends (en_us): the language
                     files of the game the program installs and of the newest release in the
                     package (a server the streamer names may be newer), each with the reason a
                     job waits for it, or none when the reply refuses the command for good (all
                     but UNCLEAR).
  stack_sizes.hpp    the items of the game the program installs that stack to fewer than 64.

The game the program installs is MC_VERSION in src/ostrel/server/server_setup.hpp. Without --from,
`npm pack minecraft-data@VERSION` (newest without --package) fetches the package tarball into a
temporary folder; --from reads an unpacked package folder instead. Only the language files, the
item lists and the version lists are read. The tables are committed: the build and CI never run
this script. tests/support/game_texts/generate.py reads the package and sorts the texts with the
functions here.
"""

import argparse
import atexit
import json
import pathlib
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
SERVER_SETUP = HERE.parent / "server" / "server_setup.hpp"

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

# Failures for a cause that can change by itself, with the reason a job shows while it waits:
# every other failure text says the command cannot work as sent, and the job is refused with it.
WAITS = {
    "argument.entity.notfound.player": "the player is not online",
    "argument.player.unknown": "the player is not online",
    "argument.entity.notfound.entity": "the player is not there",
    "argument.pos.unloaded": "the chunk is still loading",
    "argument.pos.outofworld": "the player is outside the world",
    "commands.execute.conditional.fail": "the game's condition is not met yet",
    "commands.execute.conditional.fail_count": "the game's condition is not met yet",
}

# Failures that say neither: the server's own error running the command ("An unexpected error
# occurred"), which the same command may not meet again. Left out of the table, so such a reply
# counts toward the bound of unclear replies.
UNCLEAR = {"command.failed"}


def kind_of(key):
    """"failure", "reply" or "framing" for a reply text of the commands above; None otherwise."""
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


def read_package(package=None, source=None):
    """(package version, read(path under data/) -> text) for an unpacked folder or the npm tarball."""
    if source:
        root = pathlib.Path(source)
        version = json.loads((root / "package.json").read_text())["version"]
        data = root / "minecraft-data" / "data"
        return version, lambda rel: (data / rel).read_text(encoding="utf-8")
    version = package or npm("view", "minecraft-data", "version").strip()
    tmp = tempfile.mkdtemp(prefix="minecraft-data-")
    atexit.register(shutil.rmtree, tmp, True)
    name = npm("pack", "--silent", f"minecraft-data@{version}", cwd=tmp).strip().splitlines()[-1]
    tar = tarfile.open(pathlib.Path(tmp) / name)

    def read(rel):
        return tar.extractfile(f"package/minecraft-data/data/{rel}").read().decode("utf-8")

    return version, read


def newest_release(read):
    """The newest release game version with a language file, and that file's folder."""
    paths = json.loads(read("dataPaths.json"))["pc"]
    for game in reversed(list(paths)):
        lang = paths[game].get("language")
        ver = paths[game].get("version")
        if lang and ver and json.loads(read(f"{ver}/version.json")).get("releaseType") == "release":
            return game, lang
    sys.exit("no release with a language file in the package")


def data_path(read, game, what):
    try:
        return json.loads(read("dataPaths.json"))["pc"][game][what]
    except KeyError:
        sys.exit(f"the package has no {what} for game {game}")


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


def installed_game():
    found = re.search(r'MC_VERSION = "([^"]+)"', SERVER_SETUP.read_text(encoding="utf-8"))
    if not found:
        sys.exit(f"no MC_VERSION in {SERVER_SETUP}")
    return found.group(1)


def fixed_length(text):
    """The characters of a text outside its %s / %1$s places."""
    return len(re.sub(r"%(\d+\$)?s", "", text.replace("%%", "%")))


def header(package, games, lines):
    return [
        f"// Generated by generate.py from npm minecraft-data {package}, Java edition {games}.",
        "// Do not edit; run generate.py again for a newer game.",
        "#pragma once",
        "",
        "#include <string_view>",
        "",
        "namespace ostrel::gamedata {",
        "",
        *lines,
        "}  // namespace ostrel::gamedata",
        "",
    ]


def failure_texts(package, read, installed, newest):
    rows = {}
    for game in dict.fromkeys((installed, newest)):
        language = json.loads(read(f"{data_path(read, game, 'language')}/language.json"))
        for key, text in language.items():
            if kind_of(key) != "failure" or key in UNCLEAR:
                continue
            # A text with (nearly) no words of its own would match any reply.
            if fixed_length(text) < 6:
                print(f"left out {key}: {text!r}", file=sys.stderr)
                continue
            rows[(key, text)] = WAITS.get(key, "")
    unknown = set(WAITS) - {key for key, _ in rows}
    if unknown:
        sys.exit(f"WAITS names keys the language files lack: {sorted(unknown)}")
    body = [
        f'inline constexpr std::string_view FAILURES_PACKAGE = "{package}";',
        f'inline constexpr std::string_view FAILURES_GAMES = "{installed}, {newest}";',
        "",
        "// A failure text of the game: its language key, its text with Java's %s / %1$s places, and",
        "// the reason a job waits when the reply says it; an empty reason refuses the job for good.",
        "struct FailureText {",
        "    std::string_view key;",
        "    std::string_view text;",
        "    std::string_view wait;",
        "};",
        "",
        "inline constexpr FailureText FAILURE_TEXTS[] = {",
    ]
    for (key, text), wait in sorted(rows.items()):
        body.append(f"    {{{cxx_string(key)}, {cxx_string(text)}, {cxx_string(wait)}}},")
    body += ["};", ""]
    (HERE / "failure_texts.hpp").write_text("\n".join(header(package, installed + " and " + newest, body)),
                                            encoding="utf-8")
    waits = sum(1 for wait in rows.values() if wait)
    print(f"failure_texts.hpp: {len(rows)} texts, {waits} of them waits")


def stack_sizes(package, read, installed):
    items = json.loads(read(f"{data_path(read, installed, 'items')}/items.json"))
    small = sorted((item["name"], item["stackSize"]) for item in items if item["stackSize"] != 64)
    body = [
        f'inline constexpr std::string_view ITEMS_PACKAGE = "{package}";',
        f'inline constexpr std::string_view ITEMS_GAME = "{installed}";',
        "",
        "struct StackSize {",
        "    std::string_view id;  // without its namespace",
        "    int size;",
        "};",
        "",
        "// Every item of the game that stacks to fewer than 64, sorted by id; all others stack to 64.",
        "inline constexpr StackSize SMALL_STACKS[] = {",
    ]
    body += [f"    {{{cxx_string(name)}, {size}}}," for name, size in small]
    body += ["};", ""]
    (HERE / "stack_sizes.hpp").write_text("\n".join(header(package, installed, body)), encoding="utf-8")
    print(f"stack_sizes.hpp: {len(items)} items of {installed}, {len(small)} stack to fewer than 64")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--package", help="minecraft-data version (default: the newest)")
    parser.add_argument("--from", dest="source", help="an unpacked minecraft-data package folder")
    args = parser.parse_args()
    package, read = read_package(args.package, args.source)
    installed = installed_game()
    newest, _ = newest_release(read)
    failure_texts(package, read, installed, newest)
    stack_sizes(package, read, installed)


if __name__ == "__main__":
    main()
