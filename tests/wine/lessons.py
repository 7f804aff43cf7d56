#!/usr/bin/env python3
"""Lesson texts across processes under Wine: how the Windows build carries a
text to a tutor window in another process (win32/platform/courier.h).

- A tutor window registered by another process (its thread has no courier)
  gets a copy made in its own process, of any length.
- With the courier, texts from 4,095 to 3,000,000 bytes arrive whole and
  writable, in the parcel and read from the caller; the last error tells a
  delivered reply of 1 from a refusal (a tutor's process with no address
  space left to copy the text into).
- The courier refuses a parcel that is not one the library makes.
- Callers killed while the tutor holds their requests, more of them than
  the requests any fixed room could hold, leave nothing behind: the next
  request still delivers its text, and the held ones keep theirs; their
  copies in the tutor's process are freed. A tutor killed while it holds a
  request gives its caller 0, not a refusal.

The application ("app", tests/wine/app.cpp) makes the requests; the tutor
("tutor", tests/wine/tutor_probe.cpp) records each one, a long text by its
length and FNV-1a checksum. Callers to kill are further instances of the
application ("app2", ...).

Usage: lessons.py BUILD_DIR   (the test programs in BUILD_DIR/win32/tests/bin)
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Checks, Session, Teller, fields, play  # noqa: E402

REQUEST = "0x0555"
REQUEST_WPARAM = "0x1234"
REPLY = 0x0001ABCD
LOW = REPLY & 0xFFFF
ERROR_SUCCESS = 0
ERROR_NOT_ENOUGH_MEMORY = 8
REFUSED = "0xFFFE0000"  # the courier's refusal
DELIVERED = f"0x{REPLY:08X}"  # the courier's reply when the tutor got the text: the tutor's
KILLED_CALLERS = 12  # more than the eight requests the build once had room for
LONG_CALLERS = 8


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



def report_reclaimed(checks, name, callers, committed, slack):
    """The check that killed callers' copies of 1,000,000 bytes each were held
    in the tutor's process and freed: `committed` is its committed memory
    before the requests, while they were held and after they returned; at
    most `slack` bytes may stay."""
    before, held, after = committed
    megabytes = lambda n: f"{n / 1e6:.1f} MB"  # noqa: E731
    problems = []
    if held - before < callers * 1000000:
        problems.append(f"held requests took only {megabytes(held - before)}")
    if after - before > slack:
        problems.append(f"{megabytes(after - before)} stay after the requests returned")
    checks.report(f"{name} (committed {megabytes(before)}, {megabytes(held)} while "
                  f"held, {megabytes(after)} after)", problems)

class Stories(Teller):
    def __init__(self, session):
        self.s = session
        self.checks = Checks(session.recorder)
        self.app = session.program("app", "zev_app.exe")
        self.app.wait_line("ready")
        self.tutor = session.program("tutor", "zev_tutor_probe.exe")
        self.tutor.wait_line("ready")
        self.tutor.command(f"reply {REPLY}")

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

    def reclaimed_copies(self):
        """Callers with texts of a million bytes killed while the tutor holds
        their requests: the copies in the tutor's process go once the held
        requests return."""
        t = self.tutor
        name = (f"the copies of {LONG_CALLERS} killed callers of 1,000,000 bytes each are "
                "freed in the tutor's process once their held requests return")
        try:
            before = fields(t.command("memory"))["committed"][0]
            t.command("hold")
            callers = []
            for instance in range(2, 2 + LONG_CALLERS):
                caller = self.s.program(f"long{instance}", "zev_app.exe", str(instance),
                                        "noactivate")
                caller.wait_line("ready")
                callers.append(caller)
            row = long_request(1000000)
            for caller in callers:
                mark = self.s.recorder.mark()
                caller.send("runlesson-long 1000000")
                self.s.recorder.wait_row(mark, *row)
            held = fields(t.command("memory"))["committed"][0]
            for caller in callers:
                caller.kill()
            mark = self.s.recorder.mark()
            t.command("release")
            released = ("tutor", "released " + row[1].split(" ", 2)[2])
            if not self.s.recorder.wait(
                    mark, lambda events: events.count(released) == LONG_CALLERS, 20.0):
                raise TimeoutError("the held requests did not all return")
            after = fields(t.command("memory"))["committed"][0]
        except (TimeoutError, RuntimeError, OSError, KeyError) as error:
            self.checks.report(name, [f"stopped: {error}"])
            return
        report_reclaimed(self.checks, name, LONG_CALLERS, (before, held, after), 2000000)

    def killed_tutor(self):
        tutor2 = self.s.program("tutor2", "zev_tutor_probe.exe")
        tutor2.wait_line("ready")
        tutor2.command(f"init {REQUEST} {REQUEST_WPARAM}")
        tutor2.command("hold")
        mark = self.s.recorder.mark()
        self.app.send("runlesson-long 300")
        self.s.recorder.wait_row(mark, "tutor2", long_request(300)[1])
        tutor2.kill()
        self.app.wait_line("= runlesson-long", mark)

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

        # Up to 64 KiB the text rides in the parcel; beyond, the courier reads
        # it from the caller (and Wine could not carry a message of 3 MB).
        lengths = [4095, 4096, 65527, 65528, 100000, 3000000]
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
            "a tutor's process that cannot make a copy of 1,000,000 bytes refuses it: result 1, "
            "ERROR_NOT_ENOUGH_MEMORY, nothing reaches the tutor; with memory again it arrives",
            lambda: (t.command("starve"), self.app.command("runlesson-long 1000000"),
                     t.command("unstarve"), self.app.command("runlesson-long 1000000")),
            [tutor("= starve"), app(f"= runlesson-long result=1 error={ERROR_NOT_ENOUGH_MEMORY}"),
             tutor("= unstarve"), long_request(1000000),
             app(f"= runlesson-long result={LOW} error={ERROR_SUCCESS}")],
            timeout=30.0)

        # What another process may send the courier: only a parcel as the
        # library makes it reaches the tutor, marked as delivered.
        parcels = {"text": DELIVERED, "untagged": REFUSED, "short": REFUSED,
                   "unterminated": REFUSED, "foreign": REFUSED, "reference": DELIVERED,
                   "reference-short": REFUSED, "reference-unreadable": REFUSED}
        rows = []
        for kind, reply in parcels.items():
            if reply == DELIVERED:
                rows.append(tutor(f"request {REQUEST_WPARAM} parcel {kind}"))
            rows.append(app(f"= parcel {kind} courier=1 reply={reply}"))
        self.story(
            "the courier checks a parcel whole: one without the tag, too short, without its "
            "NUL, naming a window of another process or a text it cannot read is refused "
            "without calling anything",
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

        self.reclaimed_copies()

        # Last: it leaves a dead tutor registered.
        self.story(
            "a tutor killed while it holds a request: the caller gets 0, as from a window that "
            "is gone, and no refusal",
            self.killed_tutor,
            [("tutor2", "ready"), ("tutor2", "= init"), ("tutor2", "= hold"), ("tutor2", long_request(300)[1]),
             app(f"= runlesson-long result=0 error={ERROR_SUCCESS}")],
            sources=["app", "tutor2"])


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    started = time.monotonic()
    session = Session.in_build(build, "win32", "wine-lessons")
    return play(session, started, Stories)


if __name__ == "__main__":
    sys.exit(main())
