#!/usr/bin/python3
"""Reads one program's accessible tree over and over, as a screen reader does while a window
changes: it listens to the toolkit's events (so the program sends them) and walks every element
with its role, name, states, relations, actions, place and text, straight over the bus. As a
screen reader that keeps what it counted, it also asks for an element's children by the count it
had of them on its last walk, which may be more than there are now (an element must answer such
a question with nothing). It runs until its input closes or it gets SIGTERM, printing one line
per walk:

    walk <number> elements=<count> vanished=<count>

and at its end "done walks=<count>". An element that goes while it is read counts as vanished:
windows change under a screen reader all the time, and that is no error of the reader's.

Usage: accessibility_reader.py <pid>
"""

import signal
import sys
import threading

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

EVENTS = (
    "object:children-changed",
    "object:state-changed",
    "object:property-change",
    "object:text-changed",
    "object:visible-data-changed",
    "focus:",
    "window:",
)

stopping = threading.Event()


def stop(*_):
    stopping.set()


def watch_input():
    # The test closes the reader's input to end it.
    sys.stdin.read()
    stopping.set()


def drain_events():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def application_of(pid):
    desktop = Atspi.get_desktop(0)
    desktop.clear_cache()
    for index in range(desktop.get_child_count()):
        try:
            application = desktop.get_child_at_index(index)
            if application is not None and application.get_process_id() == pid:
                return application
        except GLib.Error:
            continue
    return None


# The number of children each element had on the last walk, by its path.
counted = {}


def read_element(element):
    """Everything a screen reader reads of one element, and its children."""
    element.get_role()
    element.get_name()
    element.get_description()
    element.get_state_set()
    element.get_attributes()
    element.get_index_in_parent()
    element.get_parent()
    for relation in element.get_relation_set():
        for target in range(relation.get_n_targets()):
            relation.get_target(target)
    action = element.get_action_iface()
    if action is not None:
        for index in range(action.get_n_actions()):
            action.get_action_name(index)
            action.get_action_description(index)
    component = element.get_component_iface()
    if component is not None:
        component.get_extents(Atspi.CoordType.SCREEN)
    text = element.get_text_iface()
    if text is not None:
        text.get_text(0, text.get_character_count())
    children = []
    count = element.get_child_count()
    path = element.path
    for index in range(max(count, counted.get(path, 0))):
        try:
            child = element.get_child_at_index(index)
        except GLib.Error:
            child = None
        if child is not None and index < count:
            children.append(child)
    counted[path] = count
    return children


def walk(application):
    elements = 0
    vanished = 0
    pending = [application]
    while pending and not stopping.is_set():
        element = pending.pop()
        try:
            # Straight over the bus, as the program is now.
            element.clear_cache()
            pending.extend(read_element(element))
            elements += 1
        except GLib.Error:
            vanished += 1
        drain_events()
    return elements, vanished


def main():
    pid = int(sys.argv[1])
    signal.signal(signal.SIGTERM, stop)
    threading.Thread(target=watch_input, daemon=True).start()
    Atspi.init()
    listener = Atspi.EventListener.new(lambda event: None)
    for kind in EVENTS:
        listener.register(kind)
    walks = 0
    while not stopping.is_set():
        application = application_of(pid)
        if application is None:
            stopping.wait(0.05)
            drain_events()
            continue
        application.set_cache_mask(Atspi.Cache.NONE)
        elements, vanished = walk(application)
        walks += 1
        print(f"walk {walks} elements={elements} vanished={vanished}", flush=True)
    print(f"done walks={walks}", flush=True)


if __name__ == "__main__":
    main()
