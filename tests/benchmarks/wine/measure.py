"""The library's share of a real hooked input event under Wine.

Runs HOOKBENCH.EXE (hook_event_bench.cpp) in a session of the Wine test
harness (tests/wine/harness.py: its own Xvfb, the cached 32-bit prefix, a
persistent wineserver) and prints, per click and per keystroke, the median
time over the rounds with no hook, with a hook that only passes on, and with
the library's hooks and nothing watched (one permission, and 4096), and what
the library adds beyond the pass-on hook.

    python3 measure.py BENCH_DIR BUILD_DIR [ROUNDS [EVENTS]]

BENCH_DIR holds HOOKBENCH.EXE, PASSON.DLL, ZEVEZERU.DLL and ZEVHOST.EXE; the
prefix is cached in BUILD_DIR/wine-prefix, as for the Wine tests.
"""

import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "wine"))
from harness import Session  # noqa: E402


def main():
    bench_dir = os.path.abspath(sys.argv[1])
    build = os.path.abspath(sys.argv[2])
    rounds = sys.argv[3] if len(sys.argv) > 3 else "9"
    events = sys.argv[4] if len(sys.argv) > 4 else "500"
    session = Session(bin_dir=bench_dir, run_dir=os.path.join(build, "wine-bench-run"),
                      prefix_dir=os.path.join(build, "wine-prefix"), log=lambda _: None)
    with session:
        bench = session.program("bench", "HOOKBENCH.EXE", rounds, events)
        try:
            bench.wait_line("done", timeout=600)
        except TimeoutError:
            pass  # an error line says why
        lines = [text for source, text in session.recorder.since(0) if source == "bench"]
    errors = [line for line in lines if line.startswith("error")]
    if errors:
        print("\n".join(errors))
        return 1
    # times[mode][event][round]
    times = {}
    for line in lines:
        words = line.split()
        if len(words) == 7 and words[0] == "round":
            by_event = times.setdefault(words[2], {"click": {}, "key": {}})
            by_event["click"][words[1]] = float(words[4])
            by_event["key"][words[1]] = float(words[6])
    print(f"{rounds} rounds; in each, every set-up's median time of one event over {events} "
          "events. In microseconds: the median of those over the rounds (min-max); then the "
          "median over the rounds of each round's own ratio, since the set-ups of one round "
          "run back to back.\n")
    print("| event | no hook | pass-on hook | library, 1 permission | library, 4096 permissions | "
          "library 1 / pass-on hook | library 4096 / pass-on hook | library 4096 / library 1 | "
          "pass-on hook / no hook |")
    print("|---|--:|--:|--:|--:|--:|--:|--:|--:|")
    for event in ("click", "key"):
        cells = []
        for mode in ("none", "passon", "library", "library4096"):
            values = list(times[mode][event].values())
            cells.append(f"{statistics.median(values):.1f} ({min(values):.1f}-{max(values):.1f})")
        ratios = []
        for over, under in (("library", "passon"), ("library4096", "passon"),
                            ("library4096", "library"), ("passon", "none")):
            per_round = [times[over][event][r] / times[under][event][r]
                         for r in times[over][event] if r in times[under][event]]
            ratios.append(f"{statistics.median(per_round):.3f}")
        print(f"| {event} | " + " | ".join(cells + ratios) + " |")
    for line in lines:
        words = line.split()
        if words and words[0] == "services":
            print(f"\nOn their own: GetActiveWindow {float(words[2]):.2f} us, "
                  f"GetParent {float(words[4]):.2f} us per call.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
