#!/usr/bin/env python3
"""Adds keys to a JSON settings file, one at a time, as a user's script does:
each one a read of the whole file, a change and a write, in place or as a new
copy renamed over it. Prints each key's number once it is written. With
"removing", each edit also removes the key "held<number>" the file held.

    settings_key_adder.py FILE COUNT in-place|rename [removing]
"""
import json
import os
import sys
import tempfile
import time

path, count, how = sys.argv[1], int(sys.argv[2]), sys.argv[3]
removing = len(sys.argv) > 4 and sys.argv[4] == "removing"


def read_settings():
    while True:
        try:
            with open(path, encoding="utf-8") as file:
                settings = json.load(file)
            if isinstance(settings, dict):
                return settings
        except (OSError, ValueError):
            pass
        time.sleep(0.001)


for number in range(1, count + 1):
    settings = read_settings()
    settings["outside%04d" % number] = number
    if removing:
        settings.pop("held%04d" % number, None)
    text = json.dumps(settings, indent=2)
    if how == "rename":
        fd, temporary = tempfile.mkstemp(dir=os.path.dirname(path), prefix=".edit-")
        with os.fdopen(fd, "w", encoding="utf-8") as file:
            file.write(text)
        os.replace(temporary, path)
    else:
        with open(path, "w", encoding="utf-8") as file:
            file.write(text)
    print(number, flush=True)
    time.sleep(0.004)
