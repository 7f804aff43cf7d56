#!/usr/bin/env python3
"""The library's safeguards under Wine, against a process of the same user
that turns against it (zev_hostile.exe, which never loads the library and
reaches its objects by their names):

1. Squatted names: an object of the wrong kind, one owned by someone else,
   or one too small, made under the library's names before any program
   loads it. Programs that link the library still start, take input and
   exit; the library is off in them, so a push fails and a click on a window
   it would watch is delivered.
2. The objects the library makes itself: owned by the user, with a DACL
   that grants the user and SYSTEM alone (read back with GetSecurityInfo).
3. Scribble: in rounds, the whole state overwritten with zeros, 0xFF, 0x41,
   pointer-like values and random words, with a permission on the stack.
   After each round clicks reach the watched application and a bystander
   and a key the application, and every program still answers; then
   TUTOR_TERMINATE, a push and a pop return at once, and a watched click is
   swallowed and notified again. No program faults (WINEDEBUG=+seh: Wine
   would swallow a fault inside a hook procedure).
4. A frozen writer: a tutor pushes and pops as fast as it can and is
   suspended, every thread of it, at random moments, many times; and a
   process holds the writers' mutex for good. Each time a program that
   loads the library starts and exits within two seconds, another tutor's
   push and pop return within the turn's timeout, and input is answered.

Usage: hostile.py BUILD_DIR [ROUNDS [FREEZES]]
"""

import os
import random
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Checks, Program, Session, fields  # noqa: E402

A = ("0x0501", "0x0001", "0x00000002")
PUSH_A = f"push app.child {A[0]} {A[1]} {int(A[2], 16)}"
NOTIFY_A = "notify " + " ".join(A)
TURN_S = 1.5  # the writer turn's timeout (win32/platform/processes.h)
PROMPT_S = 2.0  # what "at once" and "within a second or two" allow
SQUATS = ["mutex-as-state", "semaphore-as-writers", "owned-mutex-as-writers", "small-state",
          "foreign-state"]
SCRIBBLES = ["zeros", "ff", "41", "pointers", "random"]


class FaultLoggedProgram(Program):
    """A program whose Wine debug output (+seh: every exception Wine
    dispatches) goes to a file of the run folder."""

    def __init__(self, session, source, exe, args):
        self.source = source
        self._recorder = session.recorder
        self._started = session.recorder.mark()
        self.log_path = os.path.join(session.run_dir, f"{source}.seh")
        self._log = open(self.log_path, "wb")
        self._process = subprocess.Popen(
            ["wine", exe, *args], cwd=session.run_dir, env=dict(session.env, WINEDEBUG="+seh"),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self._log)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def faults(self):
        """The access violations and other faults Wine dispatched."""
        self._log.flush()
        with open(self.log_path, "rb") as f:
            lines = f.read().decode("latin-1").splitlines()
        return [line for line in lines if "code=c0000005" in line or "code=c000001d" in line
                or "ignoring exception" in line]


def logged(session, source, exe, *args):
    program = FaultLoggedProgram(session, source, os.path.join(session.bin_dir, exe), args)
    session._programs.append(program)
    return program


def timed(command):
    """A command's reply and how long it took."""
    started = time.monotonic()
    reply = command()
    return reply, time.monotonic() - started


def start_and_exit(session, source, instance):
    """Starts an application that links the library and ends it; the time
    each took, or None when it did not."""
    started = time.monotonic()
    program = session.program(source, "zev_app.exe", str(instance), "noactivate")
    try:
        program.wait_line("ready", timeout=10.0)
    except TimeoutError:
        program.quit(1.0)
        return None, None
    up = time.monotonic() - started
    started = time.monotonic()
    ended = program.quit(10.0)
    return up, time.monotonic() - started if ended else None


