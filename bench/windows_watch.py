"""tarvox-cli.exe watch under Wine against tarvox-sim for a while, with
random faults at the site's endpoints and the login dropped now and then:
how much of the time the terminal was admitted, how fast each dropped login
came back, and how fast Ctrl+C ended the run. A soak run with figures, not a
test. Run through scripts/windows-watch.sh (a network namespace of its own);
every address is on loopback.

Usage: windows_watch.py CLI [SECONDS] [SEED]
CLI is tarvox-cli.exe (run under Wine) or, for the same run as a
reference, the Linux tarvox-cli."""

import os
import pathlib
import random
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "windows"))

import winclient  # noqa: E402

FAULTS = [
    ("gateway.get_auth_state", {"mode": "close"}),
    ("gateway.get_auth_state", {"mode": "slow", "seconds": 3}),
    ("gateway.redirect", {"mode": "reset"}),
    ("gateway.redirect", {"mode": "status", "status": 500}),
    ("cloud.authIdentity", {"mode": "garbage"}),
    ("cloud.authIdentity", {"mode": "hang", "seconds": 30}),
    ("cloud.authChallege", {"mode": "non_json"}),
    ("cloud.authChallege", {"mode": "close"}),
    ("nettest.probe", {"mode": "reset"}),
]


def admitted(site):
    terminal = site.sim.state()["terminals"].get(winclient.MAC) or {}
    return bool(terminal.get("admitted"))


def main():
    exe = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 600.0
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 35)
    build = "windows" if exe.endswith(".exe") else "linux"
    winclient.WINDOWS_CLI = exe
    winclient.LINUX_CLI = exe
    work = pathlib.Path(tempfile.mkdtemp(prefix="tarvox-watch-"))
    site = winclient.Site(work)
    folder = work / "client"
    winclient.prepare(folder, site)
    argv, env = winclient.command(build, folder, ["watch", "--interval", "5",
                                                      "--backoff", "2"], 20)
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    started = time.monotonic()
    samples = []          # (time, admitted)
    drops = []            # seconds from a dropped login to admitted again
    faults = 0
    pending_drop = None
    next_event = started + 15
    try:
        while time.monotonic() - started < seconds:
            now = time.monotonic()
            state = admitted(site)
            samples.append((now, state))
            if pending_drop is not None and state:
                drops.append(now - pending_drop)
                pending_drop = None
            if now >= next_event and pending_drop is None and state:
                if rng.random() < 0.4:
                    site.sim.change({"offline": {"mac": winclient.MAC, "reason": 40}})
                    pending_drop = time.monotonic()
                else:
                    endpoint, fault = rng.choice(FAULTS)
                    site.sim.change({"faults": {endpoint: dict(fault, count=rng.randint(1, 3))}})
                    faults += 1
                next_event = time.monotonic() + rng.uniform(10, 30)
            if proc.poll() is not None:
                break
            time.sleep(0.1)
        alive = proc.poll() is None
        sent = time.monotonic()
        proc.send_signal(signal.SIGINT)
        try:
            proc.wait(timeout=30)
            ended = time.monotonic() - sent
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            ended = None
        out = proc.stdout.read().decode("utf-8", "replace")
    finally:
        if proc.poll() is None:
            proc.kill()
        site.stop()

    first = next((t for t, s in samples if s), None)
    online = sum(1 for _, s in samples if s) / max(1, len(samples))
    print("watch soak (%s build): %.0f s, seed %s" %
          (build, seconds, sys.argv[3] if len(sys.argv) > 3 else 35))
    print("  still running at the end:       %s" % ("yes" if alive else "NO"))
    print("  first admitted after start:     %s" % ("%.1f s" % (first - started) if first else "never"))
    print("  admitted share of samples:      %.1f %%" % (100 * online))
    print("  faults injected:                %d" % faults)
    if drops:
        print("  dropped logins, back online:    %d, median %.1f s, max %.1f s" %
              (len(drops), statistics.median(drops), max(drops)))
    else:
        print("  dropped logins, back online:    0")
    if pending_drop is not None:
        print("  a dropped login NOT back at the end (%.0f s)" % (time.monotonic() - pending_drop))
    print("  Ctrl+C to exit:                 %s, exit code %s" %
          ("%.3f s" % ended if ended is not None else "did not end in 30 s", proc.returncode))
    print("  lines printed:                  %d" % len(out.splitlines()))
    ok = alive and ended is not None and ended < 1.0 and proc.returncode == 0 and \
        pending_drop is None and first is not None
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
