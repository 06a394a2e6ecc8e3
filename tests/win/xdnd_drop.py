#!/usr/bin/env python3
"""Drops files onto the X window under a screen point, as a Linux file manager does (XDND).

Usage: xdnd_drop.py X Y FILE...

The files are offered as one text/uri-list of file:// URIs (each name percent-encoded from its
bytes, as file managers write them). The drag enters the window under (X, Y) that takes drops
(XdndAware, or the window its XdndProxy names), moves to the point, and is dropped there if the
window accepts it; the list is handed over when the window asks for the XdndSelection. Prints one
line and exits with
  0  "dropped ACTION on window ID": the window accepted the drop and finished it (XdndFinished);
     ID is the X window (in decimal, as xdotool names windows) the drag went to,
  3  "refused": the window would not take the drag (XdndStatus without accept), or finished the
     drop without taking it,
  1  anything else: no window there takes drops, or it did not answer in time.
"""

import os
import select
import sys
import time
from pathlib import Path

from Xlib import X, Xatom, display
from Xlib.protocol import event

# The protocol version offered; a window announces its own in XdndAware and the lower is used.
XDND_VERSION = 5
# Bounds every wait for the window: wine answers within milliseconds.
ANSWER_SECONDS = 10.0


def fail(message, code=1):
    print(f"xdnd_drop: {message}")
    sys.exit(code)


def drop_target(dpy, root, atoms, x, y):
    """The window under (X, Y) that takes drops, and the window its messages go to."""
    window = root
    while window:
        aware = window.get_full_property(atoms["XdndAware"], Xatom.ATOM)
        if aware is not None and aware.value:
            proxy = window.get_full_property(atoms["XdndProxy"], Xatom.WINDOW)
            messages = dpy.create_resource_object("window", proxy.value[0]) if proxy else window
            return window, messages, int(aware.value[0])
        child = window.translate_coords(root, x, y).child
        window = child if child else None
    return None, None, 0


def server_time(dpy, window, atoms):
    """A real server time for owning the selection (CurrentTime is not one)."""
    window.change_property(atoms["XdndTypeList"], Xatom.ATOM, 32, [atoms["text/uri-list"]])
    dpy.flush()
    while True:
        ev = next_event(dpy, time.monotonic() + ANSWER_SECONDS)
        if ev is None:
            fail("no PropertyNotify for the drag's own window")
        if ev.type == X.PropertyNotify and ev.window.id == window.id:
            return ev.time


def next_event(dpy, deadline):
    while not dpy.pending_events():
        left = deadline - time.monotonic()
        if left <= 0:
            return None
        select.select([dpy.fileno()], [], [], left)
    return dpy.next_event()


def send(dpy, target, message_type, data):
    target.send_event(
        event.ClientMessage(window=target, client_type=message_type, data=(32, data)),
        event_mask=0,
    )
    dpy.flush()


def answer_selection(dpy, ev, atoms, uri_list):
    """Hands the URI list to a window that asks for the drag's data."""
    prop = ev.property if ev.property != X.NONE else ev.target
    if ev.selection == atoms["XdndSelection"] and ev.target == atoms["text/uri-list"]:
        ev.requestor.change_property(prop, ev.target, 8, uri_list)
    else:
        prop = X.NONE
    ev.requestor.send_event(
        event.SelectionNotify(
            time=ev.time,
            requestor=ev.requestor,
            selection=ev.selection,
            target=ev.target,
            property=prop,
        ),
        event_mask=0,
    )
    dpy.flush()


def main():
    if len(sys.argv) < 4:
        fail("usage: xdnd_drop.py X Y FILE...", 2)
    x, y = int(sys.argv[1]), int(sys.argv[2])
    uris = [Path(os.path.abspath(name)).as_uri() for name in sys.argv[3:]]
    uri_list = "".join(uri + "\r\n" for uri in uris).encode("ascii")

    dpy = display.Display()
    root = dpy.screen().root
    names = ["XdndAware", "XdndProxy", "XdndSelection", "XdndTypeList", "XdndEnter",
             "XdndPosition", "XdndStatus", "XdndDrop", "XdndLeave", "XdndFinished",
             "XdndActionCopy", "text/uri-list"]
    atoms = {name: dpy.intern_atom(name) for name in names}

    target, messages, version = drop_target(dpy, root, atoms, x, y)
    if target is None:
        fail(f"no window at {x},{y} takes drops (none has XdndAware)")
    version = min(version, XDND_VERSION)

    source = root.create_window(-10, -10, 1, 1, 0, X.CopyFromParent,
                                override_redirect=True, event_mask=X.PropertyChangeMask)
    stamp = server_time(dpy, source, atoms)
    source.set_selection_owner(atoms["XdndSelection"], stamp)

    send(dpy, messages, atoms["XdndEnter"],
         [source.id, version << 24, atoms["text/uri-list"], 0, 0])
    send(dpy, messages, atoms["XdndPosition"],
         [source.id, 0, (x << 16) | y, stamp, atoms["XdndActionCopy"]])

    dropped = False
    deadline = time.monotonic() + ANSWER_SECONDS
    while True:
        ev = next_event(dpy, deadline)
        if ev is None:
            stage = "XdndFinished" if dropped else "XdndStatus"
            fail(f"window 0x{target.id:x} sent no {stage} within {ANSWER_SECONDS:g} s")
        if ev.type == X.SelectionRequest:
            answer_selection(dpy, ev, atoms, uri_list)
        elif ev.type == X.ClientMessage and ev.window.id == source.id:
            data = ev.data[1]
            if ev.client_type == atoms["XdndStatus"] and not dropped:
                if not data[1] & 1:
                    send(dpy, messages, atoms["XdndLeave"], [source.id, 0, 0, 0, 0])
                    fail("refused", 3)
                send(dpy, messages, atoms["XdndDrop"], [source.id, 0, stamp, 0, 0])
                dropped = True
                deadline = time.monotonic() + ANSWER_SECONDS
            elif ev.client_type == atoms["XdndFinished"] and dropped:
                # Before version 5 a finished drop says nothing of whether it was taken.
                if version >= 5 and not data[1] & 1:
                    fail("refused", 3)
                action = dpy.get_atom_name(data[2]) if version >= 5 and data[2] else "taken"
                print(f"xdnd_drop: dropped {action} on window {target.id}")
                return


if __name__ == "__main__":
    main()
