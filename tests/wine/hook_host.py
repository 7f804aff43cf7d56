#!/usr/bin/env python3
"""The library's hooks held by a process of its own, ZEVHOST.EXE, under Wine.

Windows ends a hook with the thread that set it; Wine keeps a dead thread's
hooks, so these stories do not wait for hooks to vanish. They show who holds
them: a writer probe asks the host that the shared state records whether it
holds the state's hook handles ("host": its process id, whether it runs, the
handles, how many of them it holds).

1. The first push starts the host, which holds both hooks and is not the
   pushing process; after the pop that empties the stack it holds none and
   ends. The time the first push takes is measured, beside a push while the
   host still runs and a push with the hooks in place.
2. A tutor killed with permissions left: the host lives on and still holds
   the hooks, a click on the watched window is swallowed and notified (to a
   window of another process that the permission names), and the next lesson
   request finds the tutor gone, pops every permission, whose last pop
   removes the hooks, and the host ends.
3. The host killed while permissions remain: the next writer turn finds it
   gone, and another host holds the hooks anew; a click is swallowed and
   notified again. Killed once more, the host is started anew by the turn of
   the next lesson request, made by the application, which had not looked at
   that host before.

Usage: hook_host.py BUILD_DIR [STARTS [64]]   (STARTS timed first pushes, default
5; with 64, ZEVEZERU64.DLL and ZEVHOST64.EXE of BUILD_DIR/win64 in a 64-bit prefix)
"""

import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Checks, Session, fields, play  # noqa: E402

REQUEST = "0x0555"
IDLE_S = 1.0 + 1.0  # the host ends after a second without hooks; a second to spare


def host(writer, hooks=None):
    """The host as the state records it, from a writer probe; "holds" counts
    the state's hook handles the host holds, or those of hooks, a host()."""
    asked = f" 0x{hooks['mouse']:08X} 0x{hooks['keyboard']:08X}" if hooks else ""
    reply = writer.command("host" + asked)
    words = dict(word.split("=", 1) for word in reply.split()[1:])
    return {key: int(value, 16 if key in ("mouse", "keyboard") else 10)
            for key, value in words.items()}


def expect_host(got, **want):
    return [f"host {key}={got.get(key)}, expected {value}"
            for key, value in want.items() if got.get(key) != value]


def microseconds(reply):
    return fields(reply)["us"][0]


