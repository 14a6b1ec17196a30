#!/usr/bin/env python3
"""Checks that dependencies between the folders of src/ point one way.

Each folder has a layer; a file may include headers of its own folder and of
folders on lower layers, never of a folder on its own layer or above. Only
src/platform/gtk/ may include the toolkit (GTK, GDK, GLib, WebKit).

Links are held to the same rule, since a link needs no include: a target made
in src/<folder>/CMakeLists.txt, or from a source file of src/<folder>/, may
link the valdora_* targets of its own folder and of lower layers only.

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


CMAKE_COMMAND = re.compile(r'\b(add_library|add_executable|target_sources|target_link_libraries|foreach)\s*\(([^)]*)\)', re.S)
# A source of another folder, not one of its tests' helpers.
SOURCE_IN_SRC = re.compile(r'\$\{(?:PROJECT|CMAKE)_SOURCE_DIR\}/src/([a-z_]+)/(?!tests/)')


def cmake_words(arguments):
    words = []
    for line in arguments.splitlines():
        words += line.split('#', 1)[0].split()
    return words


def link_offences(root):
    """Reads every src/<folder>/CMakeLists.txt: where each target is made,
    which folders its named sources come from, and what it links."""
    src = os.path.join(root, 'src')
    folders_of = {}  # target -> the folders it is made from
    home = {}  # target -> the folder whose CMakeLists.txt makes it
    links = []  # (CMakeLists path, target, linked target)
    for folder in sorted(os.listdir(src)):
        lists = os.path.join(src, folder, 'CMakeLists.txt')
        if folder not in RANK or not os.path.isfile(lists):
            continue
        path = os.path.relpath(lists, root)
        with open(lists, encoding='utf-8') as text:
            commands = [(name, cmake_words(arguments)) for name, arguments in CMAKE_COMMAND.findall(text.read())]
        loops = {}
        for name, words in commands:
            if name == 'foreach' and len(words) > 1:
                loops[words[0]] = words[1:]
        for name, words in commands:
            if not words or name == 'foreach':
                continue
            target = words[0]
            if name in ('add_library', 'add_executable', 'target_sources'):
                if name != 'target_sources':
                    home[target] = folder
                made_from = folders_of.setdefault(target, {folder})
                for word in words[1:]:
                    made_from.update(SOURCE_IN_SRC.findall(word))
            else:
                for word in words[1:]:
                    variable = re.fullmatch(r'\$\{(\w+)\}', word)
                    for linked in loops.get(variable.group(1), []) if variable else [word]:
                        if linked.startswith('valdora_'):
                            links.append((path, target, linked))
    for path, target, linked in links:
        other = home.get(linked)
        if other is None:
            continue
        for folder in sorted(folders_of.get(target, {home.get(target)}) - {None}):
            if other != folder and RANK[other] >= RANK[folder]:
                yield f'{path}: {target} (made from src/{folder}/) may not link {linked} ({other}/)'


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..')
    found = list(offences(os.path.abspath(root))) + list(link_offences(os.path.abspath(root)))
    for offence in found:
        print(offence)
    if found:
        sys.exit(1)
    print('layers: every include and every link points down')


if __name__ == '__main__':
    main()
