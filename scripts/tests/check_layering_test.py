#!/usr/bin/env python3
"""Runs scripts/check-layering on a tiny generated tree: once as it should be, then once per
broken rule, each expecting failure and the line that names the file, the include and the rule."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                       "check-layering")

TABLE = """\
# module | may include | tests also
kit      |             |
app/a    | kit Qt      | app/b
app/b    | kit         |
generated | made | app/b
never | kit | Qt app/*
"""

# A tree that keeps every rule: own, allowed, generated, relative, system and moc includes.
GOOD = {
    "cmake/layering.txt": TABLE,
    "kit/Kit.h": "#include <string>\n",
    "app/a/A.h": '#include "kit/Kit.h"\n',
    "app/a/A.cpp": '#include "app/a/A.h"\n#include "A.h"\n#include <QObject>\n#include "A.moc"\n',
    "app/a/tests/ATests.cpp": '#include "app/b/B.h"\n#include <gtest/gtest.h>\n',
    "app/b/B.h": '#include "kit/Kit.h"\n#include "made/Info.h"\n',
    "scripts/elsewhere/X.cpp": '#include "app/b/B.h"\n',
}

# One file added to (or replacing one of) the good tree, and the line the checker must print.
BROKEN = [
    ("app/b/B.cpp", '#include <vector>\n#include "app/a/A.h"\n',
     'app/b/B.cpp:2: includes "app/a/A.h": app/b may include kit'),
    ("app/b/B.cpp", '#include "../a/A.h"\n',
     'app/b/B.cpp:1: includes "../a/A.h": app/b may include kit'),
    ("app/a/A2.cpp", '#include "app/b/B.h"\n',
     'app/a/A2.cpp:1: includes "app/b/B.h": app/a may include kit, Qt'),
    ("app/b/tests/BTests.cpp", '#include "app/a/A.h"\n',
     "app/b/tests/BTests.cpp:1: includes \"app/a/A.h\": app/b's tests may include kit"),
    ("app/b/B.cpp", "#include <QString>\n",
     "app/b/B.cpp:1: includes <QString>: app/b may include kit"),
    ("kit/Kit.cpp", "#include <QtCore/QString>\n",
     "kit/Kit.cpp:1: includes <QtCore/QString>: kit never includes Qt, app/*"),
    ("kit/Kit.cpp", '#include "made/Info.h"\n',
     'kit/Kit.cpp:1: includes "made/Info.h": kit never includes Qt, app/*'),
    ("app/a/A2.cpp", '#include "app/c/C.h"\n',
     'app/a/A2.cpp:1: includes "app/c/C.h": app/c is no module of cmake/layering.txt'),
    ("app/c/C.cpp", "\n", "app/c/C.cpp: lies in no module of cmake/layering.txt"),
    ("cmake/layering.txt", TABLE.replace("kit      |  ", "kit      | app/b"),
     "cmake/layering.txt:2: kit lists app/b: kit never includes Qt, app/*"),
]


def run_checker(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as file:
                file.write(text)
        done = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
        return done.returncode, done.stdout.splitlines()


class CheckLayeringTest(unittest.TestCase):
    def test_a_tree_that_keeps_the_rules_passes(self):
        code, lines = run_checker(GOOD)
        self.assertEqual(lines, ["check-layering: 10 includes in 5 files follow cmake/layering.txt"])
        self.assertEqual(code, 0)

    def test_each_broken_rule_fails_naming_file_include_and_rule(self):
        for path, text, expected in BROKEN:
            with self.subTest(path=path, text=text):
                code, lines = run_checker(dict(GOOD, **{path: text}))
                self.assertEqual(code, 1)
                self.assertEqual(lines[:-1], [expected])
                self.assertTrue(lines[-1].startswith("check-layering: "), lines[-1])


if __name__ == "__main__":
    unittest.main()
