#!/usr/bin/env python3
"""Measures the core of the kavuno console program on a pseudo-terminal.

Usage: measure_core.py KAVUNO FAKE_PLAYER [--runs N] [--idle-runs N] [--sizes 10,1000,...]
                       [--only switch,ignore,idle,menu,reference] [--perf]
                       [--quiet-wait SECONDS] [--json FILE]

Each run copies the program into a fresh temporary program directory (its stream directory is
<program dir>/streams), starts it on a pseudo-terminal with TERM=dumb, a do-nothing `clear` first
on PATH and the fake player (-p), whose log (KAVUNO_FAKE_PLAYER_LOG) carries CLOCK_MONOTONIC
timestamps of each player's start and of the SIGTERM that ends it. time.monotonic_ns() reads the
same clock, so the driver's and the player's timestamps compare directly.

Scenarios:
  switch  latency of switching from a playing stream to the next one
  ignore  the same when the old player ignores SIGTERM (the 2 s grace wait, then SIGKILL)
  idle    CPU time and wake-ups of the program waiting at the prompt while a stream plays
  menu    start-up to the first prompt, one menu pass and peak memory for N playlists
  reference  floors on this machine without the program (shell start, player start, a direct
          switch done from Python)
The pty output is read all the time, so the program never blocks on a full terminal.
"""

