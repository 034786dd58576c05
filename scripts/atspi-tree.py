#!/usr/bin/python3
"""The AT-SPI client of scripts/atspi-tree: finds the application of the given
process id on the accessibility bus and prints its accessible tree; settings
come from the ATSPI_TREE_* variables the shell script sets."""

import json
import os
import sys
import time

import pyatspi
from gi.repository import GLib

PID = int(sys.argv[1])
DELAY = float(os.environ.get("ATSPI_TREE_DELAY", "0"))
REPEAT = int(os.environ.get("ATSPI_TREE_REPEAT", "1"))
INTERVAL = float(os.environ.get("ATSPI_TREE_INTERVAL", "2"))
TIMEOUT = float(os.environ.get("ATSPI_TREE_TIMEOUT", "30"))
ALL_STATES = os.environ.get("ATSPI_TREE_ALL_STATES") == "1"
EXTENTS = os.environ.get("ATSPI_TREE_EXTENTS") == "1"
ACTIONS = [a for a in os.environ.get("ATSPI_TREE_ACTIONS", "").splitlines() if a]
TEXTS = [t for t in os.environ.get("ATSPI_TREE_TEXTS", "").splitlines() if t]

# The states that tell a listener something; the rest hold for nearly every
# element and are printed only on request.
TELLING = {
    pyatspi.STATE_CHECKABLE, pyatspi.STATE_CHECKED, pyatspi.STATE_INDETERMINATE,
    pyatspi.STATE_FOCUSABLE, pyatspi.STATE_FOCUSED, pyatspi.STATE_EDITABLE,
    pyatspi.STATE_SELECTED, pyatspi.STATE_PRESSED, pyatspi.STATE_EXPANDABLE,
    pyatspi.STATE_EXPANDED, pyatspi.STATE_ACTIVE, pyatspi.STATE_MODAL,
}

EVENTS = [
    "object:property-change:accessible-name",
    "object:property-change:accessible-description",
    "object:property-change:accessible-value",
    "object:state-changed:checked",
    "object:value-changed",
]

START = time.monotonic()


def alive():
    try:
        os.kill(PID, 0)
    except OSError:
        return False
    # A zombie has ended too.
    try:
        with open(f"/proc/{PID}/stat") as stat:
            return stat.read().split(") ")[-1][0] != "Z"
    except OSError:
        return False


def find_application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        try:
            app = desktop.getChildAtIndex(i)
            if app is not None and app.get_process_id() == PID:
                return app
        except Exception:  # an application that went away meanwhile
            continue
    return None


def wait_for_window():
    deadline = START + TIMEOUT
    while time.monotonic() < deadline:
        if not alive():
            sys.exit("atspi-tree: the program ended before showing a window")
        app = find_application()
        if app is not None:
            for i in range(app.childCount):
                window = app.getChildAtIndex(i)
                if window is not None and window.getState().contains(pyatspi.STATE_SHOWING):
                    return app
        time.sleep(0.2)
    sys.exit(f"atspi-tree: no window on the accessibility bus after {TIMEOUT:g} s"
             " (is the program a Qt/GTK program?)")


def describe(acc):
    parts = [acc.getRoleName(), json.dumps(acc.name, ensure_ascii=False)]
    if acc.description:
        parts.append("description=" + json.dumps(acc.description, ensure_ascii=False))
    states = acc.getState()
    try:
        value = acc.queryValue()
        parts.append(f"value={value.currentValue:g} ({value.minimumValue:g}..{value.maximumValue:g})")
    except NotImplementedError:
        pass
    if states.contains(pyatspi.STATE_EDITABLE):
        try:
            text = acc.queryText()
            parts.append("text=" + json.dumps(text.getText(0, -1), ensure_ascii=False))
        except NotImplementedError:
            pass
    if EXTENTS:
        try:
            box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            parts.append(f"at {box.x},{box.y} {box.width}x{box.height}")
        except NotImplementedError:
            parts.append("no extents")
    shown = [s for s in states.getStates() if ALL_STATES or s in TELLING]
    if not states.contains(pyatspi.STATE_SHOWING):
        shown.append("hidden")
    if shown:
        names = [s if isinstance(s, str) else pyatspi.stateToString(s) for s in shown]
        parts.append("[" + " ".join(names) + "]")
    return " ".join(parts)


def print_tree(acc, depth=0):
    print("  " * depth + describe(acc))
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            print_tree(child, depth + 1)


def elements(acc):
    yield acc
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            yield from elements(child)


def named(app, name):
    found = [e for e in elements(app) if e.name == name]
    if not found:
        print(f"atspi-tree: no element named {json.dumps(name)}", file=sys.stderr)
    return found


def run_action(app, request):
    name, _, action = request.rpartition(":")
    for element in named(app, name):
        try:
            actions = element.queryAction()
        except NotImplementedError:
            continue
        for i in range(actions.nActions):
            if actions.getName(i).lower() == action.lower():
                print(f"== {action} on {element.getRoleName()} {json.dumps(name)}")
                actions.doAction(i)
                return
    print(f"atspi-tree: {json.dumps(name)} has no action {action}", file=sys.stderr)


def set_text(app, request):
    name, _, text = request.partition("=")
    for element in named(app, name):
        try:
            editable = element.queryEditableText()
        except NotImplementedError:
            continue
        print(f"== text of {element.getRoleName()} {json.dumps(name)} set to {json.dumps(text)}")
        editable.setTextContents(text)
        return
    print(f"atspi-tree: {json.dumps(name)} is not editable", file=sys.stderr)


def on_event(event):
    try:
        source = event.source
        if source.get_application().get_process_id() != PID:
            return
        what = event.type
        if what.startswith("object:state-changed"):
            detail = f"= {event.detail1}"
        elif what.endswith("accessible-name"):
            detail = json.dumps(source.name, ensure_ascii=False)
        elif what.endswith("accessible-description"):
            detail = json.dumps(source.description, ensure_ascii=False)
        else:
            detail = str(event.any_data)
        print(f"   event {what} on {source.getRoleName()} {json.dumps(source.name)}: {detail}")
    except Exception as error:  # an element that went away meanwhile
        print(f"   event {event.type} (source gone: {error})")


def listen(app, seconds, first):
    """Prints the program's events for the given time; the first time, after
    running the requested actions and text changes."""
    def act():
        for request in TEXTS:
            set_text(app, request)
        for request in ACTIONS:
            run_action(app, request)
        return False

    if first and (ACTIONS or TEXTS):
        GLib.idle_add(act)
    GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop() or False)
    pyatspi.Registry.start()


def main():
    app = wait_for_window()
    if DELAY > 0:
        time.sleep(DELAY)
    for event in EVENTS:
        pyatspi.Registry.registerEventListener(on_event, event)
    prints = max(REPEAT, 2 if (ACTIONS or TEXTS) else 1)
    for n in range(prints):
        if not alive():
            sys.exit("atspi-tree: the program has ended")
        print(f"--- {app.name} (pid {PID}) at {time.monotonic() - START:.1f} s ---")
        print_tree(app)
        sys.stdout.flush()
        if n + 1 < prints:
            listen(app, INTERVAL, n == 0)


if __name__ == "__main__":
    main()
