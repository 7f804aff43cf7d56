#!/usr/bin/env python3
"""A soak under Wine: two applications and a tutor, a few thousand clicks and
keys while the tutor pushes and pops permissions on the applications' windows.

Every press and every key event sent is either delivered to an application or
swallowed, and every swallowed one is notified at the tutor exactly once;
every release is delivered. So the counts must add up exactly:

    presses sent + key events sent = presses delivered + key events delivered
                                     + notifications
    releases sent                  = releases delivered

and no program may be left hung at the end.

Usage: soak.py BUILD_DIR [CLICKS [KEYS]]
"""

import os
import random
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Checks, Session, fields  # noqa: E402

BATCH = 40  # input actions per xdotool run
CHURN_MS = 5  # the tutor pushes or pops this often


def count(events, source_prefix, row_prefix):
    return sum(1 for s, row in events if s.startswith(source_prefix) and row.startswith(row_prefix))


def totals(events, notified_at="tutor"):
    """Presses, key events and releases the applications received, and the
    notifications the programs whose names start with notified_at received."""
    presses = sum(count(events, "app", f"input {window} WM_LBUTTON{kind}")
                  for window in ("main", "child") for kind in ("DOWN", "DBLCLK"))
    keys = sum(count(events, "app", f"input main WM_KEY{kind}") for kind in ("DOWN", "UP"))
    releases = count(events, "app", "input child WM_LBUTTONUP") + count(
        events, "app", "input main WM_LBUTTONUP")
    return presses, keys, releases, count(events, notified_at, "notify 0x0600")


def check_input(checks, clicks, sent, counted, during):
    """What every soak checks of its input, counted by totals(); returns how
    many presses and key events were swallowed."""
    presses, key_events, releases, notified = counted
    swallowed = sent - presses - key_events
    checks.report(f"all {clicks} releases were delivered",
                  [] if releases == clicks else [f"{releases} delivered"])
    checks.report(
        "every press and key event was delivered or swallowed, every swallowed one notified once",
        [] if swallowed == notified else
        [f"sent {sent}, delivered {presses + key_events}, so {swallowed} swallowed, "
         f"but {notified} notified"])
    checks.report(f"input was both swallowed and delivered while {during}",
                  [] if notified > 0 and presses + key_events > 0 else ["only one outcome seen"])
    return swallowed


def start_apps(session):
    """The two applications. The second never takes the keyboard, so every
    key goes to the first: without a window manager, Wine drops keys that
    reach the X window of an application just made inactive."""
    return [session.program("app1", "zev_app.exe", "1"),
            session.program("app2", "zev_app.exe", "2", "noactivate")]


def send_input(session, actions):
    """Clicks (a point) and keys ("key"), many to one xdotool run."""
    for at in range(0, len(actions), BATCH):
        argv = []
        for action in actions[at:at + BATCH]:
            if action == "key":
                argv += ["key", "--delay", "1", "a"]
            else:
                argv += ["mousemove", action[0], action[1], "mousedown", "1", "mouseup", "1"]
        session.xdotool(*argv)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    clicks = int(sys.argv[2]) if len(sys.argv) > 2 else 1500
    keys = int(sys.argv[3]) if len(sys.argv) > 3 else 1500
    sent = clicks + 2 * keys  # presses and key events
    started = time.monotonic()
    session = Session.in_build(build, "win32", "wine-soak")
    with session:
        checks = Checks(session.recorder)
        apps = start_apps(session)
        targets = []
        for app in apps:
            points = fields(app.wait_line("ready"))
            targets += [points["child-point"], points["client-point"]]
        tutor = session.program("tutor", "zev_tutor_probe.exe")
        tutor.wait_line("ready")
        apps[0].command("activate")
        session.focus("ZEV app")

        mark = session.recorder.mark()
        tutor.command(f"churn {CHURN_MS} app app.child app2 app2.child")
        rng = random.Random(6)
        actions = ["key"] * keys + [rng.choice(targets) for _ in range(clicks)]
        rng.shuffle(actions)
        send_input(session, actions)
        sent_in = time.monotonic() - started

        def settled(events):
            presses, key_events, releases, notified = totals(events)
            return releases >= clicks and presses + key_events + notified >= sent

        session.recorder.wait(mark, settled, 120.0)
        churn = fields(tutor.command("churn-stop"))
        tutor.command("terminate")
        time.sleep(1.0)  # for anything that should not come
        presses, key_events, releases, notified = totals(session.recorder.since(mark))
        hung = session.stop()

    swallowed = check_input(checks, clicks, sent, (presses, key_events, releases, notified),
                            "the tutor pushed and popped")
    checks.ended(hung)
    print(f"soak: {clicks} clicks and {keys} keys, {sent + clicks} events sent in {sent_in:.1f} s: "
          f"{presses} presses, {key_events} key events and {releases} releases delivered, "
          f"{swallowed} swallowed, {notified} notified; the tutor made {churn['pushes'][0]} "
          f"pushes and {churn['pops'][0]} pops meanwhile")
    return checks.finish(started)


if __name__ == "__main__":
    sys.exit(main())
