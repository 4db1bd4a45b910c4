#!/usr/bin/python3
# A minimal accessibility client: counts the value changes that one program sends on the
# accessibility bus, by the role and name of the object that sent them, until standard input
# closes. Each object is asked who it is once, so that a flood of events is counted as it comes.
# Usage: a11y_value_events.py PID   (prints "listening" once registered, the counts at the end)
import collections
import os
import sys
import threading

import pyatspi
from gi.repository import GLib

pid = int(sys.argv[1])
counts = collections.Counter()
senders = {}  # object -> its role and name, or None when it belongs to another program


def sender(source):
    if source not in senders:
        try:
            mine = source.get_process_id() == pid
            senders[source] = f"{source.getRoleName()}:{source.name or '-'}" if mine else None
        except Exception:
            senders[source] = "unknown"
    return senders[source]


def on_value_change(event):
    who = sender(event.source)
    if who is not None:
        counts[who] += 1


def wait_for_end():
    sys.stdin.read()
    GLib.idle_add(pyatspi.Registry.stop)


# Qt sends value changes only to a client that asks for "object:value-changed" (as screen readers
# do); it names them "object:property-change:accessible-value".
pyatspi.Registry.registerEventListener(
    on_value_change, "object:value-changed", "object:property-change:accessible-value")
threading.Thread(target=wait_for_end, daemon=True).start()
GLib.idle_add(lambda: print("listening", flush=True) and False)
pyatspi.Registry.start()
print("total", sum(counts.values()))
for role, count in counts.most_common():
    print(role.replace(" ", "-"), count)
sys.stdout.flush()
os._exit(0)
