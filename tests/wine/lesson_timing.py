#!/usr/bin/env python3
"""Measures lesson requests across processes under Wine: how long
TUTOR_RUNLESSON takes, in the caller, for texts of several lengths, through
the courier and through a copy made in the tutor's process (a tutor window
registered by another process). Prints a table; asserts nothing, and the
Wine tier does not run it.

Usage: lesson_timing.py BUILD_DIR [ROUNDS]   (LENGTHS="100 4095" for other lengths)
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Session, fields  # noqa: E402

DEFAULT_LENGTHS = "100 4095 65527 65528 1000000 3000000"
LENGTHS = [int(n) for n in os.environ.get("LENGTHS", DEFAULT_LENGTHS).split()]


def count_for(length):
    return 200 if length <= 100000 else 20


def measure(session, mode, rounds):
    app = session.program(f"app-{mode}", "zev_app.exe")
    app.wait_line("ready")
    tutor = session.program(f"tutor-{mode}", "zev_tutor_probe.exe")
    tutor.wait_line("ready")
    if mode == "courier":
        tutor.command("init 0x0555 0x1234")
    else:
        tutor.command("listen 0x0555")
        app.command("init tutor 0x0555 0x1234")
    medians = {}
    for length in LENGTHS:
        runs = [fields(app.command(f"time-lesson {length} {count_for(length)}", timeout=120.0))
                for _ in range(rounds)]
        median = sorted(r["median-us"][0] for r in runs)[len(runs) // 2]
        medians[length] = f"{median} ({min(r['least-us'][0] for r in runs)})"
    app.quit()
    tutor.quit()
    return medians


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    with Session.in_build(build, "win32", "wine-lesson-timing") as session:
        table = {mode: measure(session, mode, rounds) for mode in ("courier", "copy-in-tutor")}
        session.stop()
    print(f"TUTOR_RUNLESSON across processes in microseconds: the median of {rounds} rounds' "
          "medians (the least of all)")
    print("| bytes | courier | copy in the tutor's process |")
    print("|--:|--:|--:|")
    for length in LENGTHS:
        print(f"| {length:,} | {table['courier'][length]} | {table['copy-in-tutor'][length]} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
