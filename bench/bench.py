#!/usr/bin/env python3
"""Runs the launcher's benchmark figures against their floors and writes
bench/results.md. Called by bench/run.sh, which builds the Release tree first.

    bench.py <build folder> <results.md>      every figure
    bench.py <build folder> --profile <out>   callgrind of one start-up

Every figure runs on a copy of <build>/bin with its own HOME, XDG folders and
runtime folder, on the offscreen platform, except the display figures, which
run on a private Xvfb server with the xcb platform. Timed figures alternate
between the launcher and its floor, in rounds, so both see the same machine
load. BENCH_ONLY=startup,display (a comma-separated list of startup,
forwarding, registry, close, memory, display, profile) runs only those.
"""

import json
import os
import platform
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MAIN_WINDOW = "{243c31c1-2d9b-56cb-adac-def801894f8e}"
COMMAND_LINE = "{e2efeb94-0957-4b81-ba2c-654253fd6434}"
STATISTICS = "{d648d6aa-6bfa-42fb-a488-27c34bedd784}"
FREE_SLOT = "{91240a5d-8a30-46b6-b9db-40412ff98cc4}"

QUICK = os.environ.get("BENCH_QUICK") == "1"  # a smoke run of the script itself
ROUNDS = 1 if QUICK else 4           # hyperfine rounds per timed figure
RUNS_PER_ROUND = 2 if QUICK else 5   # runs of each command per round
BURST = 100                          # second launches at once
BURST_ROUNDS = 1 if QUICK else 3
LARGE_BURST = 100 if QUICK else 1000  # the burst past the server's cap and listen queue
LARGE_BURST_ROUNDS = 1
LATENCY_SAMPLES = 5 if QUICK else 30
PEAK_MEMORY_SAMPLES = 3 if QUICK else 10
DELIVERY_TIMEOUT_S = 180


