#!/usr/bin/env python3
"""The layer check on small trees: each case a tree of a few files, and the
offences the check must report for it (none for a sound tree)."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'check-layers.py')

# Folders every tree has, each with a library named after it.
BASE = {
    f'src/{folder}/CMakeLists.txt': f'add_library(valdora_{folder} STATIC {folder}.cpp)\n'
    for folder in ('common', 'url', 'assets', 'config', 'bridge', 'platform', 'site', 'game', 'update', 'app')
}

CASES = [
    ('a sound tree', {
        'src/game/CMakeLists.txt': 'add_library(valdora_game STATIC game.cpp)\n'
                                   'target_link_libraries(valdora_game PUBLIC valdora_platform valdora_common)\n',
        'src/game/game.cpp': '#include "platform/shell.h"\n#include "game/game.h"\n',
    }, []),
    ('an include upwards', {
        'src/platform/platform.cpp': '#include "game/link_rules.h"\n',
    }, ['src/platform/platform.cpp:1: platform/ may not include game/']),
    ('an include across a layer', {
        'src/site/site.cpp': '#include "platform/shell.h"\n',
    }, ['src/site/site.cpp:1: site/ may not include platform/']),
    ('a library linking upwards', {
        'src/platform/CMakeLists.txt': 'add_library(valdora_platform STATIC platform.cpp)\n'
                                       'target_link_libraries(valdora_platform\n  PUBLIC valdora_url # the parser\n  PRIVATE valdora_update)\n',
    }, ['src/platform/CMakeLists.txt: valdora_platform (made from src/platform/) may not link valdora_update (update/)']),
    ('a target of a higher folder made from a lower folder\'s source', {
        'src/app/CMakeLists.txt': 'add_library(valdora_app STATIC app.cpp)\n'
                                  'add_library(valdora_extension MODULE ${PROJECT_SOURCE_DIR}/src/platform/gtk/extension.cpp)\n'
                                  'target_link_libraries(valdora_extension PRIVATE valdora_game)\n',
    }, ['src/app/CMakeLists.txt: valdora_extension (made from src/platform/) may not link valdora_game (game/)']),
    ('a link named through a loop', {
        'src/site/CMakeLists.txt': 'add_library(valdora_site STATIC site.cpp)\n'
                                   'foreach(subsystem valdora_url valdora_game)\n'
                                   '  target_link_libraries(valdora_site PUBLIC ${subsystem})\nendforeach()\n',
    }, ['src/site/CMakeLists.txt: valdora_site (made from src/site/) may not link valdora_game (game/)']),
    ('a test program built with a lower folder\'s test helper', {
        'src/update/CMakeLists.txt': 'add_library(valdora_update STATIC update.cpp)\n'
                                     'add_executable(update_tests a_test.cpp ${PROJECT_SOURCE_DIR}/src/site/tests/servers.cpp)\n'
                                     'target_link_libraries(update_tests PRIVATE valdora_update)\n',
    }, []),
]


class CheckLayers(unittest.TestCase):
    def test_cases(self):
        for name, files, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                for path, text in {**BASE, **files}.items():
                    os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                    with open(os.path.join(root, path), 'w', encoding='utf-8') as file:
                        file.write(text)
                run = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
                if expected:
                    self.assertEqual(run.returncode, 1, run.stdout)
                    self.assertEqual(run.stdout.splitlines(), expected)
                else:
                    self.assertEqual(run.returncode, 0, run.stdout)


if __name__ == '__main__':
    unittest.main()
