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

    def __init__(self, net, netns=None, config="", sections=""):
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
            f.write("[Parameters]\nLatestUsername=demo\n" + config + sections)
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

    def env(self, sim_platform=True, **extra):
        """The client's environment: the simulated platform's adapter, or
        (sim_platform False) the system's own adapters of its namespace."""
        env = dict(os.environ)
        env.pop("TARVOX_SIM_PLATFORM", None)
        if sim_platform:
            env["TARVOX_SIM_PLATFORM"] = os.path.join(self.dir, "platform.json")
        env.update(TARVOX_PASSWORD=DEMO_PASSWORD, QT_QPA_PLATFORM="offscreen")
        env.update(extra)
        return env

    def admitted_since(self, since):
        """When the peer admitted the terminal first at or after `since`
        (wall clock), or None."""
        times = [r["time"] for r in self.records() if r["time"] >= since
                 and r.get("endpoint") == ADMIT_ENDPOINT and r.get("status") == 200]
        return min(times) if times else None

    def control(self, method, path, body=None):
        """A call to the simulator's control endpoint, from inside its namespace."""
        script = ("import sys,urllib.request\n"
                  "d=sys.argv[3].encode() if len(sys.argv)>3 else None\n"
                  "r=urllib.request.Request(sys.argv[2],data=d,method=sys.argv[1])\n"
                  "print(urllib.request.urlopen(r,timeout=10).read().decode())\n")
        argv = ["/usr/bin/python3", "-c", script, method, "http://%s.9:8099%s" % (self.net, path)]
        if body is not None:
            argv.append(body)
        return subprocess.run(self.wrap(argv), check=True, capture_output=True, text=True).stdout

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


def spread(values):
    """Median, min and max."""
    return statistics.median(values), min(values), max(values)


def window_and_memory(build, runs):
    gui = os.path.join(build, "source", "frontend", "qt", "app", "tarvoxassist")
    ref_bin = os.path.join(build, "bench", "qt_reference_window")
    site = None
    results = {}
    try:
        site = Site(WINDOW_NET)
        env = site.env()
        # The reference's one HTTPS request: to the gateway's port, which
        # speaks plain HTTP, so the handshake fails once the TLS stack is up.
        ref = [ref_bin, "--https", "https://%s.1:8060/" % site.net]
        gui_ms, ref_ms, gui_cpu, ref_cpu = [], [], [], []
        for _ in range(runs):
            # In turns, so that the machine's drift hits both.
            ms, cpu, proc = first_paint_ms(ref, env, site.dir)
            ref_ms.append(ms)
            ref_cpu.append(cpu)
            stop(proc)
            ms, cpu, proc = first_paint_ms([gui, "--config-dir", site.dir], env, site.dir)
            gui_ms.append(ms)
            gui_cpu.append(cpu)
            stop(proc)
            # Each start logs in; the next one starts from a logged-out site.
            time.sleep(0.5)
        ratios = [g / r for g, r in zip(gui_ms, ref_ms)]
        cpu_ratios = [g / r for g, r in zip(gui_cpu, ref_cpu)]
        results["start_gui_ms"] = spread(gui_ms)
        results["start_ref_ms"] = spread(ref_ms)
        results["start_ratio"] = spread(ratios)
        results["start_gui_cpu_ms"] = spread(gui_cpu)
        results["start_ref_cpu_ms"] = spread(ref_cpu)
        results["start_cpu_ratio"] = spread(cpu_ratios)

        # Peak resident size once logged in, and the reference's once shown
        # and past its request; in turns too.
        gui_rss, ref_rss = [], []
        for _ in range(max(1, min(runs, 3))):
            _, _, proc = first_paint_ms(ref, env, site.dir)
            time.sleep(2)
            ref_rss.append(peak_rss_kib(proc.pid))
            stop(proc)
            # Closing the window does not log out: the site forgets the
            # terminal, so that this start logs in afresh.
            site.control("POST", "/state", json.dumps({"offline": {"mac": DEMO_MAC, "reason": 40}}))
            since = time.time()
            _, _, proc = first_paint_ms([gui, "--config-dir", site.dir], env, site.dir)
            if not site.wait_online(since):
                note("the window did not log in")
            time.sleep(3)
            gui_rss.append(peak_rss_kib(proc.pid))
            if len(gui_rss) < max(1, min(runs, 3)):
                stop(proc)
                time.sleep(0.5)
        results["rss_gui_kib"] = spread(gui_rss)
        results["rss_ref_kib"] = spread(ref_rss)
        results["rss_ratio"] = spread([g / r for g, r in zip(gui_rss, ref_rss)])
        # The same reference without its texts: what the fonts alone cost.
        _, _, p2 = first_paint_ms(ref + ["--no-text"], env, site.dir)
        time.sleep(2)
        results["rss_notext_kib"] = peak_rss_kib(p2.pid)
        stop(p2)

        # tarvox-cli status while the window is online, beside curl fetching
        # the gateway's root once; in turns.
        cli_rss, curl_rss = status_beside_curl(build, site, runs, env)
        results["rss_cli_kib"] = spread(cli_rss)
        results["rss_curl_kib"] = spread(curl_rss)
        results["rss_cli_ratio"] = spread([c / r for c, r in zip(cli_rss, curl_rss)])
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


