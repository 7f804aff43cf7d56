#!/usr/bin/env python3
"""Lesson requests across bitnesses under Wine, in one 64-bit prefix: both
libraries share one state, so a program of either bitness reaches the tutor
window registered by a tutor of either bitness (win32/README.md, "A request
across bitnesses").

A caller that registers the window of a tutor of the other bitness itself
(so that the tutor's thread has no courier) copies its texts into the
tutor's process, where they arrive whole.

For each caller bitness and tutor bitness (32 or 64 each), one table:

- texts of every length class arrive whole at an address valid in the
  tutor's process, checked by length and checksum after the tutor wrote
  each byte back in place: empty, short, the last length that rides in the
  parcel (65,527 bytes: 64 KiB with the header and the NUL) and the first
  that does not, and well over 64 KiB (100,000 and 3,000,000 bytes). A
  64-bit caller's texts lie above 4 GiB, where a 32-bit process cannot
  address them;
- the tutor's reply comes back whole, as the library's 16-bit result: its
  low word however high its high word, and a reply of 1 with ERROR_SUCCESS.

Then, across bitnesses: a 64-bit process finds memory below 2 GiB by
itself, where a 64-bit caller makes its copies for a 32-bit tutor when
Windows places them too high (Wine never does, so the lesson stories alone
do not show it); callers killed while a tutor holds their requests
of 1,000,000 bytes leave no copy behind in the tutor's process; a 32-bit
tutor's process without the memory for a copy refuses a text of a caller of
either bitness with 1 and ERROR_NOT_ENOUGH_MEMORY, nothing reaching the
tutor, and with memory again the text arrives; a tutor killed while it holds
a request of the other bitness gives its caller 0 and no refusal.

(A request with no tutor registered starts DURIZUZ.EXE through the library's
WinExec: tests/wine/bitness.py starts one of the other bitness.)

Usage: lessons_bitness.py BUILD_DIR   (the test programs in
BUILD_DIR/win64/tests/bin and BUILD_DIR/win32/tests/bin)
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import WINE64, Checks, Session, Teller, fields, play  # noqa: E402
from lessons import ERROR_NOT_ENOUGH_MEMORY, ERROR_SUCCESS, REQUEST, REQUEST_WPARAM  # noqa: E402
from lessons import fnv1a, long_text, report_reclaimed  # noqa: E402

REPLY = 0x0001ABCD
HIGH_REPLY = 0xFEDC8001  # a 32-bit tutor's LRESULT is negative: its low word is what counts
# Length classes: empty, short, either side of the parcel's 64 KiB, well over.
LENGTHS = [0, 6, 65527, 65528, 100000, 3000000]

_checksums = {}


def request_row(length):
    """What the tutor probe records for a request of `length` letters."""
    if length <= 200:
        return f"request {REQUEST_WPARAM} {long_text(length).decode()}"
    if length not in _checksums:
        _checksums[length] = fnv1a(long_text(length))
    return f"request {REQUEST_WPARAM} length={length} fnv={_checksums[length]:08X}"


class Stories(Teller):
    def __init__(self, session, build):
        self.s = session
        self.build = build
        self.checks = Checks(session.recorder)
        self.tutors = {bits: self.start_tutor(f"tutor{bits}", bits) for bits in (32, 64)}
        self.apps = {}
        for bits, instance in ((32, "2"), (64, "1")):
            self.apps[bits] = session.program(f"app{bits}", self.exe(bits, "zev_app.exe"),
                                              instance, "noactivate", bits=bits)
            self.apps[bits].wait_line("ready")

    def exe(self, bits, name):
        return os.path.join(self.build, "win32" if bits == 32 else "win64", "tests", "bin", name)

    def start_tutor(self, source, bits):
        tutor = self.s.program(source, self.exe(bits, "zev_tutor_probe.exe"), bits=bits)
        tutor.wait_line("ready")
        return tutor

    def high(self, caller_bits, result, error=ERROR_SUCCESS):
        above = 1 if caller_bits == 64 else 0
        return (f"app{caller_bits}",
                f"= runlesson-high result={result} error={error} above-4g={above}")

    def registered_elsewhere(self, caller_bits):
        """The caller registers the window of the tutor of the other
        bitness itself, so that its thread has no courier: the caller
        copies the text into the tutor's process."""
        tutor_bits = 96 - caller_bits
        app, tutor = self.apps[caller_bits], self.tutors[tutor_bits]
        t = tutor.source
        lengths = [6, 100000]
        rows = [(t, "= listen"), (app.source, "= init 1"), (t, "= reply")]
        for length in lengths:
            rows += [(t, request_row(length)), self.high(caller_bits, REPLY & 0xFFFF)]

        def act():
            tutor.command(f"listen {REQUEST}")
            app.command(f"init tutor{tutor_bits} {REQUEST} {REQUEST_WPARAM}")
            tutor.command(f"reply {REPLY}")
            for length in lengths:
                app.command(f"runlesson-high {length}")

        self.story(
            f"a {tutor_bits}-bit tutor window registered by a {caller_bits}-bit caller, whose "
            "thread has no courier: the caller's copy in the tutor's process arrives whole",
            act, rows, sources=[t, app.source])

    def pair(self, caller_bits, tutor_bits):
        app, tutor = self.apps[caller_bits], self.tutors[tutor_bits]
        t = tutor.source
        rows = [(t, "= init"), (t, "= reply")]
        for length in LENGTHS:
            rows += [(t, request_row(length)), self.high(caller_bits, REPLY & 0xFFFF)]
        rows += [(t, "= reply"), (t, request_row(300)), self.high(caller_bits, HIGH_REPLY & 0xFFFF),
                 (t, "= reply"), (t, request_row(65528)), self.high(caller_bits, 1)]

        def act():
            tutor.command(f"init {REQUEST} {REQUEST_WPARAM}")
            tutor.command(f"reply {REPLY}")
            for length in LENGTHS:
                app.command(f"runlesson-high {length}", timeout=30.0)
            tutor.command(f"reply {HIGH_REPLY}")
            app.command("runlesson-high 300")
            tutor.command("reply 1")
            app.command("runlesson-high 65528")

        self.story(
            f"a {caller_bits}-bit caller, a {tutor_bits}-bit tutor: texts of "
            + ", ".join(f"{n:,}" for n in LENGTHS) + " bytes arrive whole, the reply comes back "
            "as its low word, a reply of 1 with ERROR_SUCCESS",
            act, rows, timeout=30.0, sources=[t, app.source])

    def refused(self, tutor_bits):
        tutor = self.tutors[tutor_bits]
        t = tutor.source
        rows = [(t, "= init"), (t, "= reply"), (t, "= starve")]
        rows += [self.high(bits, 1, ERROR_NOT_ENOUGH_MEMORY) for bits in (32, 64)]
        rows += [(t, "= unstarve")]
        for bits in (32, 64):
            rows += [(t, request_row(1000000)), self.high(bits, REPLY & 0xFFFF)]

        def act():
            tutor.command(f"init {REQUEST} {REQUEST_WPARAM}")
            tutor.command(f"reply {REPLY}")
            tutor.command("starve", timeout=60.0)
            for bits in (32, 64):
                self.apps[bits].command("runlesson-high 1000000", timeout=30.0)
            tutor.command("unstarve", timeout=60.0)
            for bits in (32, 64):
                self.apps[bits].command("runlesson-high 1000000", timeout=30.0)

        self.story(
            f"a {tutor_bits}-bit tutor's process without the memory for a copy of 1,000,000 "
            "bytes: callers of both bitnesses get 1 and ERROR_NOT_ENOUGH_MEMORY, nothing "
            "reaches the tutor; with memory again the text arrives",
            act, rows, timeout=30.0, sources=[t, "app32", "app64"])

    def killed(self, caller_bits, length):
        tutor_bits = 96 - caller_bits
        source = f"gone{tutor_bits}-{length}"
        app = self.apps[caller_bits]

        def act():
            tutor = self.start_tutor(source, tutor_bits)
            tutor.command(f"init {REQUEST} {REQUEST_WPARAM}")
            tutor.command("hold")
            mark = self.s.recorder.mark()
            app.send(f"runlesson-high {length}")
            self.s.recorder.wait_row(mark, source, request_row(length))
            tutor.kill()
            app.wait_line("= runlesson-high", mark)

        self.story(
            f"a {tutor_bits}-bit tutor killed while it holds a {caller_bits}-bit caller's request "
            f"of {length:,} bytes: the caller gets 0 and no refusal",
            act,
            [(source, "ready"), (source, "= init"), (source, "= hold"),
             (source, request_row(length)), self.high(caller_bits, 0)],
            sources=[source, app.source])

    def reclaimed(self, caller_bits, count=4):
        """Callers killed while the tutor of the other bitness holds their
        requests of 1,000,000 bytes each: no copy of their texts stays in the
        tutor's process once the held requests return."""
        tutor = self.tutors[96 - caller_bits]
        name = (f"the copies of {count} killed {caller_bits}-bit callers of 1,000,000 bytes each "
                f"are freed in the {96 - caller_bits}-bit tutor's process once their held "
                "requests return")
        try:
            tutor.command(f"init {REQUEST} {REQUEST_WPARAM}")
            before = fields(tutor.command("memory"))["committed"][0]
            tutor.command("hold")
            callers = []
            for instance in range(3, 3 + count):
                caller = self.s.program(f"caller{caller_bits}-{instance}",
                                        self.exe(caller_bits, "zev_app.exe"), str(instance),
                                        "noactivate", bits=caller_bits)
                caller.wait_line("ready")
                callers.append(caller)
            for caller in callers:
                mark = self.s.recorder.mark()
                caller.send("runlesson-high 1000000")
                self.s.recorder.wait_row(mark, tutor.source, request_row(1000000))
            held = fields(tutor.command("memory"))["committed"][0]
            for caller in callers:
                caller.kill()
            mark = self.s.recorder.mark()
            tutor.command("release")
            released = (tutor.source, "released " + request_row(1000000).split(" ", 2)[2])
            if not self.s.recorder.wait(mark, lambda events: events.count(released) == count,
                                        20.0):
                raise TimeoutError("the held requests did not all return")
            after = fields(tutor.command("memory"))["committed"][0]
        except (TimeoutError, RuntimeError, OSError, KeyError) as error:
            self.checks.report(name, [f"stopped: {error}"])
            return
        report_reclaimed(self.checks, name, count, (before, held, after), 1000000)

    def low_memory(self):
        """The walk over free stretches below 2 GiB that a 64-bit caller
        falls back on when Windows places its copy too high, which Wine
        never does: in its own process and in the 32-bit tutor's."""
        name = ("a 64-bit process finds memory below 2 GiB itself, in its own process and in a "
                "32-bit one, and none when every free stretch there is taken")
        expected = ["own low=1 committed=1 written=1", "own-next apart=1 low=1",
                    "crowded stretch=0 below=0",
                    "other wow64=1 self-wow64=0 low=1 committed=1 written=1", "done"]
        try:
            pid = self.tutors[32].command("pid").split()[1]
            probe = subprocess.run([WINE64, self.exe(64, "zev_low_memory_probe.exe"), pid],
                                   cwd=self.s.run_dir, env=self.s.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60)
        except (TimeoutError, RuntimeError, OSError, IndexError,
                subprocess.TimeoutExpired) as error:
            self.checks.report(name, [f"stopped: {error}"])
            return
        lines = probe.stdout.decode("latin-1").splitlines()
        lines = [line.rstrip("\r") for line in lines]
        self.checks.report(name, [f"expected {want!r}, got {got!r}"
                                  for want, got in zip(expected, lines + [""] * len(expected))
                                  if want != got])

    def run(self):
        mark = self.s.recorder.mark()
        for bits in (32, 64):
            self.tutors[bits].send("bits")
            self.apps[bits].send("bits")
        self.checks.check(
            "the programs: a 64-bit tutor and caller, a 32-bit tutor and caller under WoW64",
            mark, [(f"{kind}{bits}", f"= bits {bits} wow64={1 if bits == 32 else 0}")
                   for kind in ("tutor", "app") for bits in (32, 64)])
        # First, while no tutor thread has a courier.
        for caller_bits in (64, 32):
            self.registered_elsewhere(caller_bits)
        for tutor_bits in (32, 64):
            for caller_bits in (32, 64):
                self.pair(caller_bits, tutor_bits)
        self.low_memory()
        for caller_bits in (64, 32):
            self.reclaimed(caller_bits)
        # Only a 32-bit tutor's process can be starved: Wine keeps a byte per
        # page of what a process reserves, so taking a 64-bit process's
        # terabytes takes longer than the test may.
        self.refused(32)
        for caller_bits in (64, 32):
            for length in (300, 100000):
                self.killed(caller_bits, length)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    started = time.monotonic()
    session = Session.in_build(build, "win64", "wine64-lessons", bits=64)
    return play(session, started, lambda s: Stories(s, build))


if __name__ == "__main__":
    sys.exit(main())
