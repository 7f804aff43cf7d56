#!/usr/bin/env python3
"""Processes at once under Wine, on the checked library (build/win32-checked,
ZEV_CHECKED: stopping points for killing a process inside the writer lock or
a lookup, and a count of notifications made from a released record).

1. The soak: two tutor processes (writer probes) push and pop as fast as
   they can while a third calls TUTOR_TERMINATE every few milliseconds and
   clicks and keys flow to two applications. Every press and key event is
   delivered or swallowed, every swallowed one notified exactly once, no
   notification is made from a released (poisoned) record, and afterwards
   the state read through the shared section is whole.
2. Exactly what the operations imply: after the soak each tutor's records
   left on the stack are in the order it pushed them, and popping to empty
   pops as many as the state holds; the two tutors then push 2000 records each at the same moment, and the
   state holds those 4000, each tutor's in the order it pushed them, which
   popping to empty counts again.
3. A writer killed (TerminateProcess) while it holds the lock, at each point
   where the checked library can stop one: the next writer goes on at once,
   mends, and the state holds what the killed call either never did or
   finished.
4. A tutor that pushes while it handles a lesson request from another
   process, while clicks reach a third: the request is answered, every
   click delivered or notified, and the pushes all on the stack.
5. A hook procedure's process killed inside its lookup: what it could hold
   stays retired while it lives, and is released once it is found ended.

Usage: concurrency.py BUILD_DIR [CLICKS [KEYS]]
"""

import os
import random
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Checks, Session, fields  # noqa: E402
from soak import check_input, count, send_input, start_apps, totals  # noqa: E402

WINDOWS = "app app.child app2 app2.child"
EACH = 2000  # records each tutor pushes at once in part 2
TERMINATE_MS = 20
REQUEST = "0x0555"  # the lesson request the third writer answers as the tutor
REQUEST_PUSHES = 40  # what it pushes while it handles one
REQUEST_CLICKS = 30  # clicks on the second application meanwhile

# The writer killed while it holds the lock: where it stops, the records
# before its call, its call, and the records once the next writer has pushed
# one more.
KILLS = [
    ("a push, the lock just taken", "lock", 0, 3, "push", 4),
    ("a push, its record claimed", "alloc", 0, 3, "push", 4),
    ("a push, its record filled and its node claimed", "alloc", 1, 3, "push", 4),
    ("the push that installed the hooks, its record claimed", "alloc", 0, 0, "push", 1),
    ("a pop, its node retired", "retire", 0, 3, "pop", 3),
    ("a pop, its record retired", "retire", 1, 3, "pop", 3),
    ("the pop of the last record, before the hooks go", "retire", 0, 1, "pop", 1),
    ("TUTOR_TERMINATE half way", "retire", 3, 3, "terminate", 2),
]


class Auditor:
    """The state as writer 3 reads it through the shared section."""

    def __init__(self, writer, recorder):
        self._writer, self._recorder = writer, recorder

    def __call__(self):
        mark = self._recorder.mark()
        reply = self._writer.command("audit")
        problems = [row for source, row in self._recorder.since(mark)
                    if source == self._writer.source and row.startswith("problem ")]
        words = dict(word.split("=", 1) for word in reply.split()[1:])
        return words, problems


def expect(audited, **want):
    """The differences between an audit (its words and problem lines) and what
    it must say."""
    words, problems = audited
    return [f"{key}={words.get(key)}, not {value}" for key, value in want.items()
            if words.get(key) != str(value)] + problems


