#!/usr/bin/env python3
"""Programs of both bitnesses in one 64-bit Wine prefix, with Wine's own
notepad as the watched program, and one state for both libraries.

The tutors run from one folder that holds both libraries and both hook hosts
(ZEVEZERU.DLL and ZEVHOST.EXE, ZEVEZERU64.DLL and ZEVHOST64.EXE), as an
install of both bitnesses into one prefix lays them out. A push that installs
the hooks has both hosts set them, the 32-bit host first and the 64-bit host
last whichever tutor pushes, so the 64-bit hooks come first in the chain.

1. A tutor of either bitness watches the 64-bit notepad: the click is
   swallowed by the 64-bit hook inside notepad and notified to the tutor
   through the one state.
2. A tutor of either bitness watches the 32-bit notepad. On Windows the
   click is swallowed and notified. Wine 8.0 stops its hook chain at a hook
   whose DLL cannot load into the process, and the newest hook is the 64-bit
   one: the click reaches notepad. The check prints that as WINE (Wine's
   fault, not the library's) and fails only on anything else.
3. Both tutors watch both notepads at once, each the notepad of its own
   bitness, pushed in either order. Windows intercepts both. Wine intercepts
   the 64-bit notepad alone, whichever tutor pushed first: the hooks' order
   does not depend on the pushing library. The check prints WINE for that,
   and fails if the 64-bit notepad is not intercepted.
5. The hosts of both bitnesses, as the writer probes see them (each host
   asked which hooks it holds): a 32-bit tutor's first push has both hosts
   hold their hooks, and a 64-bit tutor's pop of that permission removes
   them at both, after which both hosts end. The 64-bit host killed while
   permissions remain: the 32-bit tutor's next writer turn starts another,
   which holds its hooks anew; then the 32-bit host killed, and a 64-bit
   tutor's turn starts that one again and takes its own host's handles.
   An other-bitness host that never comes up (a 64-bit program in
   ZEVHOST64.EXE's place that makes no host window; DURIZUZ.EXE, which logs
   its start) costs the 32-bit tutor's first push the start's wait, and is
   not started again by that process's later pushes to an empty stack; a
   second process tries it once more. A 64-bit tutor's push there, whose own
   host never comes up, leaves no hook at the 32-bit host, which ends.
6. A lesson request of a program of one bitness, with no tutor registered,
   starts the DURIZUZ.EXE of the other bitness beside it through the
   library's WinExec; it takes the lesson from its command line.

Each story prints the time it took (a WINE line too), and the run its whole time.

Usage: bitness.py BUILD_DIR   (the test programs in BUILD_DIR/win64/tests/bin
and BUILD_DIR/win32/tests/bin)
"""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import LIBRARY_FILES, LOADERS, Checks, Session, fields, folder_of_both  # noqa: E402
from hook_host import IDLE_S, expect_host  # noqa: E402

A = ("0x0501", "0x0001", "0x00000002")
NOTIFY = "notify " + " ".join(A)
TREES = {32: "win32", 64: "win64"}


def push(window):
    return f"push {window} {A[0]} {A[1]} {int(A[2], 16)}"


def both_folder(build, programs):
    """A folder holding both libraries and both hosts, and the test programs
    named (without .exe) of each bitness as NAME32.exe and NAME64.exe."""
    return folder_of_both(build, TREES, programs, "wine64-both")


