#!/usr/bin/env python3
"""Runs scripts/check-finished on a tiny generated tree: once as it should be, then once per
forbidden form in a product file, each expecting failure and the line that names it."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                       "check-finished")

# Tests and test support may name stand-ins; "standing" and "stand in" are plain words.
GOOD = {
    "app/a/A.h": "// The link standing for the folder may stand in its place.\n",
    "app/a/tests/ATests.cpp": "struct StandInThing {}; // a stand-in, not built yet\n",
    "platform/fake/Fake.h": "// a stand-in\n",
    "ParlivoMCP/fuzz/Fuzz.cpp": "// not built yet\n",
    "bench/B.cpp": "// the stand-in remote\n",
}

BROKEN = [
    ("app/a/B.h", "\nclass StandInExecutor;\n", "app/a/B.h:2: class StandInExecutor;"),
    ("macro-platform/M.cpp", "// Stand-ins until then\n", "macro-platform/M.cpp:1: // Stand-ins until then"),
    ("resources/strings/en.json", '{"k": "Not built yet"}\n',
     'resources/strings/en.json:1: {"k": "Not built yet"}'),
    ("app/a/CMakeLists.txt", "# a stand-in\n", "app/a/CMakeLists.txt:1: # a stand-in"),
]


def write(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as file:
            file.write(text)


def run(root):
    return subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)


class CheckFinishedTest(unittest.TestCase):
    def test_a_finished_tree_passes(self):
        with tempfile.TemporaryDirectory() as root:
            write(root, GOOD)
            result = run(root)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertEqual(result.stdout, "")

    def test_each_forbidden_form_in_the_product_fails(self):
        for path, text, line in BROKEN:
            with self.subTest(path=path), tempfile.TemporaryDirectory() as root:
                write(root, GOOD)
                write(root, {path: text})
                result = run(root)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertEqual(result.stdout.splitlines(), [line])


if __name__ == "__main__":
    unittest.main()
