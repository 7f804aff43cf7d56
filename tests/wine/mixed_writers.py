#!/usr/bin/env python3
"""Writers of both bitnesses on the one state, under Wine, on the checked
libraries of both bitnesses (build/win32-checked and build/win64-checked,
ZEV_CHECKED: stopping points inside the writer lock) in one 64-bit prefix.

ZEVEZERU.DLL and ZEVEZERU64.DLL open the same mapping and the same writers'
mutex; the writer lock, the reader slots, the reclaimer and the mending after
a killed writer must work whichever bitness each process has.

1. The race: a 32-bit and a 64-bit tutor (writer probes) push and pop as
   fast as they can while a third, 32-bit, calls TUTOR_TERMINATE every few
   milliseconds, and clicks and keys go to a 64-bit and a 32-bit application.
   Every push, refusal, pop and empty pop is counted by the tutors; every
   press and key event is delivered or swallowed, every swallowed one
   notified exactly once, no notification made from a released record; the
   state is whole afterwards, each tutor's records in its order, popping to
   empty pops exactly them; then the two tutors push 2000 each at once and
   the stack holds exactly those 4000. (Under Wine only the 64-bit
   programs are intercepted, whose hooks the push sets last, bitness.py;
   the counts hold either way.)
2. A 32-bit writer killed while it holds the lock, at each stopping point,
   and a 64-bit writer goes on and mends; then the same with the bitnesses
   the other way round.
3. The 64-bit application killed inside its lookup, with a 32-bit writer's
   permission (the 64-bit hooks are set last, so Wine calls them): what it
   could hold stays retired while it lives, and the 32-bit writer releases
   it once it finds the 64-bit process ended.

Prints each check's time, and the whole run's.

Usage: mixed_writers.py BUILD_DIR [CLICKS [KEYS]]
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from concurrency import Auditor, exact, killed_reader, killed_writers, soak  # noqa: E402
from harness import Checks, Session, folder_of_both  # noqa: E402

TREES = {32: "win32-checked", 64: "win64-checked"}


def checked_folder(build):
    """Both checked libraries and hosts, and the writer probe and application
    of each bitness as NAME32.exe and NAME64.exe."""
    return folder_of_both(build, TREES, ["zev_writer_probe", "zev_app"], "wine64-checked-both")


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    clicks = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    keys = int(sys.argv[3]) if len(sys.argv) > 3 else 300
    started = time.monotonic()
    session = Session(bin_dir=checked_folder(build), run_dir=os.path.join(build, "wine64-writers"),
                      prefix_dir=os.path.join(build, "wine64-prefix"), bits=64)
    with session:
        checks = Checks(session.recorder)
        # The second application never takes the keyboard (soak.start_apps).
        apps = [session.program("app1", "zev_app64.exe", "1", bits=64),
                session.program("app2", "zev_app32.exe", "2", "noactivate", bits=32)]
        writers = [session.program(f"writer{n}", f"zev_writer_probe{bits}.exe", str(n), bits=bits)
                   for n, bits in ((1, 32), (2, 64), (3, 32))]
        for writer in writers:
            writer.wait_line("ready")
        audit = Auditor(writers[2], session.recorder)
        soak(session, checks, apps, writers, clicks, keys)
        exact(session, checks, audit, writers)
        killed_writers(session, checks, audit, writers[1], "zev_writer_probe32.exe", 32,
                       " (a 32-bit writer killed, a 64-bit one mends)")
        killed_writers(session, checks, audit, writers[2], "zev_writer_probe64.exe", 64,
                       " (a 64-bit writer killed, a 32-bit one mends)")
        killed_reader(session, checks, audit, writers[0], apps[0], "app1")
        hung = session.stop()
    checks.ended(hung)
    return checks.finish(started)


if __name__ == "__main__":
    sys.exit(main())
