#!/usr/bin/env python3
"""Lesson texts across processes under Wine: how the Windows build carries a
text to a tutor window in another process (win32/platform/courier.h).

- A tutor window registered by another process (its thread has no courier)
  gets a copy made in its own process, of any length.
- With the courier, texts of 4,095, 4,096, 100,000 and 1,000,000 bytes
  arrive whole and writable; the last error tells a delivered reply of 1 from
  a refusal (a caller with no address space left to copy the text into).
- The courier refuses a parcel that is not one the library makes.
- Callers killed while the tutor holds their requests, more of them than
  the requests any fixed room could hold, leave nothing behind: the next
  request still delivers its text, and the held ones keep theirs.

The application ("app", tests/wine/app.cpp) makes the requests; the tutor
("tutor", tests/wine/tutor_probe.cpp) records each one, a long text by its
length and FNV-1a checksum. Callers to kill are further instances of the
application ("app2", ...).

Usage: lessons.py BUILD_DIR   (the Windows binaries in BUILD_DIR/win32/bin)
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Checks, Session  # noqa: E402

REQUEST = "0x0555"
REQUEST_WPARAM = "0x1234"
REPLY = 0x0001ABCD
LOW = REPLY & 0xFFFF
ERROR_SUCCESS = 0
ERROR_NOT_ENOUGH_MEMORY = 8
REFUSED = "0xFFFE0000"  # the courier's refusal
KILLED_CALLERS = 12  # more than the eight requests the build once had room for


def long_text(length):
    """The letters app.cpp's LongText makes."""
    return bytes(ord("a") + ((i ^ (i >> 5)) % 26) for i in range(length))


def fnv1a(data):
    value = 2166136261
    for byte in data:
        value = ((value ^ byte) * 16777619) & 0xFFFFFFFF
    return value


def long_request(length):
    return ("tutor", f"request {REQUEST_WPARAM} length={length} fnv={fnv1a(long_text(length)):08X}")


def app(row):
    return ("app", row)


def tutor(row):
    return ("tutor", row)