class Stories:
    def __init__(self, session, starts):
        self.s = session
        self.starts = starts
        self.checks = Checks(session.recorder)
        self.app = session.program("app", "zev_app.exe")
        self.child = fields(self.app.wait_line("ready"))["child-point"]
        self.writers = [session.program(f"writer{n}", "zev_writer_probe.exe", str(n))
                        for n in (1, 2)]
        self.pids = [fields(w.wait_line("ready"))["pid"][0] for w in self.writers]
        session.follow("durizuz", "DURIZUZ.LOG")
        self.figures = {}

    def report(self, name, problems):
        self.checks.report(name, problems)

    def click(self):
        """Clicks the watched child and waits for its release."""
        mark = self.s.recorder.mark()
        self.s.click(self.child)
        self.app.wait_line("input child WM_LBUTTONUP", mark)
        return mark

    def clicked(self, name, mark, notified):
        """The click since mark: swallowed and notified once at writer2, or
        (notified None) delivered whole."""
        rows = ([("app", "input child WM_LBUTTONUP"), ("writer2", notified)]
                if notified is not None else
                [("app", "input child WM_LBUTTONDOWN"), ("app", "input child WM_LBUTTONUP")])
        return self.checks.check(name, mark, rows, sources=["app", "writer2"])

    def first_push(self):
        w = self.writers[0]
        starts, running, hooked = [], [], []
        problems = []
        for number in range(1, self.starts + 1):
            starts.append(microseconds(w.command(f"timed-push app 1{number}")))
            got = host(w)
            if number == 1:
                held = got
                problems += expect_host(got, runs=1, holds=2)
                problems += [] if got["pid"] not in (0, *self.pids) else [
                    f"the hooks are held by process {got['pid']}, not a host of their own"]
            hooked.append(microseconds(w.command("timed-push app 2")))
            w.command("pop-all")
            # The host still runs: a push right after the pop finds it.
            running.append(microseconds(w.command("timed-push app 3")))
            w.command("pop-all")
            if number == 1:
                problems += expect_host(host(w, held), runs=1, holds=0, mouse=0, keyboard=0)
            time.sleep(IDLE_S)
            problems += expect_host(host(w), runs=0)
        self.figures = {"start": starts, "running": running, "hooked": hooked}
        self.report("the first push starts the host, which holds both hooks and is not the "
                    "pusher; after the pop that empties the stack it holds none and ends",
                    problems)

    def killed_tutor(self):
        w1, w2 = self.writers
        w1.command(f"tutor {REQUEST} 0 app")
        w1.command("push app.child 7 writer2")
        before = host(w2)
        problems = expect_host(before, runs=1, holds=2)
        problems += [] if w2.command(f"kill {self.pids[0]}") == "kill 1" else ["tutor not killed"]
        after = host(w2)
        problems += expect_host(after, pid=before["pid"], runs=1, holds=2,
                                mouse=before["mouse"], keyboard=before["keyboard"])
        self.report("a tutor killed with permissions left: the host lives on and still holds "
                    "the same hooks", problems)

        self.clicked("and a click on the watched window is still swallowed and notified",
                     self.click(), "notify 0x0600 0x0001 0x00100007")

        mark = self.s.recorder.mark()
        self.app.command("runlesson Next")
        self.s.recorder.wait_row(mark, "durizuz", "registered", timeout=15.0)
        problems = expect_host(host(w2, before), holds=0, mouse=0, keyboard=0)
        time.sleep(IDLE_S)
        problems += expect_host(host(w2), runs=0)
        self.report("the next lesson request finds the tutor gone and pops its permissions, "
                    "whose last pop removes the hooks; the host ends", problems)
        self.clicked("and a click is delivered", self.click(), None)
        mark = self.s.recorder.mark()
        self.app.command("close durizuz")
        self.s.recorder.wait_row(mark, "durizuz", "end")

    def killed_host(self):
        w2 = self.writers[1]
        w2.command("push app.child 8")
        killed = host(w2)
        problems = expect_host(killed, runs=1, holds=2)
        problems += [] if w2.command(f"kill {killed['pid']}") == "kill 1" else ["host not killed"]
        problems += expect_host(host(w2), runs=0)
        w2.command("push app.child 9")
        again = host(w2)
        problems += expect_host(again, runs=1, holds=2)
        problems += [] if again["pid"] != killed["pid"] else ["no new host"]
        self.report("the host killed while permissions remain: the next writer turn starts "
                    "another, which holds the hooks anew", problems)
        self.clicked("and a click on the watched window is swallowed and notified again",
                     self.click(), "notify 0x0600 0x0002 0x00200009")

        # The next turn is a lesson request's, in a process that has not
        # looked at this host before.
        w2.command(f"tutor {REQUEST} 0 app")
        killed = host(w2)
        problems = [] if w2.command(f"kill {killed['pid']}") == "kill 1" else ["host not killed"]
        self.app.command("runlesson Again")
        again = host(w2)
        problems += expect_host(again, runs=1, holds=2)
        problems += [] if again["pid"] != killed["pid"] else ["no new host"]
        self.report("killed again, the host is started anew by the next lesson request's turn, "
                    "in the application's process", problems)
        self.clicked("and a click on the watched window is swallowed and notified",
                     self.click(), "notify 0x0600 0x0002 0x00200009")
        w2.command("terminate")
        time.sleep(IDLE_S)
        self.report("after TUTOR_TERMINATE the host holds none and ends",
                    expect_host(host(w2), runs=0, holds=0))

    def run(self):
        for story in (self.first_push, self.killed_tutor, self.killed_host):
            try:
                story()
            except (TimeoutError, RuntimeError, OSError, KeyError, ValueError) as error:
                self.report(story.__name__, [f"stopped: {error}"])
        self.print_figures()

    def print_figures(self):
        for label, key in (("the first push, starting the host", "start"),
                           ("a push to an empty stack, the host still running", "running"),
                           ("a push with the hooks in place", "hooked")):
            samples = self.figures.get(key)
            if samples:
                print(f"  {label}: median {statistics.median(samples) / 1000:.2f} ms "
                      f"(min {min(samples) / 1000:.2f}, max {max(samples) / 1000:.2f}, "
                      f"{len(samples)} pushes)")


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    started = time.monotonic()
    bits = int(sys.argv[3]) if len(sys.argv) > 3 else 32
    if bits == 64:
        session = Session.in_build(build, "win64", "wine64-hook-host", bits=64)
    else:
        session = Session.in_build(build, "win32", "wine-hook-host")
    pushes = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    return play(session, started, lambda s: Stories(s, pushes))


if __name__ == "__main__":
    sys.exit(main())