class Notepad:
    """The prefix's notepad of one bitness, started by that loader."""

    def __init__(self, session, bits):
        self._process = subprocess.Popen([LOADERS[bits], "notepad"], cwd=session.run_dir,
                                         env=session.env, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def end(self):
        self._process.kill()
        self._process.wait()


class Stories:
    def __init__(self, session):
        self.s = session
        self.checks = Checks(session.recorder)
        self.tutors = {bits: session.program(f"tutor{bits}", f"zev_tutor_probe{bits}.exe",
                                             bits=bits) for bits in (32, 64)}
        for tutor in self.tutors.values():
            tutor.wait_line("ready")
        self.points = {}

    def wait_notepad(self, bits):
        """Waits until the notepad of that bitness is there; its client point."""
        asker = self.tutors[bits]
        wow64 = 1 if bits == 32 else 0
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if asker.command(f"wow64-of notepad{bits}") == f"wow64-of {wow64}":
                # Its X window is mapped a moment after the Windows one exists.
                self.s.xdotool("search", "--sync", "--onlyvisible", "--name", "Notepad")
                time.sleep(0.5)
                return fields(asker.command(f"where notepad{bits}"))["point"]
            time.sleep(0.2)
        raise TimeoutError(f"no notepad with wow64={wow64}")

    def click_into(self, tutor_bits, app_bits):
        """A push by the tutor of one bitness for the notepad of the other (or
        its own), a click into that notepad, the pop. Whether it was notified,
        and the push's reply."""
        tutor = self.tutors[tutor_bits]
        reply = tutor.command(push(f"notepad{app_bits}"))
        time.sleep(0.3)  # the host's hooks are set a moment after the push returns
        mark = self.s.recorder.mark()
        self.s.click(self.points[app_bits])
        seen = self.s.recorder.wait(mark, lambda events: (tutor.source, NOTIFY) in events, 2.0)
        tutor.command("pop")
        time.sleep(0.3)  # the hooks go a moment after the pop
        return seen, reply

    def watch(self, tutor_bits, app_bits):
        """A tutor watching one notepad: the 64-bit one must be intercepted,
        the 32-bit one is where Wine falls short."""
        started = time.monotonic()
        name = (f"a {tutor_bits}-bit tutor watches the {app_bits}-bit notepad, both hosts "
                f"holding hooks: the click is swallowed by the {app_bits}-bit hook and notified "
                "to the tutor")
        try:
            seen, reply = self.click_into(tutor_bits, app_bits)
        except (TimeoutError, RuntimeError, OSError, KeyError) as error:
            self.checks.report(name, [f"stopped: {error}"])
            return
        took = f"[{time.monotonic() - started:.1f} s]"
        if reply == "push 1" and not seen and app_bits == 32:
            print(f"WINE  {name}: not intercepted, since the 64-bit hooks came last; Wine 8.0 "
                  "stops its hook chain at a hook whose DLL cannot load into the process "
                  f"(Wine's fault, not the library's) {took}")
            return
        self.checks.report(name, ([] if reply == "push 1" else [reply]) +
                           ([] if seen else ["not notified"]))

    def both_at_once(self, first):
        """Both tutors push, `first` (a bitness) first, each for the notepad of
        its bitness; a click into each notepad."""
        then = 96 - first
        name = (f"both bitnesses watched at once, the {first}-bit tutor first: a click into each "
                "notepad is swallowed and notified")
        started = time.monotonic()
        try:
            replies = {}
            for bits in (first, then):
                replies[bits] = self.tutors[bits].command(push(f"notepad{bits}"))
            time.sleep(0.3)
            seen = {}
            for bits in (32, 64):
                tutor = self.tutors[bits]
                mark = self.s.recorder.mark()
                self.s.click(self.points[bits])
                seen[bits] = self.s.recorder.wait(
                    mark, lambda events, t=tutor: (t.source, NOTIFY) in events, 2.0)
            for bits in (then, first):
                self.tutors[bits].command("pop")
            time.sleep(0.3)
        except (TimeoutError, RuntimeError, OSError, KeyError) as error:
            self.checks.report(name, [f"stopped: {error}"])
            return
        took = f"[{time.monotonic() - started:.1f} s]"
        problems = [f"{bits}-bit push: {reply}" for bits, reply in replies.items()
                    if reply != "push 1"]
        if not problems and seen[64] and not seen[32]:
            print(f"WINE  {name}: only the 64-bit notepad, whose hooks came last; Wine 8.0 "
                  "stops its hook chain at a hook whose DLL cannot load (Wine's fault, not the "
                  f"library's) {took}")
        else:
            self.checks.report(name, problems + ([] if seen[32] and seen[64]
                                                 else [f"intercepted: {seen}"]))


def host_of(writer, bits, hooks=None):
    """The host of that bitness as its record says, from a writer probe:
    "holds" counts the recorded handles the host says it holds. With hooks
    (a host_of()), the writer's own bitness's host about those handles; with
    bits None, that host about the state's handles."""
    reply = writer.command(f"host 0x{hooks['mouse']:08X} 0x{hooks['keyboard']:08X}" if hooks
                           else "host" if bits is None else f"host-of {bits}")
    words = dict(word.split("=", 1) for word in reply.split()[1:])
    return {key: int(value, 16 if key in ("mouse", "keyboard") else 10)
            for key, value in words.items()}


class HostStories:
    """The two hosts, seen by a 32-bit and a 64-bit writer probe."""

    def __init__(self, session, checks):
        self.s, self.checks = session, checks
        self.w = {bits: session.program(f"writer{bits}", f"zev_writer_probe{bits}.exe",
                                        "1" if bits == 32 else "2", bits=bits) for bits in (32, 64)}
        for writer in self.w.values():
            writer.wait_line("ready")

    def both_hold_and_go(self):
        w32, w64 = self.w[32], self.w[64]
        time.sleep(IDLE_S)  # the hosts of the stories before have ended
        reply = w32.command("timed-push writer1 1")
        problems = [] if reply.startswith("timed-push 1 ") else [reply]
        print(f"  the first push, starting both hosts: {fields(reply)['us'][0] / 1000:.1f} ms")
        held = {bits: host_of(w32, bits) for bits in (32, 64)}
        for bits in (32, 64):
            problems += [f"{bits}: {p}" for p in expect_host(held[bits], runs=1, holds=2)]
        problems += [] if held[32]["pid"] != held[64]["pid"] else ["one host for both"]
        problems += [f"the state's: {p}" for p in expect_host(host_of(w32, None), holds=2)]
        self.checks.report("a 32-bit tutor's first push has the hosts of both bitnesses hold "
                           "their hooks, the state's handles the 32-bit host's", problems)
        problems = [] if w64.command("pop") == "pop 1" else ["not popped"]
        for bits in (32, 64):
            problems += [f"{bits}: {p}" for p in
                         expect_host(host_of(self.w[bits], bits, held[bits]), holds=0)]
            problems += [f"{bits}: {p}" for p in
                         expect_host(host_of(w32, bits), mouse=0, keyboard=0)]
        time.sleep(IDLE_S)
        for bits in (32, 64):
            problems += [f"{bits}: {p}" for p in expect_host(host_of(w32, bits), runs=0)]
        self.checks.report("a 64-bit tutor's pop of that last permission removes the hooks at "
                           "both hosts, and both hosts end", problems)

    def killed_hosts(self):
        w32, w64 = self.w[32], self.w[64]
        problems = [] if w32.command("push writer1 1") == "push 1" else ["not pushed"]
        killed = host_of(w32, 64)
        problems += expect_host(killed, runs=1, holds=2)
        problems += [] if w32.command(f"kill {killed['pid']}") == "kill 1" else ["not killed"]
        problems += [] if w32.command("push writer1 2") == "push 1" else ["not pushed"]
        again = host_of(w32, 64)
        problems += expect_host(again, runs=1, holds=2)
        problems += [] if again["pid"] != killed["pid"] else ["no new 64-bit host"]
        self.checks.report("the 64-bit host killed while permissions remain: the 32-bit tutor's "
                           "next writer turn starts another, which holds its hooks anew", problems)
        killed = host_of(w64, 32)
        problems = [] if w64.command(f"kill {killed['pid']}") == "kill 1" else ["not killed"]
        problems += [] if w64.command("push writer2 3") == "push 1" else ["not pushed"]
        renewed = host_of(w64, 32)
        problems += [f"32: {p}" for p in expect_host(renewed, runs=1, holds=2)]
        problems += [] if renewed["pid"] != killed["pid"] else ["no new 32-bit host"]
        problems += [f"64: {p}" for p in expect_host(host_of(w64, 64), pid=again["pid"], holds=2)]
        problems += [f"the state's: {p}" for p in expect_host(host_of(w64, None), holds=2)]
        self.checks.report("then the 32-bit host killed: a 64-bit tutor's turn starts another, "
                           "and the state's handles are the 64-bit host's", problems)
        w64.command("terminate")
        time.sleep(IDLE_S)
        self.checks.report("after TUTOR_TERMINATE both hosts hold none and end",
                           [f"{bits}: {p}" for bits in (32, 64)
                            for p in expect_host(host_of(w64, bits), runs=0, holds=0)])


def absent_other(build, checks):
    """ZEVHOST64.EXE that never makes its window: tried once per process."""
    folder = os.path.join(build, "wine64-dead-host")
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(os.path.join(build, "wine64-both"), folder)
    shutil.copy(os.path.join(build, "win64", "tests", "bin", "DURIZUZ.EXE"),
                os.path.join(folder, "ZEVHOST64.EXE"))
    log = os.path.join(folder, "DURIZUZ.LOG")
    return folder, lambda: open(log, encoding="latin-1").read().count("start ") \
        if os.path.exists(log) else 0


def other_host_never_up(session, checks, build):
    folder, starts = absent_other(build, checks)
    name = ("an other-bitness host that never comes up is started once per process: the first "
            "push waits for it, that process's later pushes to an empty stack do not")
    try:
        writers = [session.program(f"deadhost{n}", os.path.join(folder, "zev_writer_probe32.exe"),
                                   str(n + 5), bits=32) for n in (1, 2)]
        for writer in writers:
            writer.wait_line("ready")
        times = []
        for turn in (1, 2, 3):
            reply = writers[0].command(f"timed-push writer6 {turn}", timeout=30.0)
            times.append(fields(reply)["us"][0])
            writers[0].command("pop")
        once = starts()
        times.append(fields(writers[1].command("timed-push writer7 1", timeout=30.0))["us"][0])
        writers[1].command("pop")
        twice = starts()
        for writer in writers:
            writer.quit()
    except (TimeoutError, RuntimeError, OSError, KeyError) as error:
        checks.report(name, [f"stopped: {error}"])
        return
    print("  pushes to an empty stack with an other-bitness host that never comes up: " +
          ", ".join(f"{us / 1000:.1f} ms" for us in times) + " (the last by a second process)")
    checks.report(name, ([] if once == 1 else [f"started {once} times by one process"]) +
                  ([] if twice == 2 else [f"started {twice} times by two processes"]))


def own_host_never_up(session, checks, build):
    """A 64-bit tutor beside that ZEVHOST64.EXE: its push gets no hook of its
    own host, so the 32-bit host, which set its hook first, must drop it."""
    folder = os.path.join(build, "wine64-dead-host")
    name = ("a 64-bit tutor's push whose own host never comes up keeps no hook at the 32-bit "
            "host, which set its hook first: the 32-bit host holds none and ends")
    try:
        writer = session.program("deadhost64", os.path.join(folder, "zev_writer_probe64.exe"),
                                  "8", bits=64)
        writer.wait_line("ready")
        reply = writer.command("push writer8 1", timeout=30.0)
        held = host_of(writer, 32)
        state = host_of(writer, None)
        time.sleep(IDLE_S)  # no writer turn meanwhile: nothing else would remove it
        after = host_of(writer, 32)
        writer.command("pop")
        writer.quit()
    except (TimeoutError, RuntimeError, OSError, KeyError) as error:
        checks.report(name, [f"stopped: {error}"])
        return
    checks.report(name, ([] if reply == "push 1" else [reply]) +
                  expect_host(held, mouse=0, keyboard=0) +
                  [f"the state's: {p}" for p in expect_host(state, mouse=0, keyboard=0)] +
                  [f"later: {p}" for p in expect_host(after, runs=0)])


def mixed_folder(build, app_bits):
    """A folder holding the application of one bitness, DURIZUZ.EXE of the
    other, and both libraries and hosts."""
    tutor_bits = 96 - app_bits
    folder = os.path.join(build, f"wine64-mixed-app{app_bits}")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for bits, names in ((app_bits, LIBRARY_FILES[app_bits] + ["zev_app.exe"]),
                        (tutor_bits, LIBRARY_FILES[tutor_bits] + ["DURIZUZ.EXE"])):
        for name in names:
            shutil.copy(os.path.join(build, TREES[bits], "tests", "bin", name), folder)
    return os.path.join(folder, "zev_app.exe")


def lesson_across(stories, build, app_bits):
    s = stories.s
    name = (f"a {app_bits}-bit program's lesson request starts the {96 - app_bits}-bit "
            "DURIZUZ.EXE beside it, which takes the lesson from its command line")
    try:
        app = s.program(f"app{app_bits}", mixed_folder(build, app_bits), bits=app_bits)
        app.wait_line("ready")
        mark = s.recorder.mark()
        app.command("runlesson Go! (x")
        s.recorder.wait_row(mark, "durizuz", "registered", timeout=15)
        app.command("wow64-of durizuz")
        app.command("close durizuz")
        s.recorder.wait_row(mark, "durizuz", "end")
    except (TimeoutError, RuntimeError, OSError) as error:
        stories.checks.report(name, [f"stopped: {error}"])
        return
    stories.checks.check(
        name, mark,
        [(app.source, "= runlesson result=33 buffer=Go' \\0x\\0"),
         (app.source, f"= wow64-of {1 if app_bits == 64 else 0}"), (app.source, "= close 1"),
         ("durizuz", 'start DURIZUZ.EXE "Go\' "'), ("durizuz", "show 5"),
         ("durizuz", "lesson Go' "), ("durizuz", "registered"), ("durizuz", "end")],
        sources=[app.source, "durizuz"])
    app.quit()


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    started = time.monotonic()
    folder = both_folder(build, ["zev_tutor_probe", "zev_writer_probe"])
    session = Session(bin_dir=folder, run_dir=os.path.join(build, "wine64-bitness"),
                      prefix_dir=os.path.join(build, "wine64-prefix"), bits=64)
    with session:
        print(f"session ready after {time.monotonic() - started:.1f} s")
        stories = Stories(session)
        mark = session.recorder.mark()
        for tutor in stories.tutors.values():
            tutor.send("bits")
        stories.checks.check("the tutors are a 64-bit program and a 32-bit one under WoW64", mark,
                             [("tutor64", "= bits 64 wow64=0"), ("tutor32", "= bits 32 wow64=1")])
        notepads = [Notepad(session, 64), Notepad(session, 32)]
        try:
            stories.points[64] = stories.wait_notepad(64)
            stories.points[32] = stories.wait_notepad(32)
            stories.tutors[32].command("move notepad32 520 360")  # side by side
            time.sleep(0.5)
            stories.points[32] = fields(stories.tutors[32].command("where notepad32"))["point"]
            for tutor_bits, app_bits in ((32, 64), (64, 64), (64, 32), (32, 32)):
                stories.watch(tutor_bits, app_bits)
            stories.both_at_once(32)
            stories.both_at_once(64)
        except (TimeoutError, RuntimeError, OSError, KeyError) as error:
            stories.checks.report("both notepads", [f"stopped: {error}"])
        finally:
            for notepad in notepads:
                notepad.end()
        hosts = HostStories(session, stories.checks)
        hosts.both_hold_and_go()
        hosts.killed_hosts()
        other_host_never_up(session, stories.checks, build)
        own_host_never_up(session, stories.checks, build)
        session.follow("durizuz", "DURIZUZ.LOG")
        for app_bits in (64, 32):
            lesson_across(stories, build, app_bits)
        checks = stories.checks
        hung = session.stop()
    checks.ended(hung)
    return checks.finish(started)


if __name__ == "__main__":
    sys.exit(main())
