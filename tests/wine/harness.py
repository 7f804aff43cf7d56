"""Windows programs under Wine, with real windows and real input, for tests.

A Session owns an Xvfb display of its own, a cached Wine prefix and a
persistent wineserver, and stops all three when it ends. A session of 32 bits
runs 32-bit programs in a 32-bit prefix; one of 64 bits uses a 64-bit prefix,
which runs 64-bit programs beside 32-bit ones (WoW64). Programs started in
it talk to the test over pipes: each line a program writes is recorded as an
event of that program (its "source"); a command's reply starts with "= " and
the command's verb. Input reaches windows through xdotool, as a user's would.

Checks compare what was recorded with tables of expected rows, one helper for
all of them: each table lists, per source and in order, exactly the rows that
must appear; any row missing and any other row recorded fails the check.
"""

import difflib
import fcntl
import os
import select
import shutil
import subprocess
import sys
import threading
import time

WINE_ENV = {
    "WINEDEBUG": "-all",
    # No prompts to install Mono or Gecko, no desktop menu entries.
    "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
}

# Debian's `wine` is the 32-bit loader, which runs a 64-bit program's file as
# 32-bit or not at all; a 64-bit program is started by the 64-bit loader.
WINE64 = "/usr/lib/wine/wine64"
LOADERS = {32: "wine", 64: WINE64}


class Recorder:
    """Every line of every program and followed file, in order of arrival."""

    def __init__(self):
        self._changed = threading.Condition()
        self._events = []

    def add(self, source, text):
        with self._changed:
            self._events.append((source, text))
            self._changed.notify_all()

    def mark(self):
        with self._changed:
            return len(self._events)

    def since(self, mark):
        with self._changed:
            return list(self._events[mark:])

    def wait_row(self, mark, source, row, timeout=20.0):
        """Waits until that row of that source is recorded after mark."""
        if not self.wait(mark, lambda events: (source, row) in events, timeout):
            raise TimeoutError(f"{source}: no {row!r}")

    def wait(self, mark, predicate, timeout):
        """Waits until predicate(events since mark) holds; False on timeout."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while not predicate(self._events[mark:]):
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self._changed.wait(left)
            return True


class Program:
    """A Windows program run with wine, its stdin and stdout piped; bits
    (32 or 64) says which loader starts it."""

    def __init__(self, session, source, exe, args, bits=32):
        self.source = source
        self._recorder = session.recorder
        self._started = session.recorder.mark()
        self._process = subprocess.Popen(
            [LOADERS[bits], exe, *args], cwd=session.run_dir, env=session.env,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self._process.stdout:
            self._recorder.add(self.source, raw.decode("latin-1").rstrip("\r\n"))

    def send(self, line):
        self._process.stdin.write((line + "\n").encode("latin-1"))
        self._process.stdin.flush()

    def wait_line(self, prefix, mark=None, timeout=20.0):
        """The first line of this program since mark (default: its start)
        that starts with prefix."""
        mark = self._started if mark is None else mark
        found = []

        def seen(events):
            found[:] = [t for s, t in events if s == self.source and t.startswith(prefix)]
            return bool(found)

        if not self._recorder.wait(mark, seen, timeout):
            raise TimeoutError(f"{self.source}: no line starting with {prefix!r}")
        return found[0]

    def command(self, line, timeout=20.0):
        """Sends a command and returns its reply, without the leading "= "."""
        mark = self._recorder.mark()
        self.send(line)
        return self.wait_line("= " + line.split(" ", 1)[0], mark, timeout)[2:]

    def running(self):
        return self._process.poll() is None

    def kill(self):
        """Ends the program at once, as TerminateProcess does: nothing of it
        runs afterwards, not even the library's detach."""
        self._process.kill()
        self._process.wait()

    def quit(self, timeout=10.0):
        """Asks the program to end; True when it did within the timeout."""
        if self.running():
            try:
                self.send("quit")
                self._process.stdin.close()
            except OSError:
                pass
        try:
            self._process.wait(timeout)
            return True
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()
            return False


class FileTail:
    """Records each line appended to a file (which may not exist yet)."""

    def __init__(self, recorder, source, path):
        self._recorder, self._source, self._path = recorder, source, path
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._follow, daemon=True)
        self._thread.start()

    def _follow(self):
        offset, pending = 0, b""
        while not self._stop.is_set():
            try:
                with open(self._path, "rb") as f:
                    f.seek(offset)
                    chunk = f.read()
            except FileNotFoundError:
                chunk = b""
            offset += len(chunk)
            pending += chunk
            *lines, pending = pending.split(b"\n")
            for line in lines:
                self._recorder.add(self._source, line.decode("latin-1").rstrip("\r"))
            self._stop.wait(0.02)

    def stop(self):
        self._stop.set()
        self._thread.join()


def fields(line):
    """The key=value words of a line, each value split at commas into ints."""
    out = {}
    for word in line.split():
        if "=" in word:
            key, value = word.split("=", 1)
            out[key] = tuple(int(v, 0) for v in value.split(","))
    return out


