#!/usr/bin/env python3
"""Fails when findChild/findChildren looks up one of our classes that has no Q_OBJECT.

Such a lookup compares meta-objects, and a class without one shares its base's: every widget of
the base matches and is then used as the class (a read past the object, met only under the
sanitizers). Usage: meta_object_lookups.py <source root>"""
import os
import re
import sys

root = sys.argv[1]
folders = [os.path.join(root, d) for d in ("src", "tests", "bench")]
sources = []
for folder in folders:
    for here, _, names in os.walk(folder):
        sources += [os.path.join(here, n) for n in names if n.endswith((".hpp", ".cpp", ".h"))]

declared = {}  # class name -> has Q_OBJECT in some declaration of that name
head = re.compile(r"\b(?:class|struct)\s+(\w+)\s*(?:final\s*)?:[^{;()]*\{")
for path in sources:
    text = open(path, encoding="utf-8", errors="replace").read()
    for m in head.finditer(text):
        # Q_OBJECT opens the class body; look at its first statements only.
        body = re.sub(r"//[^\n]*", "", text[m.end():m.end() + 600])
        declared[m.group(1)] = declared.get(m.group(1), False) or "Q_OBJECT" in body.split(";", 1)[0]

lookup = re.compile(r"\bfindChild(?:ren)?\s*<\s*(?:const\s+)?([\w:]+)\s*\*")
faults = []
for path in sources:
    for number, line in enumerate(open(path, encoding="utf-8", errors="replace"), 1):
        code = line.split("//", 1)[0]
        for m in lookup.finditer(code):
            name = m.group(1).split("::")[-1]
            if declared.get(name) is False:
                faults.append(f"{os.path.relpath(path, root)}:{number}: {name} has no Q_OBJECT")
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
