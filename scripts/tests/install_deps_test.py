#!/usr/bin/env python3
"""Runs scripts/install-deps as a user without root, with stand-in dpkg-query, sudo, apt-get and
id on PATH: a machine where an administrator installed the build and run packages only. Building
and running must not ask for root there; the tests' packages must be asked for with --test."""

import os
import stat
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "install-deps")

# Packages only the tests, benchmarks and fuzzers use; everything else counts as installed.
TEST_ONLY = ["copyq", "valgrind", "sway", "pocketsphinx", "libgtest-dev", "libbenchmark-dev",
             "clang", "xvfb", "ccache", "nodejs", "npm"]


def tool(folder, name, body):
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as file:
        file.write("#!/bin/sh\n" + body)
    os.chmod(path, stat.S_IRWXU)


class InstallDepsTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.bin = os.path.join(self.folder.name, "bin")
        self.calls = os.path.join(self.folder.name, "calls")
        os.mkdir(self.bin)
        missing = " ".join(TEST_ONLY)
        # dpkg-query -W -f=... NAME: installed unless NAME is one of the missing packages.
        tool(self.bin, "dpkg-query",
             'for name; do :; done\n'
             f'for m in {missing}; do [ "$name" = "$m" ] && exit 1; done\n'
             'printf "install ok installed"\n')
        tool(self.bin, "id", 'echo 1000\n')
        tool(self.bin, "sudo", f'echo "sudo $*" >> "{self.calls}"\necho "sudo: no" >&2\nexit 1\n')
        tool(self.bin, "apt-get", f'echo "apt-get $*" >> "{self.calls}"\nexit 1\n')

    def tearDown(self):
        self.folder.cleanup()

    def run_script(self, *args):
        # No node on PATH: the stand-ins and the shell's own tools only.
        env = {"PATH": self.bin + ":/usr/bin:/bin", "HOME": self.folder.name}
        for name in ("node", "npm"):
            if os.path.exists(os.path.join("/usr/bin", name)):
                tool(self.bin, name, "exit 0\n")
        return subprocess.run(["bash", SCRIPT, *args], env=env, capture_output=True, text=True,
                              timeout=60)

    def called(self):
        if not os.path.exists(self.calls):
            return ""
        with open(self.calls, encoding="utf-8") as file:
            return file.read()

    def test_building_and_running_ask_for_nothing_when_the_build_packages_are_there(self):
        result = self.run_script()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("everything is installed", result.stdout)
        self.assertEqual(self.called(), "")

    def test_the_tests_ask_for_their_own_packages(self):
        result = self.run_script("--test")
        self.assertNotEqual(result.returncode, 0)
        calls = self.called()
        self.assertIn("sudo apt-get update", calls)
        for package in ("copyq", "valgrind", "sway", "pocketsphinx", "libgtest-dev"):
            self.assertIn(package, result.stdout)

    def test_an_unknown_argument_is_refused(self):
        result = self.run_script("--everything")
        self.assertEqual(result.returncode, 2)
        self.assertIn("usage", result.stderr)
        self.assertEqual(self.called(), "")


if __name__ == "__main__":
    sys.exit(unittest.main())
