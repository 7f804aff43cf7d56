#!/usr/bin/env python3
"""The library's share of a real hooked input event under Wine.

Sends bursts of clicks (and of keys) to the application as fast as xdotool
can, in three set-ups taken in turn, several rounds each:

  none      no hook installed;
  floor     ZEVPASS.DLL's hooks, which only pass every input on;
  library   the library's hooks, installed by a permission on the tutor's own
            window, so that every click on the application's child control is
            looked up (the child, then its parent: no match) and passed on, and
            every key is looked up for the active window and passed on.

For each burst it takes the processor time that the application's process
and the wineserver used (all the work an input event makes, hooks included,
happens in those two) and the wall time until the application had the last
event. Processor time is the steadier figure, but on a busy machine both vary
by tens of percent from burst to burst: read the quartiles before the median.
Prints per event the median, quartiles and least of each set-up, and how much
the library adds beyond the floor.

Not part of the test command; run on demand:

    python3 tests/wine/timing.py BUILD_DIR [EVENTS_PER_BURST [ROUNDS]]
"""

import os
import platform
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Session, cpu_seconds, fields  # noqa: E402

SETUPS = ("none", "floor", "library")
CLICK = (["mousedown", "1", "mouseup", "1"], "input child WM_LBUTTONUP")
KEY = (["key", "--delay", "0", "a"], "input main WM_KEYUP 0x41")


def burst(session, app, event, n):
    """Sends one event n times in one xdotool run (Wine drops input beyond
    about a thousand events waiting at once). Returns the processor seconds
    (application and wineserver) and the wall seconds per event."""
    argv, row = event
    pids = (app.pid, session.server_pid)
    mark = session.recorder.mark()
    cpu = sum(cpu_seconds(pid) for pid in pids)
    started = time.monotonic()
    session.xdotool(*(argv * n))

    def done(events):
        return sum(1 for s, r in events if s == app.source and r == row) >= n

    if not session.recorder.wait(mark, done, 60.0):
        raise TimeoutError(f"fewer than {n} {row!r}")
    wall = time.monotonic() - started
    time.sleep(0.2)  # the last event's release and reply
    return (sum(cpu_seconds(pid) for pid in pids) - cpu) / n, wall / n


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 400
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 15
    session = Session(bin_dir=os.path.join(build, "win32", "bin"),
                      run_dir=os.path.join(build, "wine-timing"),
                      prefix_dir=os.path.join(build, "wine-prefix"))
    samples = {(setup, what): [] for setup in SETUPS for what in ("click", "key")}
    with session:
        app = session.program("app", "zev_app.exe")
        child = fields(app.wait_line("ready"))["child-point"]
        tutor = session.program("tutor", "zev_tutor_probe.exe")
        tutor.wait_line("ready")
        app.command("activate")
        session.focus("ZEV app")
        session.move(child)
        # The first hooked event loads each hook DLL into the application.
        for setup_on, setup_off in (("floor on", "floor off"), ("push tutor 0x0700 0 0", "pop")):
            tutor.command(setup_on)
            burst(session, app, CLICK, 20)
            tutor.command(setup_off)
        for r in range(rounds):
            for setup in SETUPS[r % 3:] + SETUPS[:r % 3]:
                if setup == "floor":
                    tutor.command("floor on")
                elif setup == "library":
                    tutor.command("push tutor 0x0700 0 0")
                samples[setup, "click"].append(burst(session, app, CLICK, n))
                samples[setup, "key"].append(burst(session, app, KEY, n))
                if setup == "floor":
                    tutor.command("floor off")
                elif setup == "library":
                    tutor.command("pop")
        session.stop()

    def quartiles(values):
        q = statistics.quantiles(values, n=4)
        return q[0] * 1e6, statistics.median(values) * 1e6, q[2] * 1e6, min(values) * 1e6

    cpu = {key: quartiles([s[0] for s in values]) for key, values in samples.items()}
    wall = {key: quartiles([s[1] for s in values]) for key, values in samples.items()}
    print(f"{platform.node()}, {os.cpu_count()} processors, load average "
          f"{os.getloadavg()[0]:.1f}; {n} events per burst, {rounds} rounds")
    print("per event, in microseconds: median [quartiles] least, of the processor time of the "
          "application and the wineserver, and of the wall time until the application had it")
    for what in ("click", "key"):
        for setup in SETUPS:
            c, w = cpu[setup, what], wall[setup, what]
            print(f"  {what:<6}{setup:<9} processor {c[1]:7.1f} [{c[0]:7.1f} {c[2]:7.1f}] "
                  f"{c[3]:7.1f}   wall {w[1]:7.1f} [{w[0]:7.1f} {w[2]:7.1f}] {w[3]:7.1f}")
    for what in ("click", "key"):
        for label, at in (("median", 1), ("least", 3)):
            none, floor, library = (cpu[s, what][at] for s in SETUPS)
            share = 100 * (library - floor) / floor
            print(f"per {what} ({label}): a pass-on hook costs {floor - none:+.1f} us over none; "
                  f"the library {library - floor:+.1f} us ({share:+.1f}%) over the pass-on hook")
    return 0


if __name__ == "__main__":
    sys.exit(main())