# ---- Time to online ----------------------------------------------------------
#
# A client namespace whose adapter (one end of a veth pair) is up without an
# address, as before DHCP has answered; the other end is in a site namespace
# where tarvox-sim runs the demo site on JOIN_NET.x. Private addresses inside
# the two namespaces only; the client's resolver is the site's.

JOIN_NET = "10.79.5"
JOIN_HOSTS = (1, 2, 3, 4, 6, 9, 53)  # the demo site's servers
JOIN_CONFIG = "\n[Platform]\nIncludeVirtualAdapters=1\n"  # a veth counts as an adapter


def ip_batch(netns, commands):
    subprocess.run(["ip", "-n", netns, "-batch", "-"], input="\n".join(commands) + "\n",
                   text=True, check=True)


class JoinRig:
    def __init__(self, tag, config=""):
        self.client, self.peer = tag + "c", tag + "p"
        self.site = None
        make_netns(self.client, JOIN_NET + ".53")
        make_netns(self.peer, "127.0.0.1")
        subprocess.run(["ip", "link", "add", "tvxj0", "netns", self.client, "type", "veth", "peer",
                        "name", "tvxj1", "netns", self.peer], check=True)
        ip_batch(self.client, ["link set tvxj0 address " + DEMO_MAC, "link set tvxj0 up"])
        ip_batch(self.peer, ["addr add %s.%d/24 dev tvxj1" % (JOIN_NET, h) for h in JOIN_HOSTS]
                 + ["link set tvxj1 up"])
        self.site = Site(JOIN_NET, self.peer, config, JOIN_CONFIG)

    def ready_join(self):
        """`ip` started and waiting for the address and default route, so
        that the moment they are handed over is not that of a process start."""
        ip = subprocess.Popen(["ip", "-n", self.client, "-batch", "-"], stdin=subprocess.PIPE,
                              text=True)
        time.sleep(0.2)
        return ip

    def join(self, ip=None):
        """The address and default route, as a DHCP client sets them; the
        wall-clock moment just before."""
        ip = ip or self.ready_join()
        t0 = time.time()
        ip.stdin.write("addr add %s.100/24 dev tvxj0\nroute add default via %s.1 dev tvxj0\n"
                       % (JOIN_NET, JOIN_NET))
        ip.stdin.close()
        if ip.wait() != 0:
            raise RuntimeError("ip could not set the address")
        return t0

    def leave(self):
        ip_batch(self.client, ["route flush dev tvxj0", "addr flush dev tvxj0"])

    def start(self, argv, env):
        return subprocess.Popen(["ip", "netns", "exec", self.client] + argv, env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        if self.site:
            self.site.close()
        remove_netns(self.client)
        remove_netns(self.peer)


def wait_admitted(site, since, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        t = site.admitted_since(since)
        if t is not None:
            return t
        time.sleep(0.05)
    return None


def client_argv(build, kind, site):
    if kind == "watch":
        return [os.path.join(build, "source", "frontend", "cli", "tarvox-cli"), "watch",
                "--config-dir", site.dir, "--user", "demo"]
    return [os.path.join(build, "source", "frontend", "qt", "app", "tarvoxassist"), "--config-dir",
            site.dir]


# Long enough for a window's resting address check to have rested a whole
# period, and for watch's first try without an address to have failed.
JOIN_WAIT = 6.5


def time_to_online(build, runs):
    """Seconds from the address and default route being set to the peer
    admitting the terminal: `tarvox-cli watch` and the window in turns,
    each started without an address. {kind: [ms, ...]}."""
    results = {"watch": [], "window": []}
    for run in range(runs):
        for kind in ("watch", "window"):
            rig, proc = None, None
            try:
                rig = JoinRig("tvxo%d%s" % (os.getpid() % 10000, kind[0]))
                proc = rig.start(client_argv(build, kind, rig.site), rig.site.env(sim_platform=False))
                time.sleep(JOIN_WAIT)
                if proc.poll() is not None:
                    note("%s ended before the address came (%d)" % (kind, proc.returncode))
                    continue
                t0 = rig.join()
                t1 = wait_admitted(rig.site, t0)
                if t1 is None:
                    note("%s was not online 30 s after the address came" % kind)
                    continue
                results[kind].append((t1 - t0) * 1000)
            finally:
                if proc:
                    stop(proc)
                if rig:
                    rig.close()
    return results


def status_beside_curl(build, site, runs, env, prefix=(), expected=(0,)):
    """Peak RSS of `tarvox-cli status` against `site` and of curl fetching
    its gateway's root once, in turns (up to 3 of each), each run through
    `prefix` (a namespace to run in); an exit code of status outside
    `expected` is noted. ([cli KiB, ...], [curl KiB, ...])"""
    cli = [os.path.join(build, "source", "frontend", "cli", "tarvox-cli"), "status",
           "--config-dir", site.dir, "--user", "demo"]
    curl = ["curl", "-s", "-o", "/dev/null", "--max-time", "10", "http://%s.1:8060/" % site.net]
    cli_rss, curl_rss = [], []
    for _ in range(max(1, min(runs, 3))):
        rss, code = run_peak_rss_kib(list(prefix) + cli, env)
        if code not in expected:
            note("tarvox-cli status ended with %d" % code)
        cli_rss.append(rss)
        rss, _ = run_peak_rss_kib(list(prefix) + curl, env)
        curl_rss.append(rss)
    return cli_rss, curl_rss


def cli_rss_on_own_adapter(build, runs):
    """`tarvox-cli status` on the system's own platform layer, beside curl,
    in the join rig's client namespace with its address set: the adapter's
    device facts are read as on a real machine (through libudev and the
    hardware database), which the simulated platform of the memory figure
    leaves out. ([cli KiB, ...], [curl KiB, ...])"""
    rig = None
    try:
        rig = JoinRig("tvxm%d" % (os.getpid() % 10000))
        rig.join()
        # Nobody has logged in here: status reaches the gateway and says so (1).
        return status_beside_curl(build, rig.site, runs, rig.site.env(sim_platform=False),
                                  ["ip", "netns", "exec", rig.client], expected=(0, 1))
    finally:
        if rig:
            rig.close()


class LogindMock:
    """A private bus in place of the system bus, with logind's mock on it."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="tarvox-bench-bus-")
        conf = os.path.join(self.dir, "bus.conf")
        with open(conf, "w", encoding="utf-8") as f:
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"'
                    ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                    "<busconfig><type>session</type><listen>unix:path=%s/bus</listen>"
                    "<auth>EXTERNAL</auth><policy context=\"default\">"
                    "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                    "<allow own=\"*\"/></policy></busconfig>\n" % self.dir)
        self.daemon = subprocess.Popen(["/usr/bin/dbus-daemon", "--config-file=" + conf, "--nofork",
                                        "--print-address"], stdout=subprocess.PIPE, text=True)
        self.address = self.daemon.stdout.readline().strip()
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.address)
        self.mock = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--system", "--template",
                                      "logind"], env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if subprocess.run(["/usr/bin/python3", "-c",
                               "import dbus,sys\nb=dbus.bus.BusConnection(sys.argv[1])\n"
                               "sys.exit(0 if b.name_has_owner('org.freedesktop.login1') else 1)",
                               self.address]).returncode == 0:
                break
            time.sleep(0.1)
        else:
            raise RuntimeError("logind's mock did not start")
        # One emitter for every signal, connected beforehand: a signal is
        # sent the moment it is asked for, not after a Python start.
        self.emitter = subprocess.Popen(
            ["/usr/bin/python3", "-c",
             "import dbus,sys\n"
             "b=dbus.bus.BusConnection(sys.argv[1])\n"
             "o=b.get_object('org.freedesktop.login1','/org/freedesktop/login1')\n"
             "for line in sys.stdin:\n"
             "    o.EmitSignal('org.freedesktop.login1.Manager','PrepareForSleep','b',"
             "[line.strip()=='1'],dbus_interface='org.freedesktop.DBus.Mock')\n"
             "    print('sent',flush=True)\n", self.address],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def prepare_for_sleep(self, sleeping):
        """Sends PrepareForSleep; returns once the mock has sent it."""
        self.emitter.stdin.write("1\n" if sleeping else "0\n")
        self.emitter.stdin.flush()
        if self.emitter.stdout.readline().strip() != "sent":
            raise RuntimeError("logind's mock did not send PrepareForSleep")

    def close(self):
        for p in (self.emitter, self.mock, self.daemon):
            p.kill()
            p.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


# After a resume NetworkManager associates again and DHCP answers before the
# address is back; a real wake-up takes seconds for it. The bench gives it
# back this long after the signal, so the client has heard of the resume
# and found the network still away, as it does on a real wake-up.
RESUME_NETWORK_DELAY = 0.3


def time_to_online_after_resume(build, runs):
    """The window online, then a sleep during which the network goes away
    and the gateway forgets the terminal; on waking logind says
    PrepareForSleep(false) and the address and route come back
    RESUME_NETWORK_DELAY later. [(ms from the resume signal to the peer
    admitting the terminal, ms from the signal to the address), ...]"""
    out = []
    for run in range(runs):
        rig, proc, bus = None, None, None
        try:
            bus = LogindMock()
            rig = JoinRig("tvxr%d" % (os.getpid() % 10000))
            rig.join()
            since = time.time()
            proc = rig.start(client_argv(build, "window", rig.site),
                             rig.site.env(sim_platform=False, DBUS_SYSTEM_BUS_ADDRESS=bus.address))
            if wait_admitted(rig.site, since) is None:
                note("the window did not log in before the sleep")
                continue
            time.sleep(JOIN_WAIT)
            bus.prepare_for_sleep(True)
            time.sleep(0.5)
            rig.leave()
            rig.site.control("POST", "/state",
                             json.dumps({"offline": {"mac": DEMO_MAC, "reason": 40}}))
            ip = rig.ready_join()
            time.sleep(1.0)
            t0 = time.time()
            bus.prepare_for_sleep(False)
            time.sleep(max(0.0, t0 + RESUME_NETWORK_DELAY - time.time()))
            t_address = rig.join(ip)
            t1 = wait_admitted(rig.site, t0)
            if t1 is None:
                note("the window was not online 30 s after the resume")
                continue
            out.append(((t1 - t0) * 1000, (t_address - t0) * 1000))
        finally:
            if proc:
                stop(proc)
            if rig:
                rig.close()
            if bus:
                bus.close()
    return out


# ---- The table ---------------------------------------------------------------


def row(figure, value, reference, ratio, target, ok):
    return "| %s | %s | %s | %s | %s | %s |" % (figure, value, reference, ratio, target,
                                               "yes" if ok else "**no**")


def fmt(triple, unit, digits=1):
    """ "median (min–max) unit" of a (median, min, max) triple."""
    m, lo, hi = triple
    f = "%%.%df" % digits
    return (f + " (" + f + "–" + f + ") %s") % (m, lo, hi, unit)


def fmt_over(triple, unit, digits=1):
    """The same for an overhead, each value with its sign."""
    m, lo, hi = triple
    f = "%%+.%df" % digits
    return (f + " (" + f + " – " + f + ") %s") % (m, lo, hi, unit)


def info(figure, value, reference, ratio, note_text):
    return "| %s | %s | %s | %s | — | (%s) |" % (figure, value, reference, ratio, note_text)


def resume_row(r, ref_login):
    if not r:
        return row("time to online after resume, the window", "not online", "—", "—",
                   "≤ +50 ms", False)
    total = [t for t, _ in r]
    over = [t - away - ref_login for t, away in r]
    away = statistics.median(a for _, a in r)
    return row("time to online after resume, the window (%d runs)" % len(r),
               fmt(spread(total), "ms", 0),
               "%.1f ms reference login + %.0f ms until the address is back" % (ref_login, away),
               fmt_over(spread(over), "ms", 0), "≤ +50 ms", statistics.median(over) <= 50)


TABLE_HEAD = ["| figure | measured | reference | overhead or ratio | target | met |",
              "|---|---|---|---|---|---|"]


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    ap.add_argument("--logins", type=int, default=50,
                    help="logins of the client, each followed by one of the reference (50)")
    ap.add_argument("--starts", type=int, default=10,
                    help="window starts, each after one of the reference window (10)")
    ap.add_argument("--online-runs", type=int, default=5,
                    help="joins of the network for each of watch and the window, and resumes (5)")
    ap.add_argument("--idle-seconds", type=int, default=300,
                    help="how long the online client is left alone (default 300)")
    ap.add_argument("--engine-idle-seconds", type=int, default=60)
    ap.add_argument("--only", choices=["resume"],
                    help="measure one figure alone (with the reference logins it is set against)")
    ap.add_argument("--window-phase", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.window_phase:
        # Inside the namespace that window_and_memory_in_namespace() made.
        print(json.dumps(window_and_memory(args.build, args.starts)))
        return 0
    load0 = os.getloadavg()
    if args.only == "resume":
        if os.geteuid() != 0 or not shutil.which("ip"):
            note("the resume figure needs root and `ip`: the client runs in network namespaces "
                 "of its own")
            return 1
        note("reference logins (%d)" % args.logins)
        e = engine_login(args.build, args.logins, 1)  # its idle figure is not shown
        note("time to online after a resume (%d runs)" % args.online_runs)
        r = time_to_online_after_resume(args.build, args.online_runs)
        print("\n".join(TABLE_HEAD + [resume_row(r, e["ref_p50_ms"])]))
        print()
        print("load average %.2f at the start, %.2f at the end, %d cores" % (
            load0[0], os.getloadavg()[0], os.cpu_count()))
        return 0

    note("logins against the engine, in turns with the reference client (%d)" % args.logins)
    e = engine_login(args.build, args.logins, args.engine_idle_seconds)
    if os.geteuid() != 0 or not shutil.which("ip"):
        note("the window, memory, online, idle and traffic figures need root and `ip`: the "
             "client runs in network namespaces of its own")
        return 1
    note("window start-up and memory")
    w = window_and_memory_in_namespace(args.build, args.starts)
    note("time to online after joining the network (%d runs each)" % args.online_runs)
    o = time_to_online(args.build, args.online_runs)
    note("time to online after a resume (%d runs)" % args.online_runs)
    r = time_to_online_after_resume(args.build, args.online_runs)
    note("tarvox-cli status on the system's own adapter")
    own_cli, own_curl = cli_rss_on_own_adapter(args.build, args.online_runs)
    note("idle wake-ups and keep-alive traffic (%d s)" % args.idle_seconds)
    i = idle_and_traffic(args.build, args.idle_seconds)
    load1 = os.getloadavg()

    ref_login = e["ref_p50_ms"]
    lines = list(TABLE_HEAD)
    lines.append(row("login p50, startCert → success (%d logins)" % args.logins,
                     "%.1f ms" % e["p50_ms"], "%.1f ms reference client" % e["ref_p50_ms"],
                     fmt_over((e["p50_over_ms"], e["p50_over_min"], e["p50_over_max"]), "ms", 2),
                     "≤ +0.5 ms", e["p50_over_ms"] <= 0.5))
    lines.append(row("login p99", "%.1f ms" % e["p99_ms"], "%.1f ms reference client" % e["ref_p99_ms"],
                     fmt_over((e["p99_over_ms"], e["p99_over_min"], e["p99_over_max"]), "ms", 2),
                     "≤ +2 ms", e["p99_over_ms"] <= 2))
    lines.append(row("CPU per login + logout", "%.2f ms" % e["cpu_ms"],
                     "%.2f ms reference client" % e["ref_cpu_ms"],
                     fmt((e["cpu_ratio"], e["cpu_ratio_min"], e["cpu_ratio_max"]), "×", 2),
                     "≤ 1.5 ×", e["cpu_ratio"] <= 1.5))
    lines.append(info("requests per login + logout", "%.1f" % e["requests"],
                      "%.1f reference client" % e["ref_requests"], "—", "the same sequence"))
    for key, name in (("watch", "tarvox-cli watch"), ("window", "the window")):
        values = o.get(key) or []
        if values:
            over = [v - ref_login for v in values]
            lines.append(row("time to online, %s, from address + route (%d runs)" % (name, len(values)),
                             fmt(spread(values), "ms", 0),
                             "%.1f ms reference login" % ref_login,
                             fmt_over(spread(over), "ms", 0), "≤ +50 ms",
                             statistics.median(over) <= 50))
        else:
            lines.append(row("time to online, %s" % name, "not online", "—", "—", "≤ +50 ms", False))
    lines.append(resume_row(r, ref_login))
    lines.append(row("window first paint (%d starts)" % args.starts, fmt(w["start_gui_ms"], "ms", 0),
                     fmt(w["start_ref_ms"], "ms", 0) + " reference window",
                     fmt(w["start_ratio"], "×", 2), "≤ 1.2 ×", w["start_ratio"][0] <= 1.2))
    lines.append(info("window first paint, CPU time", fmt(w["start_gui_cpu_ms"], "ms", 0),
                      fmt(w["start_ref_cpu_ms"], "ms", 0) + " reference window",
                      fmt(w["start_cpu_ratio"], "×", 2), "less load-sensitive"))
    lines.append(row("window peak RSS, online", fmt(tuple(v / 1024 for v in w["rss_gui_kib"]), "MB"),
                     fmt(tuple(v / 1024 for v in w["rss_ref_kib"]), "MB") + " reference window",
                     fmt(w["rss_ratio"], "×", 2), "≤ 1.15 ×", w["rss_ratio"][0] <= 1.15))
    lines.append(info("reference window without its texts, peak RSS",
                      "%.1f MB" % (w["rss_notext_kib"] / 1024), "—", "—", "what the fonts cost"))
    lines.append(row("tarvox-cli status peak RSS", fmt(tuple(v / 1024 for v in w["rss_cli_kib"]), "MB"),
                     fmt(tuple(v / 1024 for v in w["rss_curl_kib"]), "MB") + " curl, one URL",
                     fmt(w["rss_cli_ratio"], "×", 2), "≤ 1.2 ×", w["rss_cli_ratio"][0] <= 1.2))
    lines.append(info("tarvox-cli status peak RSS, the system's own adapter (a veth)",
                      fmt(spread([v / 1024 for v in own_cli]), "MB"),
                      fmt(spread([v / 1024 for v in own_curl]), "MB") + " curl, one URL",
                      fmt(spread([c / r for c, r in zip(own_cli, own_curl)]), "×", 2),
                      "device facts through libudev and the hardware database"))
    if i:
        for key, name in (("gui", "window in the tray"), ("watch", "tarvox-cli watch")):
            lines.append(row("idle wake-ups, %s" % name,
                             "%.1f /min" % i[key + "_idle_per_min"],
                             "check: %.0f per check, %d checks" % (i[key + "_per_check"],
                                                                    i[key + "_checks"]),
                             "—", "≤ 1 /min beyond the check", i[key + "_idle_per_min"] <= 1))
        lines.append(info("idle wake-ups, window open on screen", "%.1f /min" % i["shown_idle_per_min"],
                          "check: %.0f per check, %d checks" % (i["shown_per_check"], i["shown_checks"]),
                          "—", "the online clock ticks every second"))
    lines.append(info("idle wake-ups, engine alone", "%.1f /min" % e["idle_per_min"], "—", "—",
                      "no check timer"))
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
    print("load average %.2f at the start, %.2f at the end, %d cores; idle window %.0f s; "
          "medians with (min–max) over runs or blocks of logins" % (
              load0[0], load1[0], os.cpu_count(), i.get("seconds", 0)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
