#!/usr/bin/env python3
"""Runs scripts/retried-tests on ctest outputs: a test that failed and then passed is named, one
that passed at once or failed both times is not."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "retried-tests")

OUTPUT = """Test project /tmp/b
    Start 12: app.Suite.Flaky
1/4 Test #12: app.Suite.Flaky ...................***Failed    0.11 sec
    Start 12: app.Suite.Flaky
    Test #12: app.Suite.Flaky ...................   Passed    0.04 sec
    Start 13: road.Desktops/Road.Walk/Wayland  # GetParam() = 4-byte object <01-00 00-00>
2/4 Test #13: road.Desktops/Road.Walk/Wayland  # GetParam() = 4-byte object <01-00 00-00> ...***Timeout 300.01 sec
    Start 13: road.Desktops/Road.Walk/Wayland  # GetParam() = 4-byte object <01-00 00-00>
    Test #13: road.Desktops/Road.Walk/Wayland  # GetParam() = 4-byte object <01-00 00-00> ...   Passed   20.00 sec
3/4 Test #14: app.Suite.Good ....................   Passed    0.06 sec
4/4 Test #15: app.Suite.Broken ..................***Failed    0.06 sec
    Test #15: app.Suite.Broken ..................***Failed    0.06 sec
"""


class RetriedTestsTest(unittest.TestCase):
    def run_on(self, text):
        with tempfile.NamedTemporaryFile("w", suffix=".log", delete=False) as log:
            log.write(text)
        try:
            return subprocess.run(["bash", SCRIPT, log.name], capture_output=True, text=True,
                                  check=True).stdout
        finally:
            os.unlink(log.name)

    def test_names_the_tests_that_passed_only_at_a_second_try(self):
        self.assertEqual(self.run_on(OUTPUT).splitlines(), [
            "passed only at a second try: app.Suite.Flaky",
            "passed only at a second try: road.Desktops/Road.Walk/Wayland",
            "2 test(s) passed only at a second try",
        ])

    def test_says_nothing_when_every_test_passed_at_once(self):
        self.assertEqual(self.run_on("1/1 Test #1: good ......   Passed    0.06 sec\n"), "")


if __name__ == "__main__":
    sys.exit(unittest.main())