def squatted(session, checks, hostile):
    for kind in SQUATS:
        problems = []
        reply = hostile.command(f"squat {kind}")
        if "ok=1" not in reply:
            problems.append(f"the squat itself failed: {reply}")
        started = time.monotonic()
        app = session.program("app", "zev_app.exe")
        points = fields(app.wait_line("ready", timeout=10.0))
        up = time.monotonic() - started
        tutor = session.program("tutor", "zev_tutor_probe.exe")
        tutor.wait_line("ready", timeout=10.0)
        pushed, took = timed(lambda: tutor.command(PUSH_A))
        mark = session.recorder.mark()
        session.click(points["child-point"])
        delivered = session.recorder.wait(
            mark, lambda events: ("app", "input child WM_LBUTTONDOWN") in events, 5.0)
        if up > 5.0:
            problems.append(f"the application took {up:.1f} s to start")
        if pushed != "push 0" or took > PROMPT_S + TURN_S:
            problems.append(f"the push answered {pushed!r} after {took:.1f} s, not a failure at once")
        if not delivered:
            problems.append("a click on the child was not delivered")
        for program in (tutor, app):
            if not program.quit(PROMPT_S + TURN_S):
                problems.append(f"{program.source} did not exit")
        session._programs[:] = [p for p in session._programs if p not in (tutor, app)]
        hostile.command("unsquat")
        checks.report(f"squatted names ({kind}): programs start, run and exit, the library off",
                      problems)


def descriptors(session, checks, hostile, app):
    reply = hostile.command("descriptor")
    words = dict(word.split("=", 1) for word in reply.split()[1:])
    problems = []
    for name in ("state", "writers"):
        sddl = words.get(name, "none")
        owner = sddl[2:sddl.find("D:")] if sddl.startswith("O:") else ""
        dacl = sddl[sddl.find("D:"):].split("S:")[0] if "D:" in sddl else ""
        aces = [ace.strip("()").split(";") for ace in dacl[dacl.find("("):].split(")(") if ace]
        trustees = sorted({ace[-1] for ace in aces if ace})
        if not owner.startswith("S-1-5-21-"):
            problems.append(f"{name}: owner {owner!r} is not the user ({sddl})")
        if not dacl.startswith("D:P") or trustees != sorted({owner, "SY"}):
            problems.append(f"{name}: DACL {dacl!r} grants more than the user and SYSTEM")
    checks.report("the library's objects: owner the user, DACL the user and SYSTEM only", problems)
    print(f"descriptors: {reply}")


def scribbles(session, checks, hostile, app, tutor, bystander, points, rounds):
    bystander_point = fields(bystander.wait_line("ready"))["point"]
    for n in range(rounds):
        kind = SCRIBBLES[n % len(SCRIBBLES)]
        problems = []
        if tutor.command(PUSH_A) != "push 1":
            problems.append("the push before the round failed")
        hostile.command(f"scribble {kind} {n + 1}")
        mark = session.recorder.mark()
        session.click(points["child-point"])
        session.click(bystander_point)
        session.click(points["client-point"])
        session.key("a")
        session.recorder.wait(mark, lambda events: ("bystander", "input bystander WM_LBUTTONUP")
                              in events, 5.0)
        for program, command in ((app, "activate"), (bystander, "loaded"), (tutor, "reply 1")):
            try:
                program.command(command, timeout=PROMPT_S + TURN_S)
            except TimeoutError:
                problems.append(f"{program.source} does not answer after the scribble")
        session.focus("ZEV app")
        for command, want in (("terminate", "terminate"), (PUSH_A, "push 1")):
            reply, took = timed(lambda: tutor.command(command, timeout=10.0))
            if reply != want or took > PROMPT_S:
                problems.append(f"{command}: {reply!r} after {took:.1f} s")
        mark = session.recorder.mark()
        session.click(points["child-point"])
        notified = session.recorder.wait(mark, lambda events: ("tutor", NOTIFY_A) in events, 5.0)
        time.sleep(0.3)
        delivered = ("app", "input child WM_LBUTTONDOWN") in session.recorder.since(mark)
        if not notified or delivered:
            problems.append(f"after TUTOR_TERMINATE a watched click was "
                            f"{'delivered' if delivered else 'not notified'}")
        reply, took = timed(lambda: tutor.command("pop", timeout=10.0))
        if reply != "pop 1" or took > PROMPT_S:
            problems.append(f"pop: {reply!r} after {took:.1f} s")
        checks.report(f"scribble round {n + 1} ({kind}): no fault, no hang, sound after "
                      "TUTOR_TERMINATE", problems)
    faults = [f"{p.source}: {line}" for p in (app, tutor, bystander) for line in p.faults()]
    checks.report("no program faulted in any round (WINEDEBUG=+seh)", faults[:10])


