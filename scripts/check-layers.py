#!/usr/bin/env python3
"""Checks that dependencies between the folders of src/ point one way.

Each folder has a layer; a file may include headers of its own folder and of
folders on lower layers, never of a folder on its own layer or above. Only
src/platform/gtk/ may include the toolkit (GTK, GDK, GLib, WebKit).

Usage: scripts/check-layers.py [source-root]   (prints each offence; exit 1 if any)
"""
import os
import re
import sys

# Lowest first; folders on one line share a layer and may not include each other.
LAYERS = [
    ['common'],
    ['url', 'assets'],
    ['config'],
    ['bridge'],
    ['platform', 'site'],
    ['game', 'update'],
    ['app'],
]
RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}
TOOLKIT = re.compile(r'#\s*include\s*<(gtk|gdk|glib|gio|webkit2|jsc|libsoup)[/.-]')
LOCAL = re.compile(r'#\s*include\s*"([a-z_]+)/')


def offences(root):
    src = os.path.join(root, 'src')
    for folder in sorted(os.listdir(src)):
        if not os.path.isdir(os.path.join(src, folder)):
            continue
        if folder not in RANK:
            yield f'src/{folder}: folder has no layer in scripts/check-layers.py'
            continue
        for directory, _, files in os.walk(os.path.join(src, folder)):
            relative_directory = os.path.relpath(directory, root)
            in_toolkit_backend = relative_directory.startswith(os.path.join('src', 'platform', 'gtk'))
            for name in files:
                if not name.endswith(('.h', '.cpp', '.in')):
                    continue
                path = os.path.join(relative_directory, name)
                with open(os.path.join(root, path), encoding='utf-8') as source:
                    for number, line in enumerate(source, 1):
                        used = LOCAL.match(line.strip())
                        if used and used.group(1) in RANK:
                            other = used.group(1)
                            if other != folder and RANK[other] >= RANK[folder]:
                                yield f'{path}:{number}: {folder}/ may not include {other}/'
                        if TOOLKIT.match(line.strip()) and not in_toolkit_backend:
                            yield f'{path}:{number}: only src/platform/gtk/ includes the toolkit'


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..')
    found = list(offences(os.path.abspath(root)))
    for offence in found:
        print(offence)
    if found:
        sys.exit(1)
    print('layers: every include points down')


if __name__ == '__main__':
    main()
