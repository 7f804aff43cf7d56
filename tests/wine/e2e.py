#!/usr/bin/env python3
"""End-to-end tests of ZEVEZERU.DLL under Wine: separate processes, real
windows, real input, for what a session script cannot tell. The library's
stories that a script can tell are scripts (examples/, tests/wine/stories/)
that zevezeru_run --on both runs on Wine and on the simulated Windows; the
ones here are about the Win32 build itself (its process-wide sharing, its
limits, the shipped DURIZUZ.EXE), and win32/README.md lists them.

Three programs take part, each in a process of its own: the application
("app": a main window with a child control), a tutor ("tutor": registers for
lesson requests and pushes permissions on command) and, now and then, a
bystander that does not link the library (Windows loads the library into it
only to run an installed hook). DURIZUZ.EXE records into DURIZUZ.LOG
("durizuz"). Each story acts, then states in one table every row that must be
recorded, per program and in order; anything else recorded fails it.

Usage: e2e.py BUILD_DIR [64]   (the test programs in BUILD_DIR/win32/tests/bin;
with 64, the 64-bit ones of BUILD_DIR/win64/tests/bin in a 64-bit prefix)
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Checks, Session, Teller, fields, play  # noqa: E402

REQUEST = "0x0555"  # the tutor's lesson request message and wParam
REQUEST_WPARAM = "0x1234"
REPLY = 0x0001ABCD  # its reply; the caller gets the low word


def preferred_base(dll):
    """The ImageBase of a PE file (32-bit, or 64-bit PE32+): where it lies
    unless that is taken."""
    with open(dll, "rb") as f:
        image = f.read(4096)
    header = int.from_bytes(image[0x3C:0x40], "little")
    if int.from_bytes(image[header + 0x18:header + 0x1A], "little") == 0x20B:
        return int.from_bytes(image[header + 0x30:header + 0x38], "little")
    return int.from_bytes(image[header + 0x34:header + 0x38], "little")


# The permissions the stories push: (message, wParam, lParam).
A = ("0x0501", "0x0001", "0x00000002")
B = ("0x0505", "0x0009", "0x0000000A")
C = ("0x0506", "0x000B", "0x0000000C")


def push(window, permission):
    return f"push {window} {permission[0]} {permission[1]} {int(permission[2], 16)}"


def notify(permission, source="tutor"):
    return (source, "notify " + " ".join(permission))


def app(row):
    return ("app", row)


def tutor(row):
    return ("tutor", row)


def durizuz(row):
    return ("durizuz", row)


CLICK_CHILD = [app("input child WM_LBUTTONDOWN"), app("input child WM_LBUTTONUP")]
BYSTANDER_CLICKED = [("bystander", "input bystander WM_LBUTTONDOWN"),
                     ("bystander", "input bystander WM_LBUTTONUP")]


class Stories(Teller):
    def __init__(self, session):
        library = "ZEVEZERU64.DLL" if session.bits == 64 else "ZEVEZERU.DLL"
        self.library_base = preferred_base(os.path.join(session.bin_dir, library))
        self.s = session
        self.checks = Checks(session.recorder)
        self.app = session.program("app", "zev_app.exe")
        points = fields(self.app.wait_line("ready"))
        self.child = points["child-point"]
        self.client = points["client-point"]
        self.tutor = session.program("tutor", "zev_tutor_probe.exe")
        self.tutor.wait_line("ready")
        session.follow("durizuz", "DURIZUZ.LOG")
        self.tutor.command(f"init {REQUEST} {REQUEST_WPARAM}")
        self.tutor.command(f"reply {REPLY}")

    def click(self, point):
        """Clicks the child control and waits until it has the release, so
        that the press has been judged before the story goes on."""
        mark = self.s.recorder.mark()
        self.s.click(point)
        self.app.wait_line("input child WM_LBUTTONUP", mark)

    def start_bystander(self):
        # Away from where its window appears: a window shown under the pointer
        # gets a mouse move, and with it the library while hooks are installed.
        self.s.move(self.client)
        self.bystander = self.s.program("bystander", "zev_bystander.exe")
        self.bystander_point = fields(self.bystander.wait_line("ready"))["point"]

    def bystander_loaded(self):
        """Clicks into the bystander and asks whether the library was loaded
        into it to run a hook; then ends it."""
        mark = self.s.recorder.mark()
        self.s.click(self.bystander_point)
        self.bystander.wait_line("input bystander WM_LBUTTONUP", mark)
        self.bystander.command("loaded")
        self.bystander.quit()

    def close_durizuz(self):
        mark = self.s.recorder.mark()
        self.app.command("close durizuz")
        self.s.recorder.wait_row(mark, "durizuz", "end")

    def run_lesson_starting_durizuz(self, text):
        mark = self.s.recorder.mark()
        self.app.command("runlesson " + text)
        self.s.recorder.wait_row(mark, "durizuz", "registered")

    def run(self):
        t = self.tutor
        low = REPLY & 0xFFFF
        # The stories of the library that a session script can tell are told
        # by scripts (examples/, tests/wine/stories/), on both platforms.
        # These are the ones a script cannot say.
        bits = self.s.bits
        # A 32-bit program of a 64-bit prefix would run under WoW64.
        self.story(
            f"the application and the tutor are {bits}-bit programs, not under WoW64",
            lambda: (self.app.command("bits"), t.command("bits")),
            [("app", f"= bits {bits} wow64=0"), tutor(f"= bits {bits} wow64=0")])

        self.story(
            f"HOOKMOUSEPROC called directly reads the {bits}-bit MOUSEHOOKSTRUCT: a press for the "
            "child is swallowed and notified, a record that cannot be read passes on",
            lambda: (t.command(push("app.child", A)),
                     t.command("mouseproc 0 0x0201 app.child"),
                     t.command("mouseproc 0 0x0201 unreadable")),
            [tutor("= push 1"), tutor("= mouseproc 1"), notify(A), tutor("= mouseproc 0")])

        self.story(
            "while permissions remain, the hooks run in a process that never called the library",
            self.bystander_loaded,
            BYSTANDER_CLICKED + [("bystander", "= loaded 1"), ("bystander", "= quit")],
            setup=self.start_bystander)

        self.story(
            "after the last pop no hook is left: a new process gets no copy of the library",
            lambda: (t.command("pop"), t.command("pop"), self.bystander_loaded()),
            [tutor("= pop 1"), tutor("= pop 0"), *BYSTANDER_CLICKED, ("bystander", "= loaded 0"),
             ("bystander", "= quit")],
            setup=self.start_bystander)

        self.story(
            "a lesson request to a tutor in another process leaves the caller's buffer rewritten "
            "in place, beyond the text the tutor got",
            lambda: self.app.command("runlesson Hi! (rest!(x"),
            [tutor(f"request {REQUEST_WPARAM} Hi' "),
             app(f"= runlesson result={low} buffer=Hi' \\0rest'\\0x\\0")])

        above = 1 if bits == 64 else 0
        self.story(
            "a lesson text in the program's image (above 4 GiB in a 64-bit program) reaches "
            "the tutor in another process",
            lambda: self.app.command("runlesson-static Image!"),
            [tutor(f"request {REQUEST_WPARAM} Image'"),
             app(f"= runlesson-static result={low} above-4g={above} buffer=Image'\\0")])

        refused = ["free", "reserved", "noaccess", "guard", "unterminated", "into-noaccess"]
        self.story(
            "a text that cannot be read up to its NUL (a freed, reserved, no-access or guard "
            "page; no NUL before a reserved or no-access page) is refused with 1 and left as it "
            "was, a guard page untouched; nothing reaches the tutor",
            lambda: [self.app.command(f"runlesson-unreadable {k}") for k in refused],
            [app(f"= runlesson-unreadable {k} result=1 rewritten=0 guard-kept=1 error=0")
             for k in refused])

        self.story(
            "a text whose NUL is the last byte it may read reaches the tutor, and so does one "
            "that runs on into a read-only region",
            lambda: (self.app.command("runlesson-unreadable edge"),
                     self.app.command("runlesson-unreadable across")),
            [tutor(f"request {REQUEST_WPARAM} Edge'"),
             app(f"= runlesson-unreadable edge result={low} rewritten=1 guard-kept=1 error=0"),
             tutor(f"request {REQUEST_WPARAM} TwoPage"),
             app(f"= runlesson-unreadable across result={low} rewritten=0 guard-kept=1 error=0")])

        read_only = ["readonly-mark", "readonly-paren", "exec-read-mark", "across-mark", "literal"]
        self.story(
            "a text the caller may read but not write (a read-only or execute-read page, one "
            "that runs on into a read-only page, a string literal) that holds a '!' or a '(' "
            "is refused with 1 and left as it was, the program running on; nothing reaches "
            "the tutor",
            lambda: [self.app.command(f"runlesson-unreadable {k}") for k in read_only],
            [app(f"= runlesson-unreadable {k} result=1 rewritten=0 guard-kept=1 error=0")
             for k in read_only])

        self.story(
            "a read-only text with nothing to rewrite reaches the tutor, and a text in an "
            "execute-read-write page is rewritten as any other",
            lambda: (self.app.command("runlesson-unreadable readonly-plain"),
                     self.app.command("runlesson-unreadable exec-write")),
            [tutor(f"request {REQUEST_WPARAM} Lesson 3"),
             app(f"= runlesson-unreadable readonly-plain result={low} rewritten=0 guard-kept=1 "
                 "error=0"),
             tutor(f"request {REQUEST_WPARAM} Run 5'"),
             app(f"= runlesson-unreadable exec-write result={low} rewritten=1 guard-kept=1 "
                 "error=0")])

        self.story(
            "a request made while the tutor handles another one carries its own text, "
            "and the first text is intact afterwards",
            lambda: (self.app.command("nested inner!"), t.command("nest"),
                     self.app.command("runlesson outer")),
            [app("= nested"), tutor("= nest"), tutor(f"request {REQUEST_WPARAM} outer"),
             tutor(f"request {REQUEST_WPARAM} inner'"), tutor("request-after-nest outer"),
             app(f"= nested-lesson result={low} buffer=inner'\\0"),
             app(f"= runlesson result={low} buffer=outer\\0")])

        self.story(
            "a request from the tutor's own process hands it the caller's own buffer",
            lambda: t.command("runlesson self!"),
            [tutor(f"request {REQUEST_WPARAM} self' caller-buffer"),
             tutor(f"= runlesson result={low}")])

        self.story(
            "a full record store makes the push fail; after TUTOR_TERMINATE it is whole again",
            lambda: (t.command("fill"), t.command("terminate"), t.command("fill"),
                     t.command("terminate")),
            [tutor("= fill 4096"), tutor("= terminate"), tutor("= fill 4096"),
             tutor("= terminate")],
            timeout=30.0)

        self.story(
            "the shipped DURIZUZ.EXE, started by the library when the tutor window is gone, "
            "takes its lesson from the command line shown, registers its window and logs it",
            lambda: (t.command(f"init {REQUEST} {REQUEST_WPARAM}"), t.command("destroy"),
                     self.run_lesson_starting_durizuz("Go! (x")),
            [tutor("= init"), tutor("= destroy 1"), app("= runlesson result=33 buffer=Go' \\0x\\0"),
             durizuz('start DURIZUZ.EXE "Go\' "'), durizuz("show 5"), durizuz("lesson Go' "),
             durizuz("registered")],
            timeout=15.0)

        self.story(
            "the shipped DURIZUZ.EXE takes the next request as a message and replies 1",
            lambda: self.app.command("runlesson Next!"),
            [durizuz("request 0x0001 Next'"), app("= runlesson result=1 buffer=Next'\\0")])

        self.story(
            "closed, the shipped DURIZUZ.EXE forgets the registration, so the next request "
            "starts it again",
            lambda: (self.close_durizuz(), self.run_lesson_starting_durizuz("Again"),
                     self.close_durizuz()),
            [app("= close 1"), durizuz("end"), app("= runlesson result=33 buffer=Again\\0"),
             durizuz('start DURIZUZ.EXE "Again"'), durizuz("show 5"), durizuz("lesson Again"),
             durizuz("registered"), app("= close 1"), durizuz("end")],
            timeout=15.0)

        self.story(
            "a tutor that quits without TUTOR_TERMINATE leaves its permission on the stack and "
            "the hooks in place: a click is swallowed (its notification lost), a newer "
            "permission notifies, the old one swallows again once the newer one is popped, and "
            "after the last pop no hook is left",
            lambda: (self.tutor2.command(push("app.child", B)), self.tutor2.quit(),
                     self.click(self.child), self.tutor3.command(push("app.child", C)),
                     self.click(self.child), self.tutor3.command("pop"), self.click(self.child),
                     self.tutor3.command("pop"), self.tutor3.command("pop"),
                     self.bystander_loaded()),
            [("tutor2", "= push 1"), ("tutor2", "= quit"), app("input child WM_LBUTTONUP"),
             ("tutor3", "= push 1"), notify(C, "tutor3"), app("input child WM_LBUTTONUP"),
             ("tutor3", "= pop 1"), app("input child WM_LBUTTONUP"), ("tutor3", "= pop 1"),
             ("tutor3", "= pop 0"), *BYSTANDER_CLICKED, ("bystander", "= loaded 0"),
             ("bystander", "= quit")],
            setup=self.start_tutors_and_bystander)
        self.story(
            "a process that can only load the library at another address loads it there, "
            "beside one that has it at its own base: the shared state holds no address",
            lambda: (self.bystanders[0].command("load"),
                     self.bystanders[1].command(f"load-elsewhere {self.library_base:#x}"),
                     self.bystanders[0].quit(), self.bystanders[1].quit()),
            [("bystander1", f"= load {self.library_base:08X}"), ("bystander1", "= quit"),
             ("bystander2", "= load-elsewhere taken=1 elsewhere=1"), ("bystander2", "= quit")],
            setup=self.start_two_bystanders)

    def start_two_bystanders(self):
        self.s.move(self.client)
        self.bystanders = [self.s.program(f"bystander{n}", "zev_bystander.exe") for n in (1, 2)]
        for bystander in self.bystanders:
            bystander.wait_line("ready")

    def start_tutors_and_bystander(self):
        self.tutor2 = self.s.program("tutor2", "zev_tutor_probe.exe")
        self.tutor3 = self.s.program("tutor3", "zev_tutor_probe.exe")
        self.tutor2.wait_line("ready")
        self.tutor3.wait_line("ready")
        self.start_bystander()


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    bits = int(sys.argv[2]) if len(sys.argv) > 2 else 32
    started = time.monotonic()
    if bits == 64:
        session = Session.in_build(build, "win64", "wine64-run", bits=64)
    else:
        session = Session.in_build(build, "win32", "wine-run")
    return play(session, started, Stories)


if __name__ == "__main__":
    sys.exit(main())
