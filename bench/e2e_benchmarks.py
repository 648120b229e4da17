#!/usr/bin/env python3
"""End-to-end benchmarks of kavuno on a pseudo-terminal, side by side with the floor.

Usage: e2e_benchmarks.py BUILD_DIR [--runs N] [--idle-runs N] [--sizes 10,1000,...]
                         [--only switch,crowd,ignore,idle,menu] [--crowd N]
                         [--quiet-wait SECONDS] [--json FILE]

BUILD_DIR is a build configured with -DKAVUNO_BENCH=ON: it holds kavuno, and in bench/ the floor
launcher and the stand-in player. Every measure runs kavuno and the floor launcher (plain, and
with "/bin/sh -c clear" on each pass, as kavuno does) in turn, on the same playlists, the same
pty and the same player, and reports kavuno's medians as ratios to the floor's.

Each session starts the subject on a fresh pty (TERM=xterm, LANG=C.UTF-8, the system's clear)
with -d <streams> -p <player>. The player logs CLOCK_MONOTONIC timestamps at its start and at the
SIGTERM that ends it (KAVUNO_FAKE_PLAYER_LOG); time.monotonic_ns() reads the same clock. The pty
is read all the time, so no subject ever blocks on a full terminal.

Scenarios:
  switch  Enter -> the new player's start, the old player ending at once on SIGTERM
  crowd   the switch again with 1,000 unrelated processes running on the machine (--crowd N)
  ignore  the same when the old player ignores SIGTERM: the excess over the 2 s grace
  idle    kavuno's CPU ticks and wake-ups at the prompt with a stream playing, per 5 s
  menu    start-up to the first prompt, one menu pass (invalid input -> next prompt) and peak
          memory (VmHWM) at each playlist count
"""

import argparse
import contextlib
import errno
import fcntl
import json
import math
import os
import platform
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

PROMPT = b"Program number (0 to exit): "
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
GRACE_NS = 2_000_000_000


class BenchError(RuntimeError):
    pass


# ----------------------------------------------------------------------------- program sessions

class ProgramDir:
    """A temporary program directory: a copy of kavuno and its streams directory."""

    def __init__(self, kavuno):
        self.root = tempfile.mkdtemp(prefix="kavuno-bench-")
        self.binary = os.path.join(self.root, "kavuno")
        shutil.copy2(kavuno, self.binary)
        self.streams = os.path.join(self.root, "streams")
        os.mkdir(self.streams)
        self.log = os.path.join(self.root, "player.log")

    def add_playlist(self, file_name, address):
        with open(os.path.join(self.streams, file_name), "w") as f:
            f.write("#EXTM3U\n" + address + "\n")

    def environment(self):
        return {
            "PATH": "/usr/local/bin:/usr/bin:/bin",
            "TERM": "xterm",
            "HOME": self.root,
            "LANG": "C.UTF-8",
            "KAVUNO_FAKE_PLAYER_LOG": self.log,
        }

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class PlayerLog:
    """Reads the fake player's log: start and term events with their monotonic timestamps."""

    def __init__(self, path):
        self.path = path

    def events(self):
        starts, terms = [], {}
        try:
            with open(self.path) as f:
                lines = f.read().split("\n")
        except FileNotFoundError:
            return starts, terms
        for line in lines:
            fields = line.split("\t")
            if fields[0] == "start" and len(fields) >= 4:
                starts.append({"pid": int(fields[1]), "ns": int(fields[2]), "address": fields[-1]})
            elif fields[0] == "term" and len(fields) >= 3:
                terms[int(fields[1])] = int(fields[2])
        return starts, terms


def is_player(pid, player):
    """Whether the process `pid` runs the stand-in player's executable."""
    try:
        return os.readlink(f"/proc/{pid}/exe") == os.path.realpath(player)
    except OSError:
        return False