def start_xvfb(screen, timeout=10.0):
    """Starts an Xvfb on a display nobody uses and returns it with its
    number. Xvfb picks the display itself (-displayfd): a display number is
    also an abstract socket, shared by every process in the network
    namespace (a chroot sees the host's displays), so no lock file proves
    that one is free."""
    read_end, write_end = os.pipe()
    try:
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    finally:
        os.close(write_end)
    number = b""
    deadline = time.monotonic() + timeout
    with os.fdopen(read_end, "rb", buffering=0) as said:
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([said], [], [], left)[0]:
                break
            byte = said.read(1)
            if not byte:
                break
            number += byte
    if not number.strip().isdigit():
        xvfb.kill()
        xvfb.wait()
        raise RuntimeError(f"Xvfb did not say which display it took within {timeout:.0f} s")
    return xvfb, int(number)


class Session:
    """Xvfb, the Wine prefix and the wineserver for one run of tests."""

    def __init__(self, bin_dir, run_dir, prefix_dir, log=print, bits=32):
        self.bits = bits
        self.bin_dir = bin_dir
        self.run_dir = run_dir
        self.prefix_dir = prefix_dir
        self.log = log
        self.recorder = Recorder()
        self._programs = []
        self._tails = []
        self._xvfb = None
        self._server = None
        self._lock = None
        self._pointer = None
        self.env = None

    @classmethod
    def in_build(cls, build, binaries, run, bits=32, prefix=None):
        """A session on the test programs of BUILD/binaries/tests/bin, run in
        BUILD/run, with the prefix every test of the build and bitness shares
        (or BUILD/prefix, a prefix of the test's own)."""
        prefix = prefix or ("wine-prefix" if bits == 32 else "wine64-prefix")
        return cls(bin_dir=os.path.join(build, binaries, "tests", "bin"),
                   run_dir=os.path.join(build, run),
                   prefix_dir=os.path.join(build, prefix), bits=bits)

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        # One session at a time per prefix: a session's wineserver is the
        # prefix's, and each session ends it.
        self._lock = open(self.prefix_dir + ".lock", "w")
        try:
            fcntl.flock(self._lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            self.log(f"waiting for the other Wine session on {self.prefix_dir} to end")
            fcntl.flock(self._lock, fcntl.LOCK_EX)
        if os.path.isdir(self.run_dir):
            shutil.rmtree(self.run_dir)
        os.makedirs(self.run_dir)
        self._xvfb, display = start_xvfb("1024x768x24")
        self.env = dict(os.environ, WINEPREFIX=self.prefix_dir, DISPLAY=f":{display}",
                        WINEARCH="win32" if self.bits == 32 else "win64", **WINE_ENV)
        self.log(f"Xvfb on :{display}, Wine prefix {self.prefix_dir}")
        self._wine(["wineserver", "-k"], check=False)
        self._ensure_prefix()
        self._server = subprocess.Popen(["wineserver", "-p", "-f"], env=self.env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def _wine(self, argv, check=True):
        return subprocess.run(argv, env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, check=check)

    def _ensure_prefix(self):
        stamp = os.path.join(self.prefix_dir, ".zev-prefix-ready")
        if os.path.exists(stamp):
            return
        self.log(f"creating the {self.bits}-bit Wine prefix (once; cached in the build folder)")
        shutil.rmtree(self.prefix_dir, ignore_errors=True)
        self._wine([LOADERS[self.bits], "wineboot", "-i"])
        # Without a window manager, Wine draws captions and frames itself, so
        # a click on a caption is real non-client input.
        for value in ("Decorated", "Managed"):
            self._wine([LOADERS[self.bits], "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", value,
                        "/t", "REG_SZ", "/d", "N", "/f"])
        self._wine(["wineserver", "-w"])
        open(stamp, "w").close()

    def program(self, source, exe, *args, bits=None):
        """Starts a program of bin_dir, of the session's bitness unless bits
        says otherwise; a program of another bitness is given by its path."""
        bits = self.bits if bits is None else bits
        program = Program(self, source, os.path.join(self.bin_dir, exe), args, bits)
        self._programs.append(program)
        return program

    def follow(self, source, name):
        tail = FileTail(self.recorder, source, os.path.join(self.run_dir, name))
        self._tails.append(tail)
        return tail

    def xdotool(self, *args):
        result = subprocess.run(["xdotool", *map(str, args)], env=self.env, check=True,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        return result.stdout.decode().split()

    def move(self, point):
        # A --sync move to where the pointer already is would wait for a
        # motion that never comes.
        if tuple(point) != self._pointer:
            self.xdotool("mousemove", "--sync", point[0], point[1])
            self._pointer = tuple(point)

    def click(self, point, button=1):
        self.move(point)
        self.xdotool("mousedown", button, "mouseup", button)

    def key(self, *names):
        self.xdotool("key", "--delay", 30, *names)

    def focus(self, title):
        """Gives the X window of a Wine window with that title the X focus."""
        ids = self.xdotool("search", "--name", f"^{title}$")
        if not ids:
            raise RuntimeError(f"no X window named {title!r}")
        self.xdotool("windowfocus", "--sync", ids[0])

    def stop(self):
        """Ends every program, then the wineserver and Xvfb. Returns the
        sources of programs that did not end when asked."""
        hung = [p.source for p in self._programs if not p.quit()]
        self._programs.clear()
        for tail in self._tails:
            tail.stop()
        self._tails.clear()
        if self.env is not None:
            self._wine(["wineserver", "-k"], check=False)
        if self._server is not None:
            self._server.wait()
            self._server = None
        if self._xvfb is not None:
            self._xvfb.terminate()
            self._xvfb.wait()
            self._xvfb = None
        if self._lock is not None:
            self._lock.close()
            self._lock = None
        return hung


def _missing_and_spurious(expected, actual):
    missing, spurious = [], []
    matcher = difflib.SequenceMatcher(None, expected, actual, autojunk=False)
    for op, e1, e2, a1, a2 in matcher.get_opcodes():
        if op in ("delete", "replace"):
            missing += expected[e1:e2]
        if op in ("insert", "replace"):
            spurious += actual[a1:a2]
    return missing, spurious


class Checks:
    """Tables of expected rows against what was recorded; one line per check
    and a closing count."""

    def __init__(self, recorder, out=sys.stdout):
        self._recorder = recorder
        self._out = out
        self.passed = 0
        self.failed = 0
        self._last = time.monotonic()

    def check(self, name, mark, expected, timeout=5.0, settle=0.5, sources=None):
        """Compares the events since mark with expected, a list of (source,
        row) in order per source. Waits until every expected row has come (or
        the timeout), then settle seconds more for rows that must not come.
        Only the given sources are compared (default: those in the table and
        every source recorded since mark)."""

        def arrived(events):
            left = list(expected)
            for event in events:
                if event in left:
                    left.remove(event)
            return not left

        self._recorder.wait(mark, arrived, timeout)
        time.sleep(settle)
        events = self._recorder.since(mark)
        if sources is None:
            sources = sorted({s for s, _ in expected} | {s for s, _ in events})
        problems = []
        for source in sources:
            want = [row for s, row in expected if s == source]
            got = [row for s, row in events if s == source]
            missing, spurious = _missing_and_spurious(want, got)
            problems += [f"missing   {source:<9} {row}" for row in missing]
            problems += [f"spurious  {source:<9} {row}" for row in spurious]
        self.report(name, problems)
        return not problems

    def report(self, name, problems):
        now = time.monotonic()
        took = f"[{now - self._last:.1f} s]"
        self._last = now
        if problems:
            self.failed += 1
            print(f"FAIL  {name} {took}", file=self._out)
            for problem in problems:
                print(f"        {problem}", file=self._out)
        else:
            self.passed += 1
            print(f"PASS  {name} {took}", file=self._out)
        self._out.flush()
        return not problems

    def ended(self, hung):
        """The check of what Session.stop returned."""
        self.report("every program ended when asked", [f"still running: {p}" for p in hung])

    def summary(self):
        return f"{self.passed} passed, {self.failed} failed"

    def finish(self, started):
        """Prints the closing count and the time since started; the exit
        status of the test."""
        print(f"{self.summary()} ({time.monotonic() - started:.1f} s)")
        return 0 if self.failed == 0 else 1


def play(session, started, make_stories):
    """Runs a test's stories in the session: make_stories(session) gives an
    object whose run() tells them and whose checks they reported to. Then
    the check that every program ended when asked, and the closing count
    with the time since started; the test's exit status."""
    with session:
        print(f"session ready after {time.monotonic() - started:.1f} s")
        stories = make_stories(session)
        stories.run()
        checks = stories.checks
        hung = session.stop()
    checks.ended(hung)
    return checks.finish(started)


# Each bitness's library and hook host, as the test trees' tests/bin hold them.
LIBRARY_FILES = {32: ["ZEVEZERU.DLL", "ZEVHOST.EXE"], 64: ["ZEVEZERU64.DLL", "ZEVHOST64.EXE"]}


def folder_of_both(build, trees, programs, name):
    """BUILD/NAME, made afresh: both bitnesses' libraries and hook hosts from
    the trees (bits -> tree folder in BUILD), and the test programs named
    (without .exe) of each bitness as NAME32.exe and NAME64.exe."""
    folder = os.path.join(build, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for bits, tree in trees.items():
        bin_dir = os.path.join(build, tree, "tests", "bin")
        for library in LIBRARY_FILES[bits]:
            shutil.copy(os.path.join(bin_dir, library), folder)
        for program in programs:
            shutil.copy(os.path.join(bin_dir, f"{program}.exe"),
                        os.path.join(folder, f"{program}{bits}.exe"))
    return folder


class Teller:
    """What the stories of a test share: the session `s` and the `checks`
    they report to."""

    def story(self, name, act, expected, setup=None, **options):
        """Runs setup (unrecorded) and act, then checks what came since act
        against expected (Checks.check); a step that stops is reported as
        the story's failure."""
        try:
            if setup is not None:
                setup()
            mark = self.s.recorder.mark()
            act()
        except (TimeoutError, RuntimeError, OSError) as error:
            self.checks.report(name, [f"stopped: {error}"])
            return False
        return self.checks.check(name, mark, expected, **options)
