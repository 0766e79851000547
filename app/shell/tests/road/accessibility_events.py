#!/usr/bin/python3
"""Listens to one program's accessibility events as a screen reader does, and asks each event's
source about itself straight over the bus as the event comes, as a screen reader does to read
it. A source that no longer answers was destroyed before anyone could read it: the program told
of an object that was already gone. Prints "ready" once listening, one line per such event:

    gone <event type> <path>

and, when its input closes or it gets SIGTERM, "done events=<count> gone=<count>" over the
events of the program in between.

Usage: accessibility_events.py <pid>
"""

import signal
import sys
import threading

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

EVENTS = (
    "object:property-change",
    "object:state-changed",
    "object:children-changed",
    "object:text-changed",
    "object:visible-data-changed",
    "focus:",
)

stopping = threading.Event()
counts = {"events": 0, "gone": 0}


def gone(source):
    try:
        source.clear_cache()
        return source.get_role() == Atspi.Role.INVALID
    except GLib.Error:
        return True


def main():
    pid = int(sys.argv[1])
    signal.signal(signal.SIGTERM, lambda *_: stopping.set())
    threading.Thread(target=lambda: (sys.stdin.read(), stopping.set()), daemon=True).start()
    Atspi.init()

    def heard(event):
        try:
            # The process of the connection that sent it, which outlives the object.
            if event.source is None or event.source.get_process_id() != pid:
                return
        except GLib.Error:
            return
        counts["events"] += 1
        if gone(event.source):
            counts["gone"] += 1
            print(f"gone {event.type} {event.source.path}", flush=True)

    listener = Atspi.EventListener.new(heard)
    for kind in EVENTS:
        listener.register(kind)
    print("ready", flush=True)
    context = GLib.MainContext.default()
    while not stopping.is_set():
        context.iteration(False) or stopping.wait(0.02)
    print(f"done events={counts['events']} gone={counts['gone']}", flush=True)


if __name__ == "__main__":
    main()