import argparse
import errno
import fcntl
import json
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
    """A temporary program directory: the binary, its streams directory and a fake `clear`."""

    def __init__(self, kavuno):
        self.root = tempfile.mkdtemp(prefix="kavuno-bench-")
        self.binary = os.path.join(self.root, "kavuno")
        shutil.copy2(kavuno, self.binary)
        self.streams = os.path.join(self.root, "streams")
        os.mkdir(self.streams)
        self.fakebin = os.path.join(self.root, "fakebin")
        os.mkdir(self.fakebin)
        clear = os.path.join(self.fakebin, "clear")
        with open(clear, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(clear, 0o755)
        self.log = os.path.join(self.root, "player.log")

    def add_playlist(self, file_name, address):
        with open(os.path.join(self.streams, file_name), "w") as f:
            f.write("#EXTM3U\n" + address + "\n")

    def environment(self):
        return {
            "PATH": self.fakebin + ":/usr/local/bin:/usr/bin:/bin",
            "TERM": "dumb",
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


class Session:
    """One run of the program on a pty, with its output read continuously."""

    def __init__(self, program_dir, player, extra_args=()):
        self.dir = program_dir
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        os.set_blocking(self.master, False)
        argv = [self.dir.binary, "-p", player, *extra_args]
        actions = [(os.POSIX_SPAWN_DUP2, slave, 0), (os.POSIX_SPAWN_DUP2, slave, 1),
                   (os.POSIX_SPAWN_DUP2, slave, 2), (os.POSIX_SPAWN_CLOSE, self.master)]
        self.spawned_ns = time.monotonic_ns()
        self.pid = os.posix_spawn(self.dir.binary, argv, self.dir.environment(),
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
        # Players this run started and left behind (only on failures) go too, each by its pid.
        starts, _ = self.log.events()
        for start in starts:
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


# ----------------------------------------------------------------------------- scenarios

def switch_dir(kavuno):
    program = ProgramDir(kavuno)
    program.add_playlist("1-One.m3u", "http://example.test/one")
    program.add_playlist("2-Two.m3u", "http://example.test/two")
    program.add_playlist("3-Stubborn.m3u", "ignore-term:http://example.test/stubborn")
    return program


def measure_switch(kavuno, player, runs, warmup=3, tracer=None):
    """Switches between two players that end at once on SIGTERM. With a tracer (see
    trace_switches), the switches run under it and their (old player, new player, term, start)
    records are returned as well."""
    program = switch_dir(kavuno)
    session = Session(program, player)
    switches = []
    try:
        session.wait_prompts(1)
        session.send("1")
        session.wait_prompts(2)
        starts, _ = session.wait_player_start(1)
        current = starts[-1]
        write_to_start, term_to_start, write_to_prompt = [], [], []
        if tracer:
            tracer.start()
        for i in range(warmup + runs):
            session.drain_for(0.05)
            choice = "2" if i % 2 == 0 else "1"
            prompts_before = len(session.prompts)
            sent = session.send(choice)
            prompt_at = session.wait_prompts(prompts_before + 1)
            starts, _ = session.wait_player_start(len(starts) + 1)
            new = starts[-1]
            term = session.wait_player_term(current["pid"])
            if i >= warmup:
                write_to_start.append(new["ns"] - sent)
                term_to_start.append(new["ns"] - term)
                write_to_prompt.append(prompt_at - sent)
                switches.append({"old": current["pid"], "new": new["pid"], "term": term, "start": new["ns"],
                                 "kavuno": session.pid})
            current = new
        if tracer:
            session.drain_for(0.1)
            tracer.stop()
        session.quit()
        if tracer:
            return switches
        return {
            "write_to_start_ns": summary(write_to_start),
            "term_to_start_ns": summary(term_to_start),
            "write_to_prompt_ns": summary(write_to_prompt),
        }
    finally:
        session.close()
        program.remove()


class PerfTracer:
    """System-wide scheduler tracepoints with CLOCK_MONOTONIC timestamps (perf record -k mono)."""

    EVENTS = "sched:sched_process_exit,sched:sched_process_fork,sched:sched_process_exec"

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="kavuno-bench-perf-")
        self.data = os.path.join(self.dir, "perf.data")
        self.pid = None

    def start(self):
        self.pid = os.posix_spawnp("perf", ["perf", "record", "-q", "-k", "mono", "-a", "-e", self.EVENTS,
                                            "-o", self.data], dict(os.environ),
                                   file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
                                                 (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)])
        time.sleep(1.0)  # perf needs a moment before it records

    def stop(self):
        os.kill(self.pid, signal.SIGINT)
        os.waitpid(self.pid, 0)

    def events(self):
        """(event, time ns, fields) for each recorded event."""
        text = subprocess.run(["perf", "script", "--ns", "-i", self.data, "-F", "time,event,trace"],
                              capture_output=True, text=True, check=True).stdout
        found = []
        for line in text.splitlines():
            parts = line.split()
            if len(parts) < 2 or not parts[0].rstrip(":").replace(".", "").isdigit():
                continue
            seconds, frac = parts[0].rstrip(":").split(".")
            ns = int(seconds) * 1_000_000_000 + int(frac.ljust(9, "0")[:9])
            fields = dict(p.split("=", 1) for p in parts[2:] if "=" in p)
            found.append((parts[1].rstrip(":"), ns, fields))
        return found

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def trace_switches(kavuno, player, runs):
    """Runs the switch measure under perf and splits term -> start into its stages."""
    if shutil.which("perf") is None:
        raise BenchError("perf is not installed")
    tracer = PerfTracer()
    try:
        switches = measure_switch(kavuno, player, runs, tracer=tracer)
        events = tracer.events()
    finally:
        tracer.remove()
    exits = {int(f["pid"]): ns for e, ns, f in events if e == "sched:sched_process_exit" and "pid" in f}
    forks = {int(f["child_pid"]): (ns, f) for e, ns, f in events if e == "sched:sched_process_fork"}
    execs = {}
    for e, ns, f in events:
        if e == "sched:sched_process_exec" and "pid" in f:
            execs.setdefault(int(f["pid"]), ns)
    stages = {"term_to_exit_ns": [], "exit_to_fork_ns": [], "fork_to_exec_ns": [], "exec_to_start_ns": [],
              "clear_shell_forks_before_start": []}
    for sw in switches:
        if sw["old"] not in exits or sw["new"] not in forks or sw["new"] not in execs:
            continue
        fork_ns = forks[sw["new"]][0]
        stages["term_to_exit_ns"].append(exits[sw["old"]] - sw["term"])
        stages["exit_to_fork_ns"].append(fork_ns - exits[sw["old"]])
        stages["fork_to_exec_ns"].append(execs[sw["new"]] - fork_ns)
        stages["exec_to_start_ns"].append(sw["start"] - execs[sw["new"]])
        # Other children the program forked (the shell that clears the screen) while the player
        # was still on its way to main().
        stages["clear_shell_forks_before_start"].append(sum(
            1 for child, (ns, f) in forks.items()
            if child != sw["new"] and f.get("pid") == str(sw["kavuno"]) and fork_ns < ns < sw["start"]))
    return {name: summary(values) for name, values in stages.items()}


def measure_ignore_term(kavuno, player, runs):
    """Switches away from a player that ignores SIGTERM: 2 s grace, then SIGKILL."""
    program = switch_dir(kavuno)
    session = Session(program, player)
    try:
        session.wait_prompts(1)
        session.send("1")
        session.wait_prompts(2)
        starts, _ = session.wait_player_start(1)
        excess, leftovers = [], 0
        for _ in range(runs):
            # To the stubborn player (a quick switch), then away from it (the slow one).
            prompts = len(session.prompts)
            session.send("3")
            session.wait_prompts(prompts + 1)
            starts, _ = session.wait_player_start(len(starts) + 1)
            stubborn = starts[-1]
            session.drain_for(0.05)
            prompts = len(session.prompts)
            sent = session.send("1")
            session.wait_prompts(prompts + 1, timeout=10)
            starts, _ = session.wait_player_start(len(starts) + 1)
            excess.append(starts[-1]["ns"] - sent - GRACE_NS)
            if os.path.exists(f"/proc/{stubborn['pid']}"):
                leftovers += 1
        session.quit()
        return {"excess_over_2s_ns": summary(excess), "stubborn_players_left": leftovers}
    finally:
        session.close()
        program.remove()


def measure_idle(kavuno, player, runs, window=5.0):
    """CPU time and wake-ups at the prompt with a stream playing, per window of `window` s."""
    program = switch_dir(kavuno)
    session = Session(program, player)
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
        return {"window_s": window, "cpu_ticks": summary(ticks), "wakeups": summary(wakeups),
                "threads": threads, "clock_ticks_per_s": CLOCK_TICKS}
    finally:
        session.close()
        program.remove()


def make_playlists(directory, count):
    for i in range(1, count + 1):
        # A "NNN-" prefix on some names, as people number their stations.
        name = f"{i % 1000:03d}-Radio {i:06d}.m3u" if i % 3 == 0 else f"Radio Station {i:06d}.m3u"
        with open(os.path.join(directory, name), "w") as f:
            f.write(f"#EXTM3U\n#EXTINF:-1,Radio {i}\nhttp://example.test/{i}\n")



def measure_menu(kavuno, player, count, runs):
    """Start-up to the first prompt, one menu pass ("x" -> next prompt), peak memory."""
    program = ProgramDir(kavuno)
    make_playlists(program.streams, count)
    startup, menu_pass, pass_ticks, menu_bytes = [], [], [], []
    startup_faults, pass_faults, hwm_prompt, hwm_exit = [], [], [], []
    try:
        for _ in range(runs):
            session = Session(program, player)
            try:
                first = session.wait_prompts(1)
                startup.append(first - session.spawned_ns)
                faults_before = session.minor_faults()
                startup_faults.append(faults_before)
                bytes_at_prompt = session.bytes_read
                ticks_before = session.cpu_ticks()
                sent = session.send("x")
                next_prompt = session.wait_prompts(2)
                menu_pass.append(next_prompt - sent)
                pass_ticks.append(session.cpu_ticks() - ticks_before)
                pass_faults.append(session.minor_faults() - faults_before)
                menu_bytes.append(session.bytes_read - bytes_at_prompt)
                hwm_prompt.append(session.status_kib("VmHWM"))
                hwm_exit.append(session.quit(sample_hwm=True))
            finally:
                session.close()
    finally:
        program.remove()
    return {
        "playlists": count,
        "startup_ns": summary(startup),
        "menu_pass_ns": summary(menu_pass),
        "menu_pass_cpu_ticks": summary(pass_ticks),
        "menu_pass_pty_bytes": summary(menu_bytes),
        "startup_minor_faults": summary(startup_faults),
        "menu_pass_minor_faults": summary(pass_faults),
        "vmhwm_at_prompt_kib": summary(hwm_prompt),
        "vmhwm_before_exit_kib": summary(hwm_exit),
    }


def measure_reference(player, runs, warmup=2):
    """Floors on this machine, done by the driver itself without the program:
    - `/bin/sh -c clear` (the fake clear) spawned and waited for, as each menu pass does;
    - the fake player's own start: posix_spawn to its logged start;
    - a switch done as directly as Python can: SIGTERM, wait on a pidfd, reap, posix_spawn the
      next player; its term -> start is the floor for the program's."""
    program = ProgramDir("/bin/true")
    env = program.environment()
    log = PlayerLog(program.log)

    def wait_start(count):
        deadline = time.monotonic() + 10
        while len(log.events()[0]) < count:
            if time.monotonic() > deadline:
                raise BenchError("reference: player start not logged")
            time.sleep(0.001)
        return log.events()[0]

    clear, player_start, switch = [], [], []
    try:
        for _ in range(runs + warmup):
            start = time.monotonic_ns()
            pid = os.posix_spawn("/bin/sh", ["/bin/sh", "-c", "clear"], env)
            os.waitpid(pid, 0)
            clear.append(time.monotonic_ns() - start)
        for i in range(runs + warmup):
            start = time.monotonic_ns()
            pid = os.posix_spawn(player, [player, "--no-terminal", "exit:http://example.test/"], env)
            os.waitpid(pid, 0)
            player_start.append(wait_start(i + 1)[-1]["ns"] - start)
        count = runs + warmup
        old = os.posix_spawn(player, [player, "--no-terminal", "http://example.test/one"], env)
        count += 1
        wait_start(count)
        for i in range(runs + warmup):
            time.sleep(0.05)
            pidfd = os.pidfd_open(old)
            os.kill(old, signal.SIGTERM)
            select.select([pidfd], [], [])
            os.waitpid(old, 0)
            os.close(pidfd)
            address = "http://example.test/two" if i % 2 == 0 else "http://example.test/one"
            new = os.posix_spawn(player, [player, "--no-terminal", address], env)
            count += 1
            starts = wait_start(count)
            _, terms = log.events()
            switch.append(starts[-1]["ns"] - terms[old])
            old = new
        os.kill(old, signal.SIGTERM)
        os.waitpid(old, 0)
    finally:
        program.remove()
    return {"sh_c_clear_ns": summary(clear[warmup:]), "player_start_ns": summary(player_start[warmup:]),
            "direct_term_to_start_ns": summary(switch[warmup:])}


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


def ms(ns):
    return f"{ns / 1e6:.3f}"


def row(rows, label, stats, fmt, unit):
    if stats.get("n", 0) == 0:
        return
    rows.append((label, fmt(stats["median"]), fmt(stats["min"]), fmt(stats["max"]), unit, str(stats["n"])))


def print_table(results):
    m = results["machine"]
    print(f"\nmachine: nproc={m['nproc']} kernel={m['kernel']} cpu={m['cpu']} python={m['python']}")
    rows = []
    if "switch" in results:
        s = results["switch"]
        row(rows, "switch: line written -> new player start", s["write_to_start_ns"], ms, "ms")
        row(rows, "switch: old player term -> new player start", s["term_to_start_ns"], ms, "ms")
        row(rows, "switch: line written -> next prompt", s["write_to_prompt_ns"], ms, "ms")
    if "switch_stages" in results:
        s = results["switch_stages"]
        row(rows, "  perf: old player term -> its exit", s["term_to_exit_ns"], ms, "ms")
        row(rows, "  perf: old player exit -> program forks new player", s["exit_to_fork_ns"], ms, "ms")
        row(rows, "  perf: fork -> exec of new player done", s["fork_to_exec_ns"], ms, "ms")
        row(rows, "  perf: exec -> new player's main (start)", s["exec_to_start_ns"], ms, "ms")
        row(rows, "  perf: clear shells forked meanwhile", s["clear_shell_forks_before_start"], str, "forks")
    if "ignore" in results:
        s = results["ignore"]
        row(rows, "switch from SIGTERM-ignoring player: excess over 2 s", s["excess_over_2s_ns"], ms, "ms")
    if "idle" in results:
        s = results["idle"]
        w = s["window_s"]
        row(rows, f"idle {w:g} s at prompt, stream playing: CPU", s["cpu_ticks"], str, "ticks")
        row(rows, f"idle {w:g} s at prompt, stream playing: wake-ups", s["wakeups"], str, "switches")
    for menu in results.get("menu", []):
        n = menu["playlists"]
        row(rows, f"{n} playlists: start-up to first prompt", menu["startup_ns"], ms, "ms")
        row(rows, f"{n} playlists: menu pass (\"x\" -> prompt)", menu["menu_pass_ns"], ms, "ms")
        row(rows, f"{n} playlists: menu pass CPU", menu["menu_pass_cpu_ticks"], str, "ticks")
        row(rows, f"{n} playlists: menu pass bytes on the pty", menu["menu_pass_pty_bytes"], str, "bytes")
        row(rows, f"{n} playlists: minor page faults, start-up", menu["startup_minor_faults"], str, "faults")
        row(rows, f"{n} playlists: minor page faults, menu pass", menu["menu_pass_minor_faults"], str, "faults")
        row(rows, f"{n} playlists: VmHWM after the pass, at the prompt", menu["vmhwm_at_prompt_kib"], str, "KiB")
        row(rows, f"{n} playlists: VmHWM just before exit", menu["vmhwm_before_exit_kib"], str, "KiB")
    if "reference" in results:
        r = results["reference"]
        row(rows, "reference: spawn+wait /bin/sh -c clear (fake clear)", r["sh_c_clear_ns"], ms, "ms")
        row(rows, "reference: fake player posix_spawn -> its start", r["player_start_ns"], ms, "ms")
        row(rows, "reference: direct switch (Python) term -> start", r["direct_term_to_start_ns"], ms, "ms")
    header = ("measure", "median", "min", "max", "unit", "runs")
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    line = "  ".join(h.ljust(w) if i == 0 else h.rjust(w) for i, (h, w) in enumerate(zip(header, widths)))
    print(line)
    print("-" * len(line))
    for r in rows:
        print("  ".join(c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in enumerate(zip(r, widths))))
    busy = [f"{name} {results[name]['system_busy_pct']}%"
            for name in ("switch", "switch_stages", "ignore", "idle", "reference")
            if name in results]
    busy += [f"menu {m['playlists']} {m['system_busy_pct']}%" for m in results.get("menu", [])]
    print("(CPU share used by other work during each measure: " + ", ".join(busy) + ")")
    if "idle" in results:
        print(f"(idle: {results['idle']['threads']} thread(s); 1 tick = 1/{CLOCK_TICKS} s)")
    if "ignore" in results and results["ignore"]["stubborn_players_left"]:
        print(f"WARNING: {results['ignore']['stubborn_players_left']} SIGTERM-ignoring players still existed after the switch")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("kavuno", help="path of the built kavuno")
    parser.add_argument("fake_player", help="path of the built fake_player")
    parser.add_argument("--runs", type=int, default=15, help="runs per measure (default 15)")
    parser.add_argument("--idle-runs", type=int, default=15, help="5-second idle windows (default 15)")
    parser.add_argument("--sizes", default="10,1000,10000,100000", help="playlist counts for the menu measure")
    parser.add_argument("--only", default="switch,ignore,idle,menu,reference",
                        help="comma-separated scenarios to run")
    parser.add_argument("--json", help="also write the results to this file")
    parser.add_argument("--quiet-wait", type=float, default=60,
                        help="before each measure, wait up to this many seconds for a quiet machine (default 60)")
    parser.add_argument("--perf", action="store_true",
                        help="also run the switch measure under perf (sched tracepoints) and split it into stages")
    args = parser.parse_args()

    kavuno = os.path.realpath(args.kavuno)
    player = os.path.realpath(args.fake_player)
    for path in (kavuno, player):
        if not os.access(path, os.X_OK):
            sys.exit(f"not an executable: {path}")
    only = set(args.only.split(","))
    results = {"machine": machine()}

    def measured(label, run):
        print(f"{label} ...", file=sys.stderr, flush=True)
        wait_until_quiet(args.quiet_wait)
        meter = BusyMeter()
        result = run()
        result["system_busy_pct"] = meter.percent()
        return result

    try:
        if "switch" in only:
            results["switch"] = measured("switch", lambda: measure_switch(kavuno, player, args.runs))
            if args.perf:
                results["switch_stages"] = measured("switch under perf", lambda: trace_switches(kavuno, player, args.runs))
        if "ignore" in only:
            results["ignore"] = measured("switch from a SIGTERM-ignoring player",
                                         lambda: measure_ignore_term(kavuno, player, args.runs))
        if "idle" in only:
            results["idle"] = measured("idle", lambda: measure_idle(kavuno, player, args.idle_runs))
        if "menu" in only:
            results["menu"] = []
            for size in (int(s) for s in args.sizes.split(",") if s):
                results["menu"].append(measured(f"menu with {size} playlists",
                                                lambda size=size: measure_menu(kavuno, player, size, args.runs)))
        if "reference" in only:
            results["reference"] = measured("reference floors", lambda: measure_reference(player, args.runs))
    except BenchError as error:
        print_table(results)
        sys.exit(f"measurement failed: {error}")
    print_table(results)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=2)


if __name__ == "__main__":
    main()
