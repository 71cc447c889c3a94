"""Runs every benchmark of the client on loopback against tarvox-sim and prints
one table: each figure beside a reference measured in the same run on the same
machine, and the target it is held to.

Called by scripts/bench.sh, which builds the release preset first. Needs root:
the client and its simulated site run in network namespaces of their own, so
that nothing but them is on the wire that is counted, and so that no name the
client looks up reaches this machine's resolver.
"""

import argparse
import json
import os
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIM = os.path.join(ROOT, "tools", "tarvox-sim", "tarvox-sim")
DEMO_MAC = "02:77:00:00:00:64"
DEMO_PASSWORD = "Demo-1234"
# The endpoint that answers the periodic state check.
CHECK_ENDPOINT = "gateway.get_auth_state"
# The endpoint that admits the terminal at the end of a gateway login.
ADMIT_ENDPOINT = "gateway.redirect"
# The site of the window and memory figures.
WINDOW_NET = "127.79.1"


def note(text):
    print("bench: " + text, file=sys.stderr, flush=True)


# ---- The simulated site and the client's folder ----------------------------


class Site:
    """tarvox-sim's demo site on NET.x, optionally inside a network namespace,
    with a configuration folder for the client that points at it."""

    def __init__(self, net, netns=None, config=""):
        self.net = net
        self.netns = netns
        self.dir = tempfile.mkdtemp(prefix="tarvox-bench-")
        self.record = os.path.join(self.dir, "record.jsonl")
        with open(os.path.join(self.dir, "platform.json"), "w", encoding="utf-8") as f:
            json.dump({"adapters": [{
                "interface": "sim0", "description": "Tarvox Sim Wi-Fi (Wireless)",
                "mac": DEMO_MAC, "dhcp": True, "ip": net + ".100", "mask": "255.255.255.0",
                "gateway": net + ".1", "dns": net + ".53", "connection": "Tarvox"}],
                "system": "Debian GNU/Linux 12 (bookworm), 64-bit"}, f)
        with open(os.path.join(self.dir, "Config.ini"), "w", encoding="utf-8") as f:
            f.write("[Parameters]\nLatestUsername=demo\n" + config)
        out = open(os.path.join(self.dir, "sim.out"), "w", encoding="utf-8")
        self.proc = subprocess.Popen(
            self.wrap([SIM, "--demo", "--demo-net", net, "--record", self.record,
                       "--write-deploy", os.path.join(self.dir, "deploy.ini")]),
            stdout=out, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            with open(os.path.join(self.dir, "sim.out"), encoding="utf-8") as f:
                if any(line.startswith("READY") for line in f):
                    return
            if self.proc.poll() is not None:
                break
            time.sleep(0.1)
        raise RuntimeError("tarvox-sim did not start on %s" % net)

    def wrap(self, argv):
        return (["ip", "netns", "exec", self.netns] + argv) if self.netns else argv

    def env(self, **extra):
        env = dict(os.environ)
        env.update(TARVOX_SIM_PLATFORM=os.path.join(self.dir, "platform.json"),
                   TARVOX_PASSWORD=DEMO_PASSWORD, QT_QPA_PLATFORM="offscreen")
        env.update(extra)
        return env

    def records(self):
        try:
            with open(self.record, encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def wait_online(self, since, timeout=60):
        """Waits until a login of the terminal since `since` has been admitted."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if any(r["time"] >= since and r.get("endpoint") == ADMIT_ENDPOINT
                   and r.get("status") == 200 for r in self.records()):
                return True
            time.sleep(0.2)
        return False

    def close(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


# ---- Measures of a process from outside -------------------------------------


def task_switches(pid):
    """Context switches of every live thread of `pid`: {tid: count}."""
    counts = {}
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except FileNotFoundError:
        return counts
    for tid in tids:
        total = 0
        try:
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split(":")[1])
        except (FileNotFoundError, ProcessLookupError):
            continue
        counts[int(tid)] = total
    return counts


def peak_rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def run_peak_rss_kib(argv, env=None):
    """Runs a program to its end; its peak resident size and exit code.

    Through GNU time: the kernel carries a process's peak over exec, so a
    program started straight from this (larger) Python process would report
    Python's own peak whenever its own is smaller."""
    with tempfile.NamedTemporaryFile("r", suffix=".rss") as out:
        proc = subprocess.run(["/usr/bin/time", "-q", "-f", "%M", "-o", out.name] + argv, env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return int(out.read().split()[-1]), proc.returncode


class SwitchSampler(threading.Thread):
    """Samples the per-thread context switches of a process twice a second.
    A thread first seen after the start counts from zero, so short-lived
    workers are counted; what a thread does after its last sample is lost,
    which undercounts by at most half a second of its life."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.samples = []  # (wall time, {tid: count})
        self.stop = threading.Event()

    def run(self):
        while not self.stop.is_set():
            self.samples.append((time.time(), task_switches(self.pid)))
            self.stop.wait(0.5)

    def wakeups(self, start, end, excluded):
        """Context switches between `start` and `end` (wall clock), leaving
        out the stretches in `excluded` [(from, to)]."""
        total = 0
        seen = {}
        prev_time = None
        for t, counts in self.samples:
            if t < start:
                seen = dict(counts)
                prev_time = t
                continue
            if t > end:
                break
            delta = 0
            for tid, c in counts.items():
                delta += c - seen.get(tid, 0)
            seen = dict(counts)
            if prev_time is not None and not any(a <= t and prev_time <= b for a, b in excluded):
                total += delta
            prev_time = t
        return total


# ---- Packets on the loopback of a namespace ---------------------------------


class Sniffer:
    """Every IPv4 TCP packet on the loopback of a network namespace, each
    counted once (as it is received), with its IP length and payload."""

    SCRIPT = r"""
import socket, struct, sys, time, json
s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x0003))
s.bind(("lo", 0))
out = open(sys.argv[1], "w")
print("ready", flush=True)
while True:
    frame, addr = s.recvfrom(65600)
    if addr[2] == socket.PACKET_OUTGOING or len(frame) < 34:
        continue
    ip = frame[14:]
    if ip[0] >> 4 != 4 or ip[9] != 6:
        continue
    ihl = (ip[0] & 15) * 4
    total = struct.unpack("!H", ip[2:4])[0]
    tcp = ip[ihl:total]
    sport, dport = struct.unpack("!HH", tcp[:4])
    off = (tcp[12] >> 4) * 4
    flags = tcp[13]
    payload = tcp[off:]
    out.write(json.dumps({"t": time.time(), "src": socket.inet_ntoa(ip[12:16]), "sport": sport,
                          "dst": socket.inet_ntoa(ip[16:20]), "dport": dport, "len": total,
                          "flags": flags, "payload": payload.hex()}) + "\n")
    out.flush()
"""

    def __init__(self, netns, path):
        self.path = path
        self.proc = subprocess.Popen(["ip", "netns", "exec", netns, "/usr/bin/python3", "-c",
                                      self.SCRIPT, path], stdout=subprocess.PIPE, text=True)
        self.proc.stdout.readline()

    def packets(self, start, end):
        with open(self.path, encoding="utf-8") as f:
            return [p for p in (json.loads(line) for line in f if line.strip())
                    if start <= p["t"] <= end]

    def close(self):
        self.proc.kill()
        self.proc.wait()


def connections(packets):
    """Packets grouped by TCP connection (client address and port)."""
    conns = {}
    for p in packets:
        key = tuple(sorted([(p["src"], p["sport"]), (p["dst"], p["dport"])]))
        conns.setdefault(key, []).append(p)
    return conns


def reference_exchange(netns, host, port, request, sniffer):
    """The floor: one fresh connection that sends `request`, reads the reply
    to its end and closes, on the same loopback; its bytes on the wire."""
    script = ("import socket,sys\n"
              "s=socket.create_connection((sys.argv[1],int(sys.argv[2])))\n"
              "s.sendall(bytes.fromhex(sys.argv[3]))\n"
              "while s.recv(65536): pass\n"
              "s.close()\n")
    start = time.time()
    subprocess.run(["ip", "netns", "exec", netns, "/usr/bin/python3", "-c", script, host,
                    str(port), request.hex()], check=True, timeout=30)
    time.sleep(1.0)
    conns = connections(sniffer.packets(start, time.time()))
    return sum(p["len"] for c in conns.values() for p in c), len(conns)


# ---- The benchmarks ----------------------------------------------------------


def engine_login(build, logins, idle_seconds):
    out = subprocess.run([os.path.join(build, "bench", "engine_login_bench"), str(logins),
                          str(idle_seconds)], capture_output=True, text=True, check=True).stdout
    values = {}
    for line in out.splitlines():
        if line.startswith("@"):
            key, value = line[1:].split("=", 1)
            values[key] = float(value)
    return values


def first_paint_ms(argv, env, marks_dir):
    mark = os.path.join(marks_dir, "first-paint")
    if os.path.exists(mark):
        os.unlink(mark)
    env = dict(env, TARVOX_FIRST_PAINT_FILE=mark)
    t0 = time.monotonic_ns()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 60
    while not os.path.exists(mark) or os.path.getsize(mark) == 0:
        if time.monotonic() > deadline or proc.poll() is not None:
            proc.kill()
            proc.wait()
            raise RuntimeError("no window painted by %s" % argv[0])
        time.sleep(0.002)
    with open(mark, encoding="utf-8") as f:
        values = [int(v) for v in f.read().split()]
    # An older build gives only the moment, not the CPU time.
    cpu = values[1] / 1e6 if len(values) > 1 else float("nan")
    return (values[0] - t0) / 1e6, cpu, proc


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(15)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def window_and_memory(build, runs):
    gui = os.path.join(build, "source", "frontend", "qt", "app", "tarvoxassist")
    ref = os.path.join(build, "bench", "qt_reference_window")
    cli = os.path.join(build, "source", "frontend", "cli", "tarvox-cli")
    site = None
    results = {}
    try:
        site = Site(WINDOW_NET)
        env = site.env()
        gui_ms, ref_ms, gui_cpu, ref_cpu = [], [], [], []
        for _ in range(runs):
            ms, cpu, proc = first_paint_ms([ref], env, site.dir)
            ref_ms.append(ms)
            ref_cpu.append(cpu)
            stop(proc)
            ms, cpu, proc = first_paint_ms([gui, "--config-dir", site.dir], env, site.dir)
            gui_ms.append(ms)
            gui_cpu.append(cpu)
            stop(proc)
            # Each start logs in; the next one starts from a logged-out site.
            time.sleep(0.5)
        results["start_gui_ms"] = statistics.median(gui_ms)
        results["start_ref_ms"] = statistics.median(ref_ms)
        results["start_gui_cpu_ms"] = statistics.median(gui_cpu)
        results["start_ref_cpu_ms"] = statistics.median(ref_cpu)
        # The same reference with a few lines of Chinese text: what the fonts
        # alone cost.
        text_ms, text_cpu = [], []
        for _ in range(runs):
            ms, cpu, proc = first_paint_ms([ref, "--text"], env, site.dir)
            text_ms.append(ms)
            text_cpu.append(cpu)
            stop(proc)
        results["start_text_ms"] = statistics.median(text_ms)
        results["start_text_cpu_ms"] = statistics.median(text_cpu)
        _, _, proc = first_paint_ms([ref, "--text"], env, site.dir)
        time.sleep(2)
        results["rss_text_kib"] = peak_rss_kib(proc.pid)
        stop(proc)

        # Peak resident size once logged in, and the reference's once shown.
        _, _, proc = first_paint_ms([ref], env, site.dir)
        time.sleep(2)
        results["rss_ref_kib"] = peak_rss_kib(proc.pid)
        stop(proc)
        since = time.time()
        _, _, proc = first_paint_ms([gui, "--config-dir", site.dir], env, site.dir)
        if not site.wait_online(since):
            note("the window did not log in")
        time.sleep(3)
        results["rss_gui_kib"] = peak_rss_kib(proc.pid)

        # tarvox-cli status while the window is online, beside curl fetching
        # the gateway's root once.
        rss, code = run_peak_rss_kib([cli, "status", "--config-dir", site.dir, "--user", "demo"],
                                     env)
        if code != 0:
            note("tarvox-cli status ended with %d" % code)
        results["rss_cli_kib"] = rss
        rss, _ = run_peak_rss_kib(["curl", "-s", "-o", "/dev/null", "--max-time", "10",
                                   "http://%s.1:8060/" % site.net])
        results["rss_curl_kib"] = rss
        stop(proc)
    finally:
        if site:
            site.close()
    return results


def window_and_memory_in_namespace(build, runs):
    """window_and_memory(), run by a copy of this script inside a namespace
    of its own: every program it starts is then inside, with no wrapper of
    its own to time along with it."""
    space = "tvxb%dm" % os.getpid()
    make_netns(space, WINDOW_NET + ".53")
    try:
        out = subprocess.run(["ip", "netns", "exec", space, sys.executable, os.path.abspath(__file__),
                              "--build", build, "--starts", str(runs), "--window-phase"],
                             stdout=subprocess.PIPE, text=True, check=True, timeout=1800).stdout
        return json.loads(out.strip().splitlines()[-1])
    finally:
        remove_netns(space)


# ---- Network namespaces -------------------------------------------------------
#
# Every client process runs in a namespace the benchmark creates, with a
# resolv.conf of its own (`ip netns exec` puts /etc/netns/NAME/resolv.conf in
# place) that names the site's DNS server: the client looks up names (the
# update service's, from deploy.ini), and that question must never reach
# this machine's resolver.

def make_netns(name, dns):
    """A namespace with its loopback up, whose resolver is `dns` (an address
    on that loopback)."""
    subprocess.run(["ip", "netns", "add", name], check=True)
    subprocess.run(["ip", "-n", name, "link", "set", "lo", "up"], check=True)
    os.makedirs("/etc/netns/" + name, exist_ok=True)
    with open("/etc/netns/%s/resolv.conf" % name, "w", encoding="utf-8") as f:
        f.write("nameserver %s\n" % dns)


def remove_netns(name):
    subprocess.run(["ip", "netns", "del", name], stderr=subprocess.DEVNULL)
    shutil.rmtree("/etc/netns/" + name, ignore_errors=True)




def idle_and_traffic(build, seconds):
    """The window and `tarvox-cli watch`, each online in a namespace of its
    own with its own site, left alone for `seconds`: the window as a user
    leaves it (in the tray, or minimised where there is no tray: the
    auto-minimise flag of CertFlag), and once more left open on the screen,
    where its online clock ticks every second."""
    tag = "tvxb%d" % os.getpid()
    results = {}
    spaces = [tag + "w", tag + "g", tag + "s"]
    sites, procs, sniffer = [], [], None
    try:
        for ns, net in zip(spaces, ("127.79.2", "127.79.3", "127.79.4")):
            make_netns(ns, net + ".53")
        watch_site = Site("127.79.2", spaces[0])
        sites.append(watch_site)
        gui_site = Site("127.79.3", spaces[1], "CertFlag=001110080300000\n")
        sites.append(gui_site)
        shown_site = Site("127.79.4", spaces[2])
        sites.append(shown_site)
        sniffer = Sniffer(spaces[0], os.path.join(watch_site.dir, "packets.jsonl"))
        since = time.time()
        watch = subprocess.Popen(watch_site.wrap(
            [os.path.join(build, "source", "frontend", "cli", "tarvox-cli"), "watch", "--config-dir",
             watch_site.dir, "--user", "demo"]), env=watch_site.env(),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(watch)
        gui = subprocess.Popen(gui_site.wrap(
            [os.path.join(build, "source", "frontend", "qt", "app", "tarvoxassist"), "--config-dir", gui_site.dir]),
            env=gui_site.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(gui)
        shown = subprocess.Popen(shown_site.wrap(
            [os.path.join(build, "source", "frontend", "qt", "app", "tarvoxassist"), "--config-dir",
             shown_site.dir]), env=shown_site.env(), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        procs.append(shown)
        for site, name in ((watch_site, "tarvox-cli watch"), (gui_site, "the window"),
                           (shown_site, "the open window")):
            if not site.wait_online(since):
                raise RuntimeError("%s did not log in" % name)
        # Settle: the login's own follow-ups end.
        time.sleep(5)
        samplers = [SwitchSampler(watch.pid), SwitchSampler(gui.pid), SwitchSampler(shown.pid)]
        for s in samplers:
            s.start()
        start = time.time()
        time.sleep(seconds)
        end = time.time()
        for s in samplers:
            s.stop.set()
            s.join()
        for key, site, sampler in (("watch", watch_site, samplers[0]),
                                   ("gui", gui_site, samplers[1]),
                                   ("shown", shown_site, samplers[2])):
            checks = [r["time"] for r in site.records()
                      if start <= r["time"] <= end and r.get("endpoint") == CHECK_ENDPOINT]
            around = [(t - 1.0, t + 2.0) for t in checks]
            idle = sampler.wakeups(start, end, around)
            excluded = sum(min(b, end) - max(a, start) for a, b in around)
            minutes = (end - start - excluded) / 60.0
            results[key + "_idle_per_min"] = idle / minutes if minutes > 0 else float("nan")
            results[key + "_checks"] = len(checks)
            results[key + "_per_check"] = ((sampler.wakeups(start, end, []) - idle) / len(checks)
                                           if checks else float("nan"))

        packets = sniffer.packets(start, end)
        checks = results["watch_checks"]
        results["wire_bytes_per_check"] = (sum(p["len"] for p in packets) / checks
                                           if checks else float("nan"))
        conns = connections(packets)
        results["wire_connections_per_check"] = len(conns) / checks if checks else float("nan")
        # The floor: the request of one check, sent again over one fresh
        # connection, with the reply the site gives it.
        request = None
        for c in conns.values():
            data = b"".join(bytes.fromhex(p["payload"]) for p in c
                            if p["dport"] == 8060 and p["payload"])
            if data:
                request = data
                break
        if request:
            results["wire_floor_bytes"], _ = reference_exchange(
                spaces[0], watch_site.net + ".1", 8060, request, sniffer)
            results["wire_request_bytes"] = len(request)
        results["seconds"] = end - start
    finally:
        for p in procs:
            stop(p)
        if sniffer:
            sniffer.close()
        for s in sites:
            s.close()
        for ns in spaces:
            remove_netns(ns)
    return results


# ---- The table ---------------------------------------------------------------


def row(figure, value, reference, ratio, target, ok):
    return "| %s | %s | %s | %s | %s | %s |" % (figure, value, reference, ratio, target,
                                               "yes" if ok else "**no**")


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    ap.add_argument("--logins", type=int, default=50)
    ap.add_argument("--starts", type=int, default=10)
    ap.add_argument("--idle-seconds", type=int, default=300,
                    help="how long the online client is left alone (default 300)")
    ap.add_argument("--engine-idle-seconds", type=int, default=60)
    ap.add_argument("--window-phase", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.window_phase:
        # Inside the namespace that window_and_memory_in_namespace() made.
        print(json.dumps(window_and_memory(args.build, args.starts)))
        return 0
    load0 = os.getloadavg()

    note("logins against the engine (%d)" % args.logins)
    e = engine_login(args.build, args.logins, args.engine_idle_seconds)
    if os.geteuid() != 0 or not shutil.which("ip"):
        note("the window, memory, idle and traffic figures need root and `ip`: the client "
             "runs in network namespaces of its own")
        return 1
    note("window start-up and memory")
    w = window_and_memory_in_namespace(args.build, args.starts)
    note("idle wake-ups and keep-alive traffic (%d s)" % args.idle_seconds)
    i = idle_and_traffic(args.build, args.idle_seconds)
    load1 = os.getloadavg()

    floor = e["floor_ms"]
    lines = ["| figure | measured | reference | ratio | target | met |",
             "|---|---|---|---|---|---|"]
    lines.append(row("login time p50 (%d logins)" % args.logins, "%.1f ms" % e["p50_ms"],
                     "floor %.0f ms" % floor, "+%.1f ms" % (e["p50_ms"] - floor), "≤ floor + 1 ms",
                     e["p50_ms"] <= floor + 1))
    lines.append(row("login time p99", "%.1f ms" % e["p99_ms"], "floor %.0f ms" % floor,
                     "+%.1f ms" % (e["p99_ms"] - floor), "≤ floor + 5 ms",
                     e["p99_ms"] <= floor + 5))
    lines.append(row("CPU per login + logout", "%.2f ms" % e["cpu_ms"], "—", "—", "≤ 3 ms",
                     e["cpu_ms"] <= 3))
    ratio = w["start_gui_ms"] / w["start_ref_ms"]
    lines.append(row("window start (median of %d)" % args.starts, "%.0f ms" % w["start_gui_ms"],
                     "%.0f ms minimal Qt window" % w["start_ref_ms"], "%.2f ×" % ratio, "≤ 1.5 ×",
                     ratio <= 1.5))
    ratio = w["start_gui_cpu_ms"] / w["start_ref_cpu_ms"]
    lines.append(row("window start, CPU time to first paint", "%.0f ms" % w["start_gui_cpu_ms"],
                     "%.0f ms minimal Qt window" % w["start_ref_cpu_ms"], "%.2f ×" % ratio,
                     "≤ 1.5 × (less load-sensitive)", ratio <= 1.5))
    lines.append("| (window start beside the minimal window with Chinese text) | %.0f ms, CPU %.0f ms "
                 "| %.0f ms, CPU %.0f ms | %.2f ×, CPU %.2f × | — | (information) |" % (
                     w["start_gui_ms"], w["start_gui_cpu_ms"], w["start_text_ms"],
                     w["start_text_cpu_ms"], w["start_gui_ms"] / w["start_text_ms"],
                     w["start_gui_cpu_ms"] / w["start_text_cpu_ms"]))
    if i:
        for key, name in (("gui", "window in the tray"), ("watch", "tarvox-cli watch")):
            lines.append(row("idle wake-ups, %s" % name,
                             "%.1f /min" % i[key + "_idle_per_min"],
                             "check: %.0f per check, %d checks" % (i[key + "_per_check"],
                                                                    i[key + "_checks"]),
                             "—", "≤ 1 /min beyond the check", i[key + "_idle_per_min"] <= 1))
        lines.append("| idle wake-ups, window open on screen | %.1f /min | check: %.0f per check, "
                     "%d checks | — | the online clock ticks every second | (shown) |" % (
                         i["shown_idle_per_min"], i["shown_per_check"], i["shown_checks"]))
    lines.append(row("idle wake-ups, engine alone", "%.1f /min" % e["idle_per_min"], "—", "—",
                     "≤ 1 /min", e["idle_per_min"] <= 1))
    ratio = w["rss_gui_kib"] / w["rss_ref_kib"]
    lines.append(row("peak RSS, window online", "%.1f MB" % (w["rss_gui_kib"] / 1024),
                     "%.1f MB minimal Qt window" % (w["rss_ref_kib"] / 1024), "%.2f ×" % ratio,
                     "≤ 1.3 ×", ratio <= 1.3))
    lines.append("| (peak RSS beside the minimal window with Chinese text) | %.1f MB | %.1f MB | "
                 "%.2f × | — | (information) |" % (w["rss_gui_kib"] / 1024, w["rss_text_kib"] / 1024,
                                                  w["rss_gui_kib"] / w["rss_text_kib"]))
    ratio = w["rss_cli_kib"] / w["rss_curl_kib"]
    lines.append(row("peak RSS, tarvox-cli status", "%.1f MB" % (w["rss_cli_kib"] / 1024),
                     "%.1f MB curl, one URL" % (w["rss_curl_kib"] / 1024), "%.2f ×" % ratio,
                     "≤ 1.2 ×", ratio <= 1.2))
    if i and "wire_floor_bytes" in i:
        ratio = i["wire_bytes_per_check"] / i["wire_floor_bytes"]
        per_day = i["wire_bytes_per_check"] * 1440 / 1e6
        lines.append(row("keep-alive bytes per check",
                         "%.0f B (%.1f conn.; %.2f MB/day)" % (
                             i["wire_bytes_per_check"], i["wire_connections_per_check"], per_day),
                         "floor %d B (request %d B)" % (i["wire_floor_bytes"],
                                                        i["wire_request_bytes"]),
                         "%.2f ×" % ratio, "≤ 1.1 ×", ratio <= 1.1))
    print("\n".join(lines))
    print()
    print("load average %.1f at the start, %.1f at the end, %d cores; idle window %.0f s" % (
        load0[0], load1[0], os.cpu_count(), i.get("seconds", 0)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
