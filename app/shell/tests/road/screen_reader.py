#!/usr/bin/python3
"""Runs Orca, the distribution's screen reader, as /usr/bin/orca runs it with --debug-file, with
its speech going nowhere: no speech server is started, and what Orca would say is in its debug
log as "SPEECH OUTPUT: '<text>'" lines. Three things differ from a plain start, for tests:

- the log is written line by line (Orca's own is block buffered, so the last words would wait);
- the log holds Orca's information level (what it says and the events it takes or ignores),
  not every call it makes;
- it runs beside other screen readers of the same user (Orca refuses to start when another
  process named "orca" runs, and names its process so), since each road has a desktop and an
  accessibility bus of its own.

Usage: screen_reader.py <log file> <settings folder>
It ends on SIGTERM, as Orca does.
"""

import sys

ORCA = "/usr/bin/orca"


def main():
    log_file, settings_folder = sys.argv[1], sys.argv[2]

    from orca import debug, settings

    debug.debugLevel = debug.LEVEL_INFO
    debug.eventDebugLevel = debug.LEVEL_OFF
    debug.debugFile = open(log_file, "w", buffering=1, encoding="utf-8")
    # No speech server: speech goes nowhere, and its text to the log.
    settings.speechServerFactory = None
    settings.speechFactoryModules = []

    launcher = {"__name__": "orca_launcher", "__file__": ORCA}
    with open(ORCA, encoding="utf-8") as source:
        exec(compile(source.read(), ORCA, "exec"), launcher)
    launcher["otherOrcas"] = lambda: []
    launcher["setProcessName"] = lambda name: False
    sys.argv = [
        ORCA,
        "--user-prefs",
        settings_folder,
        # Nothing to hear, feel or see besides the log, and no echo of the keys the test types.
        "--disable",
        "braille,braille-monitor,sound,key-echo",
    ]
    sys.exit(launcher["main"]())


if __name__ == "__main__":
    main()