class Sandbox:
    """A throw-away copy of the launcher with its own per-user folders."""

    def __init__(self, build):
        self.build = build
        self.root = tempfile.mkdtemp(prefix="orvane-bench-")
        self.bin = os.path.join(self.root, "bin")
        shutil.copytree(os.path.join(build, "bin"), self.bin, symlinks=True)
        self.plugins = os.path.join(self.bin, "xplugins")
        shutil.rmtree(self.plugins)
        os.makedirs(self.plugins)
        self.env = dict(os.environ)
        for name, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"),
                          ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
                          ("XDG_RUNTIME_DIR", "runtime")):
            path = os.path.join(self.root, sub)
            os.makedirs(path, mode=0o700)
            self.env[name] = path
        self.env["QT_QPA_PLATFORM"] = "offscreen"
        self.exe = os.path.join(self.bin, "orvane")

    def add_probe(self, name, config):
        library = os.path.join(self.plugins, "lib%s.so" % name)
        shutil.copy(os.path.join(self.build, "tests", "probes", "libprobe_plugin.so"), library)
        with open(library + ".json", "w") as f:
            json.dump(config, f)
        return library + ".journal"

    def add_sample(self, file_name):
        shutil.copy(os.path.join(self.build, "bin", "xplugins", file_name), self.plugins)

    def start(self, *args):
        return subprocess.Popen([self.exe, *args], env=self.env, cwd=self.root,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def run(self, *args, timeout=60):
        return subprocess.run([self.exe, *args], env=self.env, cwd=self.root, timeout=timeout,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def journal(path):
    entries = []
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                try:
                    entries.append(json.loads(line))
                except ValueError:
                    pass
    return entries


def handled(path):
    return [e for e in journal(path) if e.get("call") == "handleCommandLine"]


def wait_until(condition, timeout_s):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    return condition()


def starts(command_journal):
    return sum(1 for e in journal(command_journal) if e.get("call") == "start")


def start_primary(sandbox, command_journal):
    """A running primary whose command-line probe journals every message."""
    before = starts(command_journal)
    primary = sandbox.start()
    if not wait_until(lambda: starts(command_journal) > before, 60):
        primary.kill()
        raise RuntimeError("the primary did not start")
    time.sleep(0.5)  # its server listens right after the plugins started
    return primary


def stop(process):
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def summary(values):
    values = sorted(values)
    q = statistics.quantiles(values, n=4) if len(values) > 1 else [values[0]] * 3
    return {"median": statistics.median(values), "p25": q[0], "p75": q[2],
            "p95": values[min(len(values) - 1, int(0.95 * len(values)))], "n": len(values)}


def hyperfine_rounds(commands, env, cwd, workdir):
    """Times each command over ROUNDS hyperfine rounds; returns seconds per command."""
    times = [[] for _ in commands]
    for r in range(ROUNDS):
        out = os.path.join(workdir, "round%d.json" % r)
        subprocess.run(["hyperfine", "-N", "--style", "none", "--warmup", "1",
                        "--runs", str(RUNS_PER_ROUND), "--export-json", out, *commands],
                       env=env, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
        with open(out) as f:
            results = json.load(f)["results"]
        for i, result in enumerate(results):
            times[i].extend(result["times"])
    return times


def verdict(met):
    """met is None for a figure that has no goal to meet."""
    return "—" if met is None else "yes" if met else "**no**"


def ms(value):
    return "%.1f ms" % (value * 1000)


def spread(s, scale=1000, unit="ms"):
    return "%.1f %s (IQR %.1f–%.1f)" % (s["median"] * scale, unit, s["p25"] * scale,
                                        s["p75"] * scale)


class Results:
    def __init__(self):
        self.rows = []
        self.commands = []

    def add(self, figure, measured, floor, ratio, goal, met):
        self.rows.append((figure, measured, floor, ratio, goal, met))
        print("%s: %s | %s | %s | %s" % (figure, measured, floor, ratio, verdict(met)), flush=True)


def startup_figures(build, results, floors):
    # 3 probe plugins; the main window quits at its first loop turn.
    sb = Sandbox(build)
    sb.add_probe("mainwindow_probe", {"id": MAIN_WINDOW, "exitAfterStartMs": 0, "journal": "/dev/null"})
    sb.add_probe("commandline_probe", {"id": COMMAND_LINE, "journal": "/dev/null"})
    sb.add_probe("statistics_probe", {"id": STATISTICS, "journal": "/dev/null"})
    sb.run()  # the first start stores the installation identity
    launcher, floor = hyperfine_rounds([sb.exe, floors["app"]], sb.env, sb.root, sb.root)
    l, f = summary(launcher), summary(floor)
    ratio = l["median"] / f["median"]
    results.add("start to clean exit, 3 probe plugins, one quits at its first loop turn",
                spread(l), spread(f) + " bare QApplication", "%.2f×" % ratio,
                "≤ 1.3× (goal 1.15×)", ratio <= 1.3)
    results.commands.append("hyperfine -N --warmup 1 --runs %d '<sandbox>/bin/orvane' '%s' "
                            "(×%d rounds; probes: main window quits at first loop turn, "
                            "command line, statistics)" % (RUNS_PER_ROUND, floors["app"], ROUNDS))
    sb.remove()

    # The three sample plugins, and a probe in a free slot that quits.
    sb = Sandbox(build)
    for sample in ("libmainwindow.so", "libcommandline.so", "libstatistics.so"):
        sb.add_sample(sample)
    sb.add_probe("quitter", {"id": FREE_SLOT, "exitAfterStartMs": 0, "journal": "/dev/null"})
    sb.run()
    launcher, floor = hyperfine_rounds([sb.exe, floors["window"]], sb.env, sb.root, sb.root)
    l, f = summary(launcher), summary(floor)
    ratio = l["median"] / f["median"]
    results.add("start to clean exit, the three sample plugins (a probe quits at first loop turn)",
                spread(l), spread(f) + " QApplication + QMainWindow", "%.2f×" % ratio,
                "≤ 1.6× (goal 1.5×)", ratio <= 1.6)
    results.commands.append("hyperfine -N --warmup 1 --runs %d '<sandbox>/bin/orvane' '%s' "
                            "(×%d rounds; sample plugins + a quitting probe in a free slot)"
                            % (RUNS_PER_ROUND, floors["window"], ROUNDS))
    sb.remove()


def forwarding_figures(build, results, floors):
    sb = Sandbox(build)
    sb.add_probe("mainwindow_probe", {"id": MAIN_WINDOW, "journal": "/dev/null"})
    commands = sb.add_probe("commandline_probe", {"id": COMMAND_LINE})
    primary = start_primary(sb, commands)
    try:
        # One forwarded argument, to exit.
        second, floor = hyperfine_rounds([sb.exe + " orvane://bench/one", floors["app"]],
                                         sb.env, sb.root, sb.root)
        s, f = summary(second), summary(floor)
        ratio = s["median"] / f["median"]
        results.add("second launch forwarding one argument, to exit", spread(s),
                    spread(f) + " bare QApplication", "%.2f×" % ratio, "≤ 1.2×", ratio <= 1.2)
        results.commands.append("hyperfine -N --warmup 1 --runs %d '<sandbox>/bin/orvane "
                                "orvane://bench/one' '%s' (×%d rounds, primary running)"
                                % (RUNS_PER_ROUND, floors["app"], ROUNDS))

        # Latency: second launch start to handleCommandLine in the primary.
        latencies = []
        for i in range(LATENCY_SAMPLES):
            text = "orvane://bench/latency-%d" % i
            started = time.time()
            sb.run(text)
            if wait_until(lambda: any(e.get("arg") == text for e in handled(commands)), 30):
                at = next(e["ms"] for e in handled(commands) if e.get("arg") == text)
                latencies.append(at / 1000.0 - started)
        if latencies:
            s = summary(latencies)
            results.add("link latency: second launch start to handleCommandLine",
                        "median %s, p95 %s (%d/%d delivered)"
                        % (ms(s["median"]), ms(s["p95"]), len(latencies), LATENCY_SAMPLES),
                        "—", "—", "median and p95", None)
        else:
            results.add("link latency: second launch start to handleCommandLine",
                        "nothing delivered", "—", "—", "median and p95", False)
        results.commands.append("bench.py: %d sequential second launches, start time taken just "
                                "before exec, delivery time from the probe's journal"
                                % LATENCY_SAMPLES)

        burst_figure(sb, commands, results, floors, BURST, BURST_ROUNDS, 1.3)
        burst_figure(sb, commands, results, floors, LARGE_BURST, LARGE_BURST_ROUNDS, None)
    finally:
        stop(primary)
        sb.remove()


def timed_burst(argvs, env, cwd):
    """Starts every process at once; wall seconds until all ended, CPU seconds."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    started = time.time()
    processes = [subprocess.Popen(argv, env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL) for argv in argvs]
    codes = [p.wait() for p in processes]
    ended = time.time()
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return started, ended, cpu, codes


def burst_figure(sb, commands, results, floors, burst, rounds, ratio_goal):
    """`burst` second launches at once, 3 arguments each, against as many bare
    processes; every argument must arrive once, in order per sender."""
    walls, floor_walls, cpus, floor_cpus = [], [], [], []
    delivered_all, in_order_all, failed_exits = True, True, 0
    total = 3 * burst
    delivered_counts = []
    for r in range(rounds):
        fstart, fend, fcpu, _ = timed_burst([[floors["app"]]] * burst, sb.env, sb.root)
        floor_walls.append(fend - fstart)
        floor_cpus.append(fcpu)

        before = len(handled(commands))
        tag = "b%d-r%d" % (burst, r)
        argvs = [[sb.exe] + ["orvane://burst/%s/s%d/a%d" % (tag, s, a) for a in range(3)]
                 for s in range(burst)]
        started, ended, cpu, codes = timed_burst(argvs, sb.env, sb.root)
        failed_exits += sum(1 for c in codes if c != 0)
        wait_until(lambda: len(handled(commands)) - before >= total, DELIVERY_TIMEOUT_S)
        got = handled(commands)[before:]
        texts = [e["arg"] for e in got if "/%s/" % tag in e.get("arg", "")]
        last = max([e["ms"] / 1000.0 for e in got] + [ended])
        walls.append(last - started)
        cpus.append(cpu)
        delivered = len(set(texts))
        delivered_counts.append(delivered)
        delivered_all = delivered_all and delivered == total and len(texts) == total
        by_sender = {}
        for t in texts:
            by_sender.setdefault(t.split("/")[4], []).append(t)
        in_order_all = in_order_all and all(m == sorted(m) for m in by_sender.values())
        print("  burst of %d, round %d: %d/%d delivered, %d non-zero exits"
              % (burst, r, delivered, total, sum(1 for c in codes if c != 0)), flush=True)

    w, f = summary(walls), summary(floor_walls)
    ratio = w["median"] / f["median"]
    cpu_ratio = statistics.median(cpus) / statistics.median(floor_cpus)
    delivery = ("all %d/%d delivered once, in order per sender" % (total, total)
                if delivered_all and in_order_all else
                "NOT all delivered once and in order (%s of %d)"
                % ("/".join(str(d) for d in delivered_counts), total))
    goal = "%d/%d" % (total, total) + ("; ≤ %.1f×" % ratio_goal if ratio_goal else "")
    met = delivered_all and in_order_all and (ratio_goal is None or ratio <= ratio_goal)
    results.add("%d second launches at once, 3 arguments each, until all delivered" % burst,
                "%s; %s; CPU %.1f s (%.2f× floor CPU); %d non-zero exits"
                % (delivery, spread(w, 1, "s"), statistics.median(cpus), cpu_ratio, failed_exits),
                spread(f, 1, "s") + " for %d bare QApplications" % burst, "%.2f×" % ratio,
                goal, met)
    results.commands.append("bench.py: %d round(s) of %d bare QApplications at once, then %d "
                            "second launches at once with 3 arguments each, timed until the "
                            "last exit or the last delivery in the probe's journal"
                            % (rounds, burst, burst))


def burst_only(build, burst, floors):
    """One burst row by hand: bench.py <build> --burst N prints it."""
    sb = Sandbox(build)
    sb.add_probe("mainwindow_probe", {"id": MAIN_WINDOW, "journal": "/dev/null"})
    commands = sb.add_probe("commandline_probe", {"id": COMMAND_LINE})
    primary = start_primary(sb, commands)
    results = Results()
    try:
        burst_figure(sb, commands, results, floors, burst, 1, None)
    finally:
        stop(primary)
        sb.remove()
    for figure, measured, floor, ratio, goal, met in results.rows:
        print("| %s | %s | %s | %s | %s | %s |" % (figure, measured, floor, ratio, goal, verdict(met)))
    print("\n".join(results.commands))


def strace_counts(trace, config_home):
    """fdatasync/fsync calls, store writes (opens for writing and renames under
    the config home) and opens of the store's lock file, which guards the read
    and is not a write of the store."""
    syncs = writes = renames = locks = 0
    with open(trace) as f:
        for line in f:
            if re.search(r"\b(fdatasync|fsync)\(", line):
                syncs += 1
            if re.search(r"\brename(at2?)?\(", line) and config_home in line:
                renames += 1
            if re.search(r"\bopenat\(", line) and config_home in line and \
                    re.search(r"O_WRONLY|O_RDWR|O_CREAT", line):
                if ".lock\"" in line:
                    locks += 1
                else:
                    writes += 1
    return syncs, writes, renames, locks


def registry_figure(build, results):
    sb = Sandbox(build)
    sb.add_probe("mainwindow_probe", {"id": MAIN_WINDOW, "exitAfterStartMs": 0, "journal": "/dev/null"})
    commands = sb.add_probe("commandline_probe", {"id": COMMAND_LINE})
    sb.run()  # stores the identity; nothing changes after this
    config = os.path.join(sb.root, "config")
    out = []
    trace = os.path.join(sb.root, "primary.strace")
    subprocess.run(["strace", "-f", "-o", trace, "-e", "trace=openat,rename,renameat,renameat2,"
                    "fdatasync,fsync", sb.exe], env=sb.env, cwd=sb.root,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    out.append(("primary", strace_counts(trace, config)))

    # A second launch, against a primary that does not quit.
    with open(os.path.join(sb.plugins, "libmainwindow_probe.so.json"), "w") as f:
        json.dump({"id": MAIN_WINDOW, "journal": "/dev/null"}, f)
    primary = start_primary(sb, commands)
    try:
        trace = os.path.join(sb.root, "second.strace")
        subprocess.run(["strace", "-f", "-o", trace, "-e", "trace=openat,rename,renameat,"
                        "renameat2,fdatasync,fsync", sb.exe, "orvane://bench/strace"],
                       env=sb.env, cwd=sb.root, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)
        out.append(("second launch", strace_counts(trace, config)))
    finally:
        stop(primary)
        sb.remove()
    text = "; ".join("%s: %d store writes (%d opens for writing, %d renames), %d fdatasync/fsync"
                     " (and %d open of the lock file)"
                     % (who, w + r, w, r, s, k) for who, (s, w, r, k) in out)
    met = all(s == 0 and w + r == 0 for _, (s, w, r, _k) in out)
    results.add("registry store writes and fdatasync per launch when nothing changed", text, "—",
                "—", "0", met)
    results.commands.append("strace -f -e trace=openat,rename,renameat,renameat2,fdatasync,fsync "
                            "<sandbox>/bin/orvane [orvane://bench/strace] (after a first start; "
                            "writes = opens for writing and renames under the config home, "
                            "the lock file counted apart)")


def close_figure(build, results):
    scratch = tempfile.mkdtemp(prefix="orvane-bench-close-")
    env = dict(os.environ, XDG_DATA_HOME=scratch, QT_QPA_PLATFORM="offscreen")
    tool = os.path.join(build, "bench", "close", "bench_close_statistics")
    plugin = os.path.join(build, "bin", "xplugins", "libstatistics.so")
    output = subprocess.run([tool, plugin, "300"], env=env, capture_output=True, text=True,
                            timeout=300).stdout
    shutil.rmtree(scratch, ignore_errors=True)
    figures = {}
    for line in output.splitlines():
        parts = line.split()
        if len(parts) == 4:
            figures[parts[0]] = (float(parts[1]) / 1000, float(parts[2]) / 1000)
    with_stats, without = figures["with_statistics"], figures["without_statistics"]
    extra = with_stats[0] - without[0]
    results.add("close with the sample statistics plugin, reports finish at once",
                "median %.3f ms, p95 %.3f ms" % with_stats,
                "median %.3f ms, p95 %.3f ms without statistics plugin" % without,
                "+%.3f ms" % extra, "< 5 ms more", extra < 5)
    results.commands.append("%s <libstatistics.so> 300 (reportClose, alternating with and "
                            "without the plugin)" % tool)


def memory_of(pid):
    rss = pss = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    pss = int(line.split()[1])
    except OSError:
        pass
    return rss, pss


def memory_figure(build, results, floors):
    launcher, floor = [], []
    for _ in range(3):
        process = subprocess.Popen([floors["window"], "--stay"], env=dict(
            os.environ, QT_QPA_PLATFORM="offscreen"), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        time.sleep(3)
        floor.append(memory_of(process.pid))
        stop(process)

        sb = Sandbox(build)
        for sample in ("libmainwindow.so", "libcommandline.so", "libstatistics.so"):
            sb.add_sample(sample)
        primary = sb.start()
        time.sleep(4)
        launcher.append(memory_of(primary.pid))
        stop(primary)
        sb.remove()
    l_rss = statistics.median(r for r, _ in launcher)
    f_rss = statistics.median(r for r, _ in floor)
    l_pss = statistics.median(p for _, p in launcher)
    f_pss = statistics.median(p for _, p in floor)
    ratio = l_rss / f_rss
    results.add("idle memory of a primary with the sample window",
                "RSS %.1f MiB, PSS %.1f MiB" % (l_rss / 1024, l_pss / 1024),
                "RSS %.1f MiB, PSS %.1f MiB QApplication + QMainWindow" % (f_rss / 1024, f_pss / 1024),
                "%.2f× (RSS)" % ratio, "≤ 1.3×", ratio <= 1.3)
    results.commands.append("VmRSS from /proc/<pid>/status and Pss from smaps_rollup, 3-4 s after "
                            "start, median of 3 (offscreen platform)")


def start_xvfb():
    """A private X server on a free display; (process, ":<n>")."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                               "1280x800x24", "-nolisten", "tcp"], pass_fds=(write_end,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip():
        stop(server)
        raise RuntimeError("Xvfb did not start")
    return server, ":" + number.decode().strip()


def peak_memory_kib(argv, env, cwd):
    """The peak resident set of one run, from the kernel's account of the child."""
    process = subprocess.Popen(argv, env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_maxrss


def display_figures(build, results, floors):
    """A player's desktop without a discrete GPU: Xvfb (with Mesa's GLX), xcb."""
    server, display = start_xvfb()
    try:
        # First start: 3 probe plugins, the main window quits at its first loop turn.
        sb = Sandbox(build)
        sb.env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb")
        sb.add_probe("mainwindow_probe", {"id": MAIN_WINDOW, "exitAfterStartMs": 0,
                                          "journal": "/dev/null"})
        sb.add_probe("commandline_probe", {"id": COMMAND_LINE, "journal": "/dev/null"})
        sb.add_probe("statistics_probe", {"id": STATISTICS, "journal": "/dev/null"})
        sb.run()
        launcher, floor = hyperfine_rounds([sb.exe, floors["app"]], sb.env, sb.root, sb.root)
        l, f = summary(launcher), summary(floor)
        results.add("on Xvfb (xcb): start to clean exit, 3 probe plugins", spread(l),
                    spread(f) + " bare QApplication, same display",
                    "%.2f×" % (l["median"] / f["median"]), "—", None)
        results.commands.append("hyperfine -N --warmup 1 --runs %d '<sandbox>/bin/orvane' '%s' "
                                "(×%d rounds; Xvfb, DISPLAY set, QT_QPA_PLATFORM=xcb)"
                                % (RUNS_PER_ROUND, floors["app"], ROUNDS))
        sb.remove()

        # A link clicked while the launcher runs: the second launch that forwards it.
        sb = Sandbox(build)
        sb.env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb")
        sb.add_probe("mainwindow_probe", {"id": MAIN_WINDOW, "journal": "/dev/null"})
        commands = sb.add_probe("commandline_probe", {"id": COMMAND_LINE})
        primary = start_primary(sb, commands)
        try:
            link = sb.exe + " orvane://library"
            second, floor = hyperfine_rounds([link, floors["app"]], sb.env, sb.root, sb.root)
            s, f = summary(second), summary(floor)
            ratio = s["median"] / f["median"]
            results.add("on Xvfb (xcb): second launch forwarding orvane://library, to exit",
                        spread(s), spread(f) + " bare QApplication, same display",
                        "%.2f×" % ratio, "≤ 1.3× (goal 1.1×)", ratio <= 1.3)
            results.commands.append("hyperfine -N --warmup 1 --runs %d '<sandbox>/bin/orvane "
                                    "orvane://library' '%s' (×%d rounds, primary running; Xvfb, "
                                    "DISPLAY set, QT_QPA_PLATFORM=xcb)"
                                    % (RUNS_PER_ROUND, floors["app"], ROUNDS))

            launcher_peaks, floor_peaks = [], []
            for _ in range(PEAK_MEMORY_SAMPLES):
                launcher_peaks.append(peak_memory_kib([sb.exe, "orvane://library"], sb.env,
                                                      sb.root))
                floor_peaks.append(peak_memory_kib([floors["app"]], sb.env, sb.root))
            lp, fp = statistics.median(launcher_peaks), statistics.median(floor_peaks)
            ratio = lp / fp
            results.add("on Xvfb (xcb): peak memory of that second launch",
                        "%.1f MiB" % (lp / 1024), "%.1f MiB bare QApplication" % (fp / 1024),
                        "%.2f×" % ratio, "≤ 1.3×", ratio <= 1.3)
            results.commands.append("bench.py: peak RSS (ru_maxrss from wait4) of %d second "
                                    "launches alternating with %d bare QApplications, medians"
                                    % (PEAK_MEMORY_SAMPLES, PEAK_MEMORY_SAMPLES))
        finally:
            stop(primary)
            sb.remove()
    finally:
        stop(server)


def callgrind_total(argv, env, cwd, out):
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, *argv],
                   env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=900)
    with open(out) as f:
        for line in f:
            if line.startswith("summary:") or line.startswith("totals:"):
                return int(line.split()[1])
    return 0


def profile(build, out_dir, results=None, floors=None):
    os.makedirs(out_dir, exist_ok=True)
    sb = Sandbox(build)
    sb.add_probe("mainwindow_probe", {"id": MAIN_WINDOW, "exitAfterStartMs": 0, "journal": "/dev/null"})
    sb.add_probe("commandline_probe", {"id": COMMAND_LINE, "journal": "/dev/null"})
    sb.add_probe("statistics_probe", {"id": STATISTICS, "journal": "/dev/null"})
    sb.run()
    launcher_out = os.path.join(out_dir, "callgrind.orvane")
    launcher = callgrind_total([sb.exe], sb.env, sb.root, launcher_out)
    floor_app = floors["app"] if floors else os.path.join(build, "bench", "floors", "bench_floor_app")
    floor = callgrind_total([floor_app], sb.env, sb.root, os.path.join(out_dir, "callgrind.floor"))
    sb.remove()
    print("start-up instructions: launcher %d, bare QApplication %d (%.2f×)"
          % (launcher, floor, launcher / max(floor, 1)), flush=True)
    print("inspect: callgrind_annotate %s | head -60" % launcher_out)
    if results is not None:
        results.add("start-up instructions (callgrind), 3 probe plugins",
                    "%.1f M" % (launcher / 1e6), "%.1f M bare QApplication" % (floor / 1e6),
                    "%.2f×" % (launcher / max(floor, 1)), "(where the time goes)", None)
        results.commands.append("bench/profile-startup.sh: valgrind --tool=callgrind "
                                "<sandbox>/bin/orvane, and the bare QApplication")


def machine():
    model = ""
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    qt = subprocess.run(["pkg-config", "--modversion", "Qt5Core"], capture_output=True,
                        text=True).stdout.strip()
    cxx = subprocess.run(["c++", "--version"], capture_output=True, text=True).stdout.splitlines()
    return {"cpu": model, "cores": os.cpu_count(), "kernel": platform.release(), "qt": qt,
            "compiler": cxx[0] if cxx else "", "load": os.getloadavg()}


def write(path, results, before, after, elapsed):
    lines = [
        "# Benchmark results",
        "",
        "Written by `bench/run.sh` (Release build in `build-bench/`, offscreen platform unless "
        "the figure says Xvfb, each "
        "launcher on a copy of `bin/` with its own HOME, XDG folders and runtime folder). "
        "Timed figures alternate with their floor in rounds; medians with the interquartile "
        "range (IQR).",
        "",
        "## Machine",
        "",
        "- CPU: %s, %d cores" % (before["cpu"], before["cores"]),
        "- kernel %s; Qt %s; %s" % (before["kernel"], before["qt"], before["compiler"]),
        "- load average before: %.2f %.2f %.2f; after: %.2f %.2f %.2f"
        % (before["load"] + after["load"]),
        "- run took %.0f s; date %s" % (elapsed, time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())),
        "- figures: %s" % (("only " + os.environ["BENCH_ONLY"]) if os.environ.get("BENCH_ONLY")
                           else "all"),
        "",
        "## Figures",
        "",
        "| figure | measured | floor | ratio | goal | met |",
        "|---|---|---|---|---|---|",
    ]
    for figure, measured, floor, ratio, goal, met in results.rows:
        lines.append("| %s | %s | %s | %s | %s | %s |"
                     % (figure, measured, floor, ratio, goal, verdict(met)))
    lines += ["", "## Commands", ""]
    # Paths relative to the repository, as a reader runs them.
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__))) + "/"
    for command in (c.replace(root, "") for c in results.commands):
        lines.append("- `%s`" % command if command.startswith(("hyperfine", "strace", "build"))
                     else "- " + command)
    lines.append("")
    # The hand-written reading of the figures: where the time goes.
    notes = os.path.join(os.path.dirname(os.path.abspath(__file__)), "analysis.md")
    if os.path.exists(notes):
        with open(notes) as f:
            lines.append(f.read())
    with open(path, "w") as f:
        f.write("\n".join(lines))