def soak(session, checks, apps, writers, clicks, keys):
    targets = []
    for app in apps:
        points = fields(app.wait_line("ready"))
        targets += [points["child-point"], points["client-point"]]
    apps[0].command("activate")
    session.focus("ZEV app")

    started = time.monotonic()
    mark = session.recorder.mark()
    for writer in writers[:2]:
        writer.command(f"race {WINDOWS}")
    writers[2].command(f"terminate-every {TERMINATE_MS}")
    rng = random.Random(13)
    actions = ["key"] * keys + [rng.choice(targets) for _ in range(clicks)]
    rng.shuffle(actions)
    send_input(session, actions)
    sent = clicks + 2 * keys

    def settled(events):
        presses, key_events, releases, notified = totals(events, "writer")
        return releases >= clicks and presses + key_events + notified >= sent

    session.recorder.wait(mark, settled, 120.0)
    stopped = session.recorder.mark()
    for writer in writers[:2]:
        writer.send("race-stop")
    writers[2].send("terminate-stop")
    races = [fields(w.wait_line("= race-stop", stopped, 70.0)[2:]) for w in writers[:2]]
    terminates = fields(writers[2].wait_line("= terminate-stop", stopped)[2:])["count"][0]
    took = time.monotonic() - started
    time.sleep(1.0)  # for anything that should not come
    presses, key_events, releases, notified = totals(session.recorder.since(mark), "writer")
    swallowed = check_input(checks, clicks, sent, (presses, key_events, releases, notified),
                            "the tutors raced")
    checks.report("each tutor made thousands of calls, the third terminated over and over",
                  [f"writer {n + 1}: {r['pushes'][0]} pushes, {r['pops'][0]} pops"
                   for n, r in enumerate(races) if r["pushes"][0] + r["pops"][0] < 2000] +
                  ([] if terminates > 10 else [f"{terminates} terminates"]))
    ops = sum(r["pushes"][0] + r["refused"][0] + r["pops"][0] + r["empty"][0] for r in races)
    print(f"soak: {ops} calls by the two tutors (" +
          ", ".join(f"writer {n + 1}: {r['pushes'][0]} pushes, {r['pops'][0]} pops, "
                    f"{r['empty'][0]} on an empty stack" for n, r in enumerate(races)) +
          f") and {terminates} terminates in {took:.1f} s; {sent + clicks} input events: "
          f"{presses} presses, {key_events} key events and {releases} releases delivered, "
          f"{swallowed} swallowed, {notified} notified")


def exact(session, checks, audit, writers):
    audited = audit()
    left = audited[0].get("records")
    disorder = [f"{key}={value}" for key, value in audited[0].items()
                if key.startswith("writer") and value.endswith("/unordered")]
    popped = writers[2].command("pop-all")
    checks.report("after the soak the state is whole, no poison was read, each tutor's records "
                  "are in its order and popping to empty pops exactly them",
                  expect(audited, problems=0, poisoned=0) + disorder +
                  ([] if popped == f"pop-all {left}" else [f"{popped}, audited {left}"]))
    print(f"after the soak: {left} records on the stack, popped to empty")
    checks.report("then the state is whole and empty, and the hooks gone",
                  expect(audit(), records=0, problems=0, hooks=0))
    mark = session.recorder.mark()
    for writer in writers[:2]:
        writer.send(f"push-many {EACH} {WINDOWS}")
    for writer in writers[:2]:
        writer.wait_line("= push-many", mark, timeout=60.0)
    checks.report(f"two tutors pushing {EACH} each at once: the stack holds exactly those, "
                  "each tutor's in its order",
                  expect(audit(), records=2 * EACH, writer1=f"{EACH}/exact",
                         writer2=f"{EACH}/exact", problems=0))
    popped = writers[2].command("pop-all")
    checks.report("popping to empty pops exactly those, and leaves the store empty",
                  ([] if popped == f"pop-all {2 * EACH}" else [popped]) +
                  expect(audit(), records=0, hooks=0, problems=0, retired=0))


def request_with_pushes(session, checks, audit, tutor, apps):
    """A tutor that pushes while it handles a lesson request from another
    process, while clicks reach a third: the request must hold nothing the
    pushes need, and the clicks must find the records as they come."""
    tutor.command("pop-all")
    tutor.command(f"tutor {REQUEST} {REQUEST_PUSHES} app2")
    point = fields(apps[1].wait_line("ready"))["client-point"]
    mark = session.recorder.mark()
    apps[0].send("runlesson Hi")
    send_input(session, [point] * REQUEST_CLICKS)
    reply = apps[0].wait_line("= runlesson", mark, timeout=20.0)
    session.recorder.wait(mark, lambda events: count_in(events) >= REQUEST_CLICKS, 10.0)
    delivered, notified = count_in(session.recorder.since(mark), split=True)
    last = session.recorder.mark()
    send_input(session, [point])
    newest = f"notify 0x0600 0x0003 0x{(3 << 20) | REQUEST_PUSHES:08X}"
    after = session.recorder.wait(
        last, lambda events: any(row == newest for s, row in events if s == tutor.source), 10.0)
    problems = [] if reply.startswith("= runlesson result=1 ") else [reply]
    pushed = tutor.wait_line("request pushed=", mark)
    problems += [] if pushed == f"request pushed={REQUEST_PUSHES}" else [pushed]
    problems += [] if delivered + notified == REQUEST_CLICKS else [
        f"{REQUEST_CLICKS} clicks: {delivered} delivered, {notified} notified"]
    problems += [] if after else ["a click after the request was not notified by the newest record"]
    checks.report(f"a tutor pushing {REQUEST_PUSHES} records while it handles a lesson request "
                  f"from another process, {REQUEST_CLICKS} clicks meanwhile ({delivered} "
                  f"delivered, {notified} notified): the request is answered, the state whole",
                  problems + expect(audit(), records=REQUEST_PUSHES, problems=0,
                                    writer3=f"{REQUEST_PUSHES}/exact"))