class Stories:
    def __init__(self, session):
        self.s = session
        self.checks = Checks(session.recorder)
        self.app = session.program("app", "zev_app.exe")
        self.app.wait_line("ready")
        self.tutor = session.program("tutor", "zev_tutor_probe.exe")
        self.tutor.wait_line("ready")
        self.tutor.command(f"reply {REPLY}")

    def story(self, name, act, expected, **options):
        try:
            mark = self.s.recorder.mark()
            act()
        except (TimeoutError, RuntimeError, OSError) as error:
            self.checks.report(name, [f"stopped: {error}"])
            return False
        return self.checks.check(name, mark, expected, **options)

    def start_callers(self):
        self.callers = []
        for instance in range(2, 2 + KILLED_CALLERS):
            caller = self.s.program(f"app{instance}", "zev_app.exe", str(instance), "noactivate")
            caller.wait_line("ready")
            self.callers.append(caller)

    def held_requests(self):
        """Each caller asks for a lesson; the tutor holds every request, so
        that all of them wait at once. Then every caller is killed."""
        for n, caller in enumerate(self.callers, start=1):
            mark = self.s.recorder.mark()
            caller.send(f"runlesson held-{n}")
            self.s.recorder.wait_row(mark, "tutor", f"request {REQUEST_WPARAM} held-{n}")
        for caller in self.callers:
            caller.kill()

    def release(self):
        """Lets the held requests return, innermost first, and waits for the
        outermost."""
        mark = self.s.recorder.mark()
        self.tutor.command("release")
        self.s.recorder.wait_row(mark, "tutor", "released held-1")

    def run(self):
        t = self.tutor
        self.story(
            "a tutor window registered by another process, whose thread has no courier, gets "
            "a copy made in its own process, of any length",
            lambda: (t.command(f"listen {REQUEST}"),
                     self.app.command(f"init tutor {REQUEST} {REQUEST_WPARAM}"),
                     self.app.command("runlesson Hi! (x"),
                     self.app.command("runlesson-long 100000")),
            [tutor("= listen"), app("= init 1"), tutor(f"request {REQUEST_WPARAM} Hi' "),
             app(f"= runlesson result={LOW} buffer=Hi' \\0x\\0"), long_request(100000),
             app(f"= runlesson-long result={LOW} error={ERROR_SUCCESS}")])

        lengths = [4095, 4096, 100000]
        rows = [tutor("= init")]
        for length in lengths:
            rows += [long_request(length),
                     app(f"= runlesson-long result={LOW} error={ERROR_SUCCESS}")]
        self.story(
            "through the courier, texts of " + ", ".join(f"{n:,}" for n in lengths) +
            " bytes arrive whole, in a buffer the tutor can write",
            lambda: (t.command(f"init {REQUEST} {REQUEST_WPARAM}"),
                     *(self.app.command(f"runlesson-long {n}") for n in lengths)),
            rows, timeout=15.0)

        self.story(
            "a tutor's reply of 1 is told from a refusal: the last error is ERROR_SUCCESS",
            lambda: (t.command("reply 1"), self.app.command("runlesson-long 4096"),
                     t.command(f"reply {REPLY}")),
            [tutor("= reply"), long_request(4096),
             app(f"= runlesson-long result=1 error={ERROR_SUCCESS}"), tutor("= reply")])

        self.story(
            "a caller that cannot allocate the copy is refused: result 1, "
            "ERROR_NOT_ENOUGH_MEMORY, nothing reaches the tutor; with memory again, "
            "1,000,000 bytes arrive whole",
            lambda: (self.app.command("runlesson-starved 1000000"),
                     self.app.command("runlesson-long 1000000")),
            [app(f"= runlesson-starved result=1 error={ERROR_NOT_ENOUGH_MEMORY}"),
             long_request(1000000), app(f"= runlesson-long result={LOW} error={ERROR_SUCCESS}")],
            timeout=30.0)

        # What another process may send the courier: only a parcel as the
        # library makes it reaches the tutor, marked as delivered.
        parcels = {"lesson": f"0x{0x10000 | LOW:08X}", "untagged": REFUSED, "short": REFUSED,
                   "unterminated": REFUSED, "foreign": REFUSED}
        rows = []
        for kind, reply in parcels.items():
            if kind == "lesson":
                rows.append(tutor(f"request {REQUEST_WPARAM} parcel lesson"))
            rows.append(app(f"= parcel {kind} courier=1 reply={reply}"))
        self.story(
            "the courier checks a parcel whole: one without the tag, too short, without its "
            "NUL, or naming a window of another process is refused without calling anything",
            lambda: [self.app.command(f"parcel {kind}") for kind in parcels],
            rows)

        held = [tutor(f"request {REQUEST_WPARAM} held-{n}") for n in range(1, KILLED_CALLERS + 1)]
        released = [tutor(f"released held-{n}") for n in range(KILLED_CALLERS, 0, -1)]
        self.story(
            f"{KILLED_CALLERS} callers killed while the tutor holds their requests: each held "
            "request keeps its own text, and the next request still delivers its text",
            lambda: (t.command("hold"), self.start_callers(), self.held_requests(),
                     self.release(), self.app.command("runlesson after!"),
                     self.app.command("runlesson-long 100000")),
            [tutor("= hold"), *held, tutor("= release"), *released,
             tutor(f"request {REQUEST_WPARAM} after'"),
             app(f"= runlesson result={LOW} buffer=after'\\0"), long_request(100000),
             app(f"= runlesson-long result={LOW} error={ERROR_SUCCESS}")],
            timeout=30.0, sources=["app", "tutor"])


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    started = time.monotonic()
    session = Session.in_build(build, "win32", "wine-lessons")
    with session:
        print(f"session ready after {time.monotonic() - started:.1f} s")
        stories = Stories(session)
        stories.run()
        checks = stories.checks
        hung = session.stop()
    checks.ended(hung)
    return checks.finish(started)


if __name__ == "__main__":
    sys.exit(main())