def main():
    build = os.path.abspath(sys.argv[1])
    floors = {"app": os.path.join(build, "bench", "floors", "bench_floor_app"),
              "window": os.path.join(build, "bench", "floors", "bench_floor_window")}
    if len(sys.argv) > 3 and sys.argv[2] == "--profile":
        profile(build, sys.argv[3], floors=floors)
        return
    if len(sys.argv) > 3 and sys.argv[2] == "--burst":
        burst_only(build, int(sys.argv[3]), floors)
        return
    results_path = sys.argv[2]
    before = machine()
    began = time.monotonic()
    results = Results()
    only = set(filter(None, os.environ.get("BENCH_ONLY", "").split(",")))
    chosen = lambda name: not only or name in only
    if chosen("startup"):
        startup_figures(build, results, floors)
    if chosen("forwarding"):
        forwarding_figures(build, results, floors)
    if chosen("registry"):
        registry_figure(build, results)
    if chosen("close"):
        close_figure(build, results)
    if chosen("memory"):
        memory_figure(build, results, floors)
    if chosen("display"):
        display_figures(build, results, floors)
    if chosen("profile"):
        profile(os.path.abspath(build), os.path.join(build, "bench", "profile"), results, floors)
    write(results_path, results, before, machine(), time.monotonic() - began)


if __name__ == "__main__":
    main()