class Session:
    """One run of the program on a pty, with its output read continuously."""

    def __init__(self, program_dir, player, subject):
        self.dir = program_dir
        self.player = player
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        os.set_blocking(self.master, False)
        binary, argv = subject.argv(program_dir, player)
        # Each session reads the player log from its own start.
        with contextlib.suppress(FileNotFoundError):
            os.remove(program_dir.log)
        actions = [(os.POSIX_SPAWN_DUP2, slave, 0), (os.POSIX_SPAWN_DUP2, slave, 1),
                   (os.POSIX_SPAWN_DUP2, slave, 2), (os.POSIX_SPAWN_CLOSE, self.master)]
        self.spawned_ns = time.monotonic_ns()
        self.pid = os.posix_spawn(binary, argv, self.dir.environment(),
                                  file_actions=actions, setsid=True)
        os.close(slave)
        self.prompts = []          # arrival time (monotonic ns) of each prompt
        self.tail = b""            # the last bytes read, for prompt search and error messages
        self.bytes_read = 0
        self.exit_status = None
        self.rusage = None
        self.log = PlayerLog(self.dir.log)

    # -- output

    def _read_available(self):
        """Reads whatever the pty holds; returns False once the terminal has closed."""
        while True:
            try:
                data = os.read(self.master, 1 << 16)
            except BlockingIOError:
                return True
            except OSError as error:
                if error.errno == errno.EIO:  # every slave end closed
                    return False
                raise
            if not data:
                return False
            now = time.monotonic_ns()
            self.bytes_read += len(data)
            window = self.tail[-(len(PROMPT) - 1):] + data
            self.prompts.extend([now] * window.count(PROMPT))
            self.tail = (self.tail + data)[-4096:]

    def pump(self, timeout):
        """Waits up to `timeout` seconds for output and reads it."""
        ready, _, _ = select.select([self.master], [], [], max(timeout, 0))
        if ready:
            return self._read_available()
        return True

    def drain_for(self, seconds):
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            self.pump(left)

    def wait_prompts(self, count, timeout=60.0):
        deadline = time.monotonic() + timeout
        while len(self.prompts) < count:
            left = deadline - time.monotonic()
            if left <= 0:
                raise BenchError(f"no prompt #{count} within {timeout} s; output ends with {self.tail[-300:]!r}")
            self.pump(min(left, 0.5))
        return self.prompts[count - 1]

    def send(self, line):
        """Writes one line to the program; returns the monotonic time just before the write."""
        data = line.encode() + b"\n"
        now = time.monotonic_ns()
        os.write(self.master, data)
        return now

    # -- player log

    def wait_player_start(self, count, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            starts, terms = self.log.events()
            if len(starts) >= count:
                return starts, terms
            if time.monotonic() > deadline:
                raise BenchError(f"player start #{count} not logged within {timeout} s")
            self.pump(0.001)

    def wait_player_term(self, pid, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            _, terms = self.log.events()
            if pid in terms:
                return terms[pid]
            if time.monotonic() > deadline:
                raise BenchError(f"term of player {pid} not logged within {timeout} s")
            self.pump(0.001)

    # -- /proc

    def cpu_ticks(self):
        with open(f"/proc/{self.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime, stime (fields 14 and 15 of stat)

    def minor_faults(self):
        with open(f"/proc/{self.pid}/stat") as f:
            return int(f.read().rsplit(")", 1)[1].split()[7])  # minflt (field 10 of stat)

    def context_switches(self):
        total = 0
        for task in os.listdir(f"/proc/{self.pid}/task"):
            with open(f"/proc/{self.pid}/task/{task}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                        total += int(line.split()[1])
        return total

    def status_kib(self, field):
        with open(f"/proc/{self.pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        return None

    def threads(self):
        return len(os.listdir(f"/proc/{self.pid}/task"))

    # -- end

    def wait_exit(self, timeout=15.0):
        deadline = time.monotonic() + timeout
        open_pty = True
        while True:
            pid, status, rusage = os.wait4(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.exit_status, self.rusage = status, rusage
                return status
            if time.monotonic() > deadline:
                raise BenchError(f"program did not exit within {timeout} s; output ends with {self.tail[-300:]!r}")
            if open_pty:
                open_pty = self.pump(0.005)
            else:
                time.sleep(0.005)

    def close(self):
        if self.exit_status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
        # Players this run started and left behind (only on failures) go too, each by its pid,
        # as long as that pid still names the stand-in player and not a process that took the
        # number over.
        starts, _ = self.log.events()
        for start in starts:
            if is_player(start["pid"], self.player):
                try:
                    os.kill(start["pid"], signal.SIGKILL)
                except ProcessLookupError:
                    pass
        os.close(self.master)

    def quit(self, sample_hwm=False):
        """Ends the program with "0". With sample_hwm, reads VmHWM until the process has no memory
        left to report (it has become a zombie), and returns the largest value read: the kernel
        updates the mark lazily, so a read taken while the exiting process's memory is torn
        down can show less."""
        self.send("0")
        hwm = None
        if sample_hwm:
            deadline = time.monotonic() + 15
            while time.monotonic() < deadline:
                try:
                    value = self.status_kib("VmHWM")
                except OSError:
                    value = None
                if value is None:
                    break
                hwm = value if hwm is None else max(hwm, value)
                self.pump(0.0005)
        status = self.wait_exit()
        if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
            raise BenchError(f"program ended with wait status {status}")
        return hwm


# ----------------------------------------------------------------------------- statistics

def summary(values):
    if not values:
        return {"n": 0}
    ordered = sorted(values)
    return {
        "n": len(ordered),
        "median": statistics.median(ordered),
        "min": ordered[0],
        "max": ordered[-1],
        "p90": ordered[min(len(ordered) - 1, int(round(0.9 * (len(ordered) - 1))))],
        "values": list(values),
    }


# ----------------------------------------------------------------------------- subjects

class Subject:
    """What a session runs: kavuno itself, or the floor launcher (with or without clear)."""

    def __init__(self, name, binary, extra=()):
        self.name, self.binary, self.extra = name, binary, tuple(extra)

    def argv(self, program_dir, player):
        binary = program_dir.binary if self.binary is None else self.binary
        return binary, [binary, "-d", program_dir.streams, "-p", player, *self.extra]


def subjects(floor):
    return [Subject("kavuno", None), Subject("floor", floor), Subject("floor+clear", floor, ["--clear"])]


def run_sessions(program, player, chosen, runs, body):
    """Runs `body(session)` `runs` times for each subject, the subjects taking turns (in a rotating
    order) so that a noisy spell of the machine hits all of them alike. Returns {name: [results]}."""
    results = {s.name: [] for s in chosen}
    for i in range(runs):
        turn = chosen[i % len(chosen):] + chosen[:i % len(chosen)]
        for subject in turn:
            session = Session(program, player, subject)
            try:
                results[subject.name].append(body(session))
            finally:
                session.close()
    return results


# ----------------------------------------------------------------------------- scenarios

def switch_dir(kavuno):
    program = ProgramDir(kavuno)
    program.add_playlist("1-One.m3u", "http://example.test/one")
    program.add_playlist("2-Two.m3u", "http://example.test/two")
    program.add_playlist("3-Stubborn.m3u", "http://example.test/stubborn#ignore-term")
    return program


def switch_body(switches, warmup=2):
    """Switches between two players that end at once on SIGTERM; returns the medians of the
    session's switches (Enter -> new player's start, old player's term -> new player's start)."""

    def body(session):
        session.wait_prompts(1)
        session.send("1")
        session.wait_prompts(2)
        starts, _ = session.wait_player_start(1)
        current = starts[-1]
        enter_to_start, term_to_start = [], []
        for i in range(warmup + switches):
            session.drain_for(0.03)
            prompts_before = len(session.prompts)
            sent = session.send("2" if i % 2 == 0 else "1")
            session.wait_prompts(prompts_before + 1)
            starts, _ = session.wait_player_start(len(starts) + 1)
            new = starts[-1]
            term = session.wait_player_term(current["pid"])
            if i >= warmup:
                enter_to_start.append(new["ns"] - sent)
                term_to_start.append(new["ns"] - term)
            current = new
        session.quit()
        return enter_to_start, term_to_start

    return body


def measure_switch(kavuno, floor, player, runs):
    program = switch_dir(kavuno)
    try:
        # Several sessions of five switches each: the figure is the median over all switches.
        sessions = max(3, runs // 5)
        per = run_sessions(program, player, subjects(floor), sessions, switch_body(5))
    finally:
        program.remove()
    out = {}
    for name, results in per.items():
        out[name] = {"enter_to_start_ns": summary([v for r in results for v in r[0]]),
                     "term_to_start_ns": summary([v for r in results for v in r[1]])}
    return out


class Crowd:
    """`count` idle processes that are nobody's players (children of this script, each waiting in
    pause()), so that a cost growing with the machine's processes shows; ended on leaving."""

    def __init__(self, count):
        self.pids = []
        for _ in range(count):
            pid = os.fork()
            if pid == 0:
                try:
                    signal.pause()
                finally:
                    os._exit(0)
            self.pids.append(pid)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        for pid in self.pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for pid in self.pids:
            try:
                os.waitpid(pid, 0)
            except ChildProcessError:
                pass


def measure_ignore_term(kavuno, floor, player, runs):
    """Switches away from a player that ignores SIGTERM: 2 s grace, then SIGKILL. Reports the
    time from Enter to the next player's start beyond the 2 s."""
    program = switch_dir(kavuno)

    def body(session):
        session.wait_prompts(1)
        session.send("3")
        session.wait_prompts(2)
        starts, _ = session.wait_player_start(1)
        stubborn = starts[-1]
        session.drain_for(0.05)
        prompts = len(session.prompts)
        sent = session.send("1")
        session.wait_prompts(prompts + 1, timeout=10)
        starts, _ = session.wait_player_start(2)
        left = os.path.exists(f"/proc/{stubborn['pid']}")
        session.quit()
        return starts[-1]["ns"] - sent - GRACE_NS, left

    try:
        chosen = [s for s in subjects(floor) if s.name != "floor+clear"]
        per = run_sessions(program, player, chosen, runs, body)
    finally:
        program.remove()
    return {name: {"excess_over_2s_ns": summary([r[0] for r in results]),
                   "stubborn_players_left": sum(1 for r in results if r[1])}
            for name, results in per.items()}


def measure_idle(kavuno, floor, player, runs, window=5.0):
    """CPU ticks and wake-ups of kavuno at the prompt with a stream playing, per 5 s window."""
    program = switch_dir(kavuno)
    session = Session(program, player, subjects(floor)[0])
    try:
        session.wait_prompts(1)
        session.send("1")
        session.wait_prompts(2)
        session.wait_player_start(1)
        session.drain_for(0.5)
        ticks, wakeups = [], []
        for _ in range(runs):
            ticks_before, switches_before = session.cpu_ticks(), session.context_switches()
            session.drain_for(window)
            ticks.append(session.cpu_ticks() - ticks_before)
            wakeups.append(session.context_switches() - switches_before)
        threads = session.threads()
        session.quit()
        return {"window_s": window, "cpu_ticks": summary(ticks), "wakeups": summary(wakeups), "threads": threads}
    finally:
        session.close()
        program.remove()


def make_playlists(directory, count):
    for i in range(1, count + 1):
        # A "NNN-" prefix on some names, as people number their stations.
        name = f"{i % 1000:03d}-Radio {i:06d}.m3u" if i % 3 == 0 else f"Radio Station {i:06d}.m3u"
        with open(os.path.join(directory, name), "w") as f:
            f.write(f"#EXTM3U\n#EXTINF:-1,Radio {i}\nhttp://example.test/{i}\n")


def measure_menu(kavuno, floor, player, count, runs):
    """Start-up to the first prompt, one menu pass ("x" -> next prompt) and peak memory."""
    program = ProgramDir(kavuno)
    make_playlists(program.streams, count)

    def body(session):
        first = session.wait_prompts(1)
        sent = session.send("x")
        second = session.wait_prompts(2)
        at_prompt = session.status_kib("VmHWM")
        at_exit = session.quit(sample_hwm=True)
        return first - session.spawned_ns, second - sent, max(at_prompt, at_exit or 0)

    try:
        per = run_sessions(program, player, subjects(floor), runs, body)
    finally:
        program.remove()
    return {"playlists": count,
            **{name: {"startup_ns": summary([r[0] for r in results]),
                      "menu_pass_ns": summary([r[1] for r in results]),
                      "vmhwm_kib": summary([r[2] for r in results])}
               for name, results in per.items()}}


# ----------------------------------------------------------------------------- machine load

def cpu_times():
    with open("/proc/stat") as f:
        values = [int(v) for v in f.readline().split()[1:]]
    idle = values[3] + values[4]  # idle + iowait
    return sum(values[:8]), idle


def own_cpu_seconds():
    """CPU time of this driver plus its reaped children (the program, and through it the players
    and shells it reaped)."""
    t = os.times()
    return t.user + t.system + t.children_user + t.children_system


class BusyMeter:
    """Share of all CPUs that other work (not this driver nor what it started) used over a span."""

    def __init__(self):
        self.total, self.idle = cpu_times()
        self.own = own_cpu_seconds()

    def percent(self):
        total, idle = cpu_times()
        span = total - self.total
        if span <= 0:
            return 0.0
        busy = (span - (idle - self.idle)) / CLOCK_TICKS
        others = max(0.0, busy - (own_cpu_seconds() - self.own))
        return round(100.0 * others / (span / CLOCK_TICKS), 1)


def wait_until_quiet(max_wait, threshold=25.0):
    """Waits up to max_wait seconds for a one-second span with other work using at most threshold %
    of the CPUs."""
    deadline = time.monotonic() + max_wait
    while True:
        meter = BusyMeter()
        time.sleep(1.0)
        busy = meter.percent()
        if busy <= threshold:
            return busy
        if time.monotonic() >= deadline:
            print(f"  machine still {busy}% busy; measuring anyway", file=sys.stderr, flush=True)
            return busy


# ----------------------------------------------------------------------------- report

def machine():
    model = "?"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return {"nproc": os.cpu_count(), "kernel": platform.release(), "cpu": model,
            "python": platform.python_version(), "clock_ticks_per_s": CLOCK_TICKS}


# ----------------------------------------------------------------------------- report

def ms(ns):
    return f"{ns / 1e6:.3f}"


def median(stats):
    return stats["median"] if stats.get("n", 0) else None


def ratio(a, b):
    if a is None or b is None or b <= 0:
        return None
    return a / b


def verdict(ok):
    return "met" if ok else "MISSED"


def report(results):
    """Prints the figures, their ratios to the floor and each target's verdict; returns the
    verdicts as {target: (value text, met)}."""
    m = results["machine"]
    print(f"\nmachine: {m['nproc']} cores ({m['cpu']}), kernel {m['kernel']}, Python {m['python']}; "
          f"{results['date']}; medians over {results['runs']} runs")
    verdicts = {}
    rows = []

    def add(label, program, floor, unit="ms", target=None, fmt=ms):
        r = ratio(program, floor)
        rows.append((label, fmt(program) if program is not None else "-", fmt(floor) if floor is not None else "-",
                     f"{r:.3f}" if r is not None else "-", unit, target or ""))
        return r

    if "switch" in results:
        s = results["switch"]
        r = add("switch: Enter -> new player's start", median(s["kavuno"]["enter_to_start_ns"]),
                median(s["floor"]["enter_to_start_ns"]), target="<= 1.1")
        verdicts["switch latency <= 1.1 x floor"] = (f"{r:.3f}", r is not None and r <= 1.1)
        add("switch: old player's exit signal -> new start", median(s["kavuno"]["term_to_start_ns"]),
            median(s["floor"]["term_to_start_ns"]))
        add("  (floor with clear) Enter -> new start", median(s["kavuno"]["enter_to_start_ns"]),
            median(s["floor+clear"]["enter_to_start_ns"]))
    if "crowd" in results:
        s = results["crowd"]
        n = s["processes"]
        r = add(f"switch with {n} other processes: Enter -> new start", median(s["kavuno"]["enter_to_start_ns"]),
                median(s["floor"]["enter_to_start_ns"]), target="<= 1.1")
        verdicts[f"switch with {n} other processes <= 1.1 x floor"] = (f"{r:.3f}", r is not None and r <= 1.1)
        add(f"switch with {n} other processes: exit signal -> new start", median(s["kavuno"]["term_to_start_ns"]),
            median(s["floor"]["term_to_start_ns"]))
    if "ignore" in results:
        s = results["ignore"]
        excess = median(s["kavuno"]["excess_over_2s_ns"])
        add("SIGTERM ignored: excess over 2 s", excess, median(s["floor"]["excess_over_2s_ns"]), target="<= 5 ms")
        verdicts["kill after 2 s + at most 5 ms"] = (f"{excess / 1e6:.3f} ms", excess is not None and excess <= 5e6)
    if "idle" in results:
        s = results["idle"]
        t, w = median(s["cpu_ticks"]), median(s["wakeups"])
        rows.append((f"idle {s['window_s']:g} s at the prompt, stream playing", f"{t} ticks, {w} wake-ups",
                     "", "", "", "0 and 0"))
        verdicts["idle: 0 ticks and 0 wake-ups"] = (f"{s['cpu_ticks']['max']} ticks, {s['wakeups']['max']} wake-ups (max)",
                                                   s["cpu_ticks"]["max"] == 0 and s["wakeups"]["max"] == 0)
    passes = {}
    for menu in results.get("menu", []):
        n = menu["playlists"]
        k, f, fc = menu["kavuno"], menu["floor"], menu["floor+clear"]
        add(f"{n} playlists: start-up to first prompt (floor)", median(k["startup_ns"]), median(f["startup_ns"]))
        r1 = add(f"{n} playlists: start-up, floor with clear", median(k["startup_ns"]), median(fc["startup_ns"]),
                 target="<= 1.2")
        add(f"{n} playlists: menu pass (floor)", median(k["menu_pass_ns"]), median(f["menu_pass_ns"]))
        r2 = add(f"{n} playlists: menu pass, floor with clear", median(k["menu_pass_ns"]), median(fc["menu_pass_ns"]),
                 target="<= 1.2")
        rm = add(f"{n} playlists: peak memory (VmHWM)", median(k["vmhwm_kib"]), median(f["vmhwm_kib"]), unit="KiB",
                 fmt=str, target="<= 1.5" if n == 100000 else None)
        verdicts[f"start-up at {n} <= 1.2 x floor+clear"] = (f"{r1:.3f}", r1 is not None and r1 <= 1.2)
        verdicts[f"menu pass at {n} <= 1.2 x floor+clear"] = (f"{r2:.3f}", r2 is not None and r2 <= 1.2)
        if n == 100000:
            verdicts["peak memory at 100000 <= 1.5 x floor"] = (f"{rm:.3f}", rm is not None and rm <= 1.5)
        passes[n] = (median(k["startup_ns"]), median(k["menu_pass_ns"]))
    sizes = sorted(n for n in passes if n >= 1000)
    for small, large in zip(sizes, sizes[1:]):
        # Growth beyond n log n: the cost ratio divided by (large log large) / (small log small).
        allowed = (large * math.log(large)) / (small * math.log(small))
        for which, index in (("start-up", 0), ("menu pass", 1)):
            grown = passes[large][index] / passes[small][index]
            rows.append((f"growth {small} -> {large}: {which}", f"{grown:.2f}x", f"n log n: {allowed:.2f}x", "", "",
                         "<= n log n"))
            verdicts[f"{which} growth {small} -> {large} within n log n"] = (f"{grown:.2f}x vs {allowed:.2f}x",
                                                                          grown <= allowed)

    micro = results.get("micro")
    if micro:
        def med(name):
            return micro.get(name, {}).get("real_time")
        for size in (1000, 10000, 100000):
            r = add(f"micro: list+sort {size} playlists", med(f"BM_ListPlaylists/{size}"),
                    med(f"BM_FloorListPlaylists/{size}"), fmt=lambda v: f"{v:.3f}")
        for size in (1000, 10000, 100000):
            add(f"micro: menu lines of {size} names", med(f"BM_MenuLines/{size}"),
                med(f"BM_FloorMenuLines/{size}"), fmt=lambda v: f"{v:.3f}")
        first = med("BM_AddressFirstLineOf200MB")
        first_bytes = micro.get("BM_AddressFirstLineOf200MB", {}).get("bytes_read_per_call")
        rows.append(("micro: address on line 1 of 200 MB", f"{first:.1f} us" if first is not None else "-",
                     "", "", f"{first_bytes:.0f} B read" if first_bytes is not None else "", "< 1 ms, few KiB"))
        if first is not None and first_bytes is not None:
            verdicts["first-line address of 200 MB: < 1 ms, few KiB read"] = (
                f"{first:.1f} us, {first_bytes:.0f} bytes", first < 1000 and first_bytes <= 16384)
        r = add("micro: address after 1,000,000 comments", med("BM_AddressAfterMillionComments"),
                med("BM_FloorAddressAfterMillionComments"), fmt=lambda v: f"{v:.3f}", target="<= 1.2")
        verdicts["address after 1,000,000 comments <= 1.2 x floor"] = (f"{r:.3f}" if r else "-",
                                                                      r is not None and r <= 1.2)
        for name, label in (("BM_CatalogLookupEveryId", "micro: catalog lookup of every id (us)"),
                            ("BM_ParseSettingsFile", "micro: parse the settings file (us)")):
            if med(name) is not None:
                rows.append((label, f"{med(name):.2f}", "", "", "us", ""))

    header = ("figure", "kavuno", "floor", "ratio", "unit", "target")
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    line = "  ".join(h.ljust(w) if i == 0 else h.rjust(w) for i, (h, w) in enumerate(zip(header, widths)))
    print(line)
    print("-" * len(line))
    for r in rows:
        print("  ".join(c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in enumerate(zip(r, widths))))
    print("\ntargets:")
    for name, (value, ok) in verdicts.items():
        print(f"  {verdict(ok):6}  {name}: {value}")
    busy = [f"{k} {v['system_busy_pct']}%" for k, v in results.items() if isinstance(v, dict) and "system_busy_pct" in v]
    busy += [f"menu {m['playlists']} {m['system_busy_pct']}%" for m in results.get("menu", [])]
    print("(CPU share used by other work during each measure: " + ", ".join(busy) + ")")
    return verdicts


def read_micro(path):
    """The medians (or the single runs) of a Google Benchmark JSON file, by benchmark name, in
    the unit each benchmark reports."""
    with open(path) as f:
        data = json.load(f)
    found = {}
    for bench in data.get("benchmarks", []):
        name = bench.get("run_name", bench["name"])
        if bench.get("run_type") == "aggregate" and bench.get("aggregate_name") != "median":
            continue
        found[name] = {k: v for k, v in bench.items() if isinstance(v, (int, float))}
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build_dir", help="a build directory configured with -DKAVUNO_BENCH=ON and built")
    parser.add_argument("--runs", type=int, default=15, help="runs per measure and subject (default 15)")
    parser.add_argument("--idle-runs", type=int, default=3, help="5-second idle windows (default 3)")
    parser.add_argument("--sizes", default="10,1000,10000,100000", help="playlist counts for the menu measure")
    parser.add_argument("--only", default="switch,crowd,ignore,idle,menu", help="comma-separated scenarios to run")
    parser.add_argument("--crowd", type=int, default=1000, help="unrelated processes for the crowd scenario")
    parser.add_argument("--json", help="also write the results to this file")
    parser.add_argument("--micro", help="a Google Benchmark JSON output of kavuno_micro_benchmarks to report "
                                        "beside the end-to-end figures (medians of repetitions)")
    parser.add_argument("--quiet-wait", type=float, default=30,
                        help="before each measure, wait up to this many seconds for a quiet machine (default 30)")
    args = parser.parse_args()

    build = os.path.realpath(args.build_dir)
    kavuno = os.path.join(build, "kavuno")
    floor = os.path.join(build, "bench", "kavuno_floor_launcher")
    player = os.path.join(build, "bench", "kavuno_bench_player")
    for path in (kavuno, floor, player):
        if not os.access(path, os.X_OK):
            sys.exit(f"not built: {path} (configure with -DKAVUNO_BENCH=ON and build)")
    only = set(args.only.split(","))
    results = {"machine": machine(), "date": time.strftime("%Y-%m-%d %H:%M %Z"), "runs": args.runs}

    def measured(label, run):
        print(f"{label} ...", file=sys.stderr, flush=True)
        wait_until_quiet(args.quiet_wait)
        meter = BusyMeter()
        result = run()
        result["system_busy_pct"] = meter.percent()
        return result

    try:
        if "switch" in only:
            results["switch"] = measured("switch", lambda: measure_switch(kavuno, floor, player, args.runs))
        if "crowd" in only:
            def crowded():
                with Crowd(args.crowd):
                    result = measure_switch(kavuno, floor, player, args.runs)
                result["processes"] = args.crowd
                return result
            results["crowd"] = measured(f"switch with {args.crowd} other processes", crowded)
        if "ignore" in only:
            results["ignore"] = measured("switch from a SIGTERM-ignoring player",
                                         lambda: measure_ignore_term(kavuno, floor, player, args.runs))
        if "idle" in only:
            results["idle"] = measured("idle", lambda: measure_idle(kavuno, floor, player, args.idle_runs))
        if "menu" in only:
            results["menu"] = []
            for size in (int(s) for s in args.sizes.split(",") if s):
                results["menu"].append(measured(f"menu with {size} playlists",
                                                lambda size=size: measure_menu(kavuno, floor, player, size, args.runs)))
    except BenchError as error:
        report(results)
        sys.exit(f"measurement failed: {error}")
    if args.micro:
        results["micro"] = read_micro(args.micro)
    verdicts = report(results)
    if args.json:
        results["verdicts"] = {k: {"value": v, "met": ok} for k, (v, ok) in verdicts.items()}
        with open(args.json, "w") as f:
            json.dump(results, f, indent=2)


if __name__ == "__main__":
    main()