def count_in(events, split=False):
    """Presses the second application received, and notifications writers
    received; their sum, or both."""
    delivered = sum(count(events, "app2", f"input main WM_LBUTTON{kind}")
                    for kind in ("DOWN", "DBLCLK"))
    notified = count(events, "writer", "notify 0x0600")
    return (delivered, notified) if split else delivered + notified


def killed_writers(session, checks, audit, survivor, victim_exe="zev_writer_probe.exe",
                   victim_bits=None, whose=""):
    """A victim started from victim_exe (of the session's bitness unless
    victim_bits) killed at each of KILLS; the survivor goes on and mends.
    whose: what the report says of the two, if anything."""
    mended = int(audit()[0]["mended"])
    for n, (what, point, skip, depth, call, after) in enumerate(KILLS):
        survivor.command("pop-all")
        for number in range(1, depth + 1):
            survivor.command(f"push app {number}")
        victim = session.program(f"victim{n}", victim_exe, "9", bits=victim_bits)
        pid = fields(victim.wait_line("ready"))["pid"][0]
        survivor.command(f"stop-at {point} {skip}")
        victim.command(f"hold {call}")
        stopped = fields(survivor.command("wait-stopped"))["pid"][0]
        problems = [] if stopped == pid else [f"stopped: {stopped}, the victim is {pid}"]
        problems += [] if survivor.command(f"kill {pid}") == "kill 1" else ["not killed"]
        started = time.monotonic()
        reply = survivor.command("push app 100", timeout=10.0)
        waited = time.monotonic() - started
        problems += [] if reply == "push 1" else [reply]
        mended += 1
        problems += expect(audit(), records=after, mended=mended, problems=0)
        checks.report(f"killed in the lock{whose}: {what}; the next writer went on in "
                      f"{waited:.2f} s", problems)


def killed_reader(session, checks, audit, survivor, app, window="app2"):
    survivor.command("pop-all")
    survivor.command(f"push {window} 1")
    survivor.command("stop-at read 0")
    # Not session.click: its moves wait for a motion, and the session does
    # not know where send_input left the pointer.
    send_input(session, [fields(app.wait_line("ready"))["client-point"]])
    stopped = fields(survivor.command("wait-stopped"))["pid"][0]
    survivor.command("pop")
    survivor.command("turns 100")
    problems = expect(audit(), records=0, retired=101, problems=0)
    problems += [] if stopped != 0 and survivor.command(f"kill {stopped}") == "kill 1" else [
        "no process stopped in its lookup"]
    survivor.command("turns 100")
    checks.report("an application killed inside its lookup holds back releases while it lives, "
                  "and not once it is found ended",
                  problems + expect(audit(), records=0, retired=0, problems=0))


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    clicks = int(sys.argv[2]) if len(sys.argv) > 2 else 500
    keys = int(sys.argv[3]) if len(sys.argv) > 3 else 500
    started = time.monotonic()
    session = Session.in_build(build, "win32-checked", "wine-concurrency")
    with session:
        checks = Checks(session.recorder)
        apps = start_apps(session)
        writers = [session.program(f"writer{n}", "zev_writer_probe.exe", str(n))
                   for n in (1, 2, 3)]
        for writer in writers:
            writer.wait_line("ready")
        audit = Auditor(writers[2], session.recorder)
        soak(session, checks, apps, writers, clicks, keys)
        exact(session, checks, audit, writers)
        request_with_pushes(session, checks, audit, writers[2], apps)
        killed_writers(session, checks, audit, writers[2])
        killed_reader(session, checks, audit, writers[2], apps[1])
        hung = session.stop()
    checks.ended(hung)
    return checks.finish(started)


if __name__ == "__main__":
    sys.exit(main())