def frozen(session, checks, hostile, tutor, points, freezes):
    writer = session.program("writer", "zev_writer_probe.exe", "1")
    writer.wait_line("ready")
    writer.command("race app app.child")
    rng = random.Random(19)
    problems = []
    slowest = {"start": 0.0, "exit": 0.0, "push": 0.0, "pop": 0.0}
    # A process holding the writers' mutex for good, last of the freezes.
    for n in range(freezes + 1):
        holding = n == freezes
        if holding:
            hostile.command("hold-writers")
        else:
            time.sleep(rng.uniform(0.02, 0.3))
            hostile.command("suspend ZEV writer 1")
        up, down = start_and_exit(session, f"late{n}", 3)
        for what, took in (("start", up), ("exit", down)):
            if took is None or took > PROMPT_S:
                problems.append(f"freeze {n + 1}: a program loading the library took "
                                f"{took if took is None else round(took, 1)} s to {what}")
            else:
                slowest[what] = max(slowest[what], took)
        for command in (PUSH_A, "pop"):
            reply, took = timed(lambda: tutor.command(command, timeout=10.0))
            slowest[command.split()[0]] = max(slowest[command.split()[0]], took)
            if took > TURN_S + 1.0:
                problems.append(f"freeze {n + 1}: {command} took {took:.1f} s ({reply})")
        mark = session.recorder.mark()
        session.click(points["client-point"])
        if not session.recorder.wait(
                mark, lambda events: ("app", "input main WM_LBUTTONUP") in events, PROMPT_S):
            problems.append(f"freeze {n + 1}: a click was not answered")
        if holding:
            hostile.command("release-writers")
        else:
            hostile.command("resume ZEV writer 1")
    stopped = writer.command("race-stop", timeout=10.0)
    checks.report(f"a tutor frozen {freezes} times at random moments, then the writers' mutex "
                  "held for good: programs start and exit, exports return, input is answered",
                  problems)
    print("frozen writer: slowest " + ", ".join(f"{k} {v:.2f} s" for k, v in slowest.items()) +
          f"; the frozen tutor afterwards: {stopped}")
    tutor.command("terminate", timeout=10.0)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    freezes = int(sys.argv[3]) if len(sys.argv) > 3 else 12
    started = time.monotonic()
    session = Session.in_build(build, "win32", "wine-hostile")
    with session:
        checks = Checks(session.recorder)
        hostile = session.program("hostile", "zev_hostile.exe")
        hostile.wait_line("ready")
        squatted(session, checks, hostile)
        app = logged(session, "app", "zev_app.exe")
        points = fields(app.wait_line("ready"))
        tutor = logged(session, "tutor", "zev_tutor_probe.exe")
        tutor.wait_line("ready")
        bystander = logged(session, "bystander", "zev_bystander.exe")
        descriptors(session, checks, hostile, app)
        app.command("activate")
        session.focus("ZEV app")
        scribbles(session, checks, hostile, app, tutor, bystander, points, rounds)
        frozen(session, checks, hostile, tutor, points, freezes)
        hung = session.stop()
    checks.ended(hung)
    return checks.finish(started)


if __name__ == "__main__":
    sys.exit(main())
