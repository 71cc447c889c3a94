"""crashreporter.exe under Wine on the Xvfb display: its window comes up
short, shows what a send uploads, grows with its lower part (each
photographed), keeps the e-mail address within its limit, and sends the dump
from the private folder to tarvox-sim's crash report server when the user
presses its send button. Nothing here reaches beyond 127.0.0.0/8."""

import base64
import os
import subprocess
import sys
import time

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import wingui  # noqa: E402
from winclient import simclient, windows_path  # noqa: E402

BUILD = os.environ.get("WINDOWS_BUILD", "")
# Beside the client, where its crash filter starts it.
REPORTER = os.path.join(BUILD, "source", "frontend", "win32", "crashreporter.exe")
NAME = "1.1.4.6-20261214-101010-4242-4243.dmp"
DUMP = b"MDMP\x93\xa7" + bytes(range(256)) * 8
# As written, or in English when Wine gives the user another language.
TITLE = "^(发送错误报告|Send report)$"
DETAILS = "^(错误报告内容|Error report contents)$"

needs_reporter = pytest.mark.skipif(not os.path.isfile(REPORTER),
                                    reason="needs crashreporter.exe of WINDOWS_BUILD")


@pytest.mark.skipif(not os.path.isfile(os.path.join(os.path.dirname(REPORTER), "tarvoxassist.exe")),
                    reason="needs tarvoxassist.exe of WINDOWS_BUILD")
def test_the_reporter_lies_beside_the_built_window():
    """The window's crash filter starts crashreporter.exe from the window's
    own folder: in the build folder as in Program Files."""
    assert os.path.isfile(REPORTER)


@pytest.fixture
def crash_site(tmp_path):
    net = simclient.unique_net()
    scenario = tmp_path / "scenario.json"
    scenario.write_text("{}", encoding="utf-8")
    sim = simclient.SimProcess(["--scenario", str(scenario), "--crash", net + ".7:0",
                                "--control", net + ".9:0"])
    yield sim
    sim.stop()


def wine_temp_folder():
    """The user's temporary folder of the prefix, as Windows and as Linux name
    it (Wine sets TEMP from the prefix's registry, whatever the environment
    says)."""
    windows = subprocess.run(["wine", "cmd.exe", "/c", "echo %TEMP%"], capture_output=True,
                             text=True, timeout=60, check=True).stdout.strip()
    linux = subprocess.run(["winepath", "-u", windows], capture_output=True, text=True,
                           timeout=60, check=True).stdout.strip()
    return windows, linux


def key(*keys):
    subprocess.run(["xdotool", "key", "--delay", "100", *keys], check=True, timeout=20)


def wait_for(condition, what, timeout=30):
    deadline = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < deadline, "no %s within %s s" % (what, timeout)
        time.sleep(0.1)


def settled_shot(title, name, timeout=20):
    """wingui.shoot once the window has drawn all it will: two captures in a
    row the same."""
    wid = wingui.find_window(title, timeout)
    path = os.path.join(wingui.SHOTS_DIR, name + ".png")
    deadline = time.monotonic() + timeout
    previous = None
    while True:
        with open(wingui.capture(wid, path), "rb") as f:
            current = f.read()
        if current == previous or time.monotonic() > deadline:
            break
        previous = current
        time.sleep(0.3)
    return path, wingui.assert_not_blank(path)


@wingui.needs_display
@needs_reporter
def test_the_report_window_sends_the_dump(tmp_path, crash_site):
    temp_windows, temp_linux = wine_temp_folder()
    folder = os.path.join(temp_linux, "TarvoxAssist")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    dump = os.path.join(folder, NAME)
    with open(dump, "wb") as f:
        f.write(DUMP)
    config = tmp_path / "config"
    config.mkdir()
    deploy = simclient.http("GET", crash_site.control + "/deploy").body.decode("utf-8")
    (config / "deploy.ini").write_text(deploy, encoding="utf-8")
    env = dict(os.environ)
    env["TARVOX_CONFIG_DIR"] = windows_path(str(config)) + "\\"
    # As the crash filter names it: its folder, two slashes, the name.
    dump_path = temp_windows + "\\TarvoxAssist//" + NAME
    reporter = subprocess.Popen(["wine", REPORTER, dump_path, "TarvoxAssist"], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wid = wingui.find_window(TITLE, timeout=60)
        _, (width, short) = settled_shot(TITLE, "crashreporter")
        assert width > short, "the window opens with its short layout"

        subprocess.run(["xdotool", "windowfocus", "--sync", str(wid)], check=False, timeout=20)
        # The check box "自动重启TarvoxAssist" has the focus. Unchecked: the
        # client beside the reporter would start again and stay as the
        # running instance for the tests that follow.
        key("space")
        # The next button shows what a send uploads, before anything is sent.
        key("Tab", "space")
        _, (view_width, _) = settled_shot(DETAILS, "crashreporter-details")
        assert view_width > width
        assert not crash_site.requests(endpoint="crash.report")
        key("Return")
        wingui.wait_window_gone(DETAILS)
        # On to the button that shows the lower part.
        key("Tab", "space")
        wait_for(lambda: wingui.window_geometry(wid)[1] > short, "full layout")
        _, (_, full) = settled_shot(TITLE, "crashreporter-full")
        assert full > short

        # Into the e-mail field, one character past its limit: the text
        # stops at the limit and a message box says so.
        key("Tab", "Tab", "Tab", "Tab")
        subprocess.run(["xdotool", "type", "--delay", "20", "a" * 251], check=True, timeout=60)
        wait_for(lambda: len(wingui.find_windows(TITLE)) >= 2, "limit message box")
        key("Return")
        wait_for(lambda: len(wingui.find_windows(TITLE)) == 1, "limit message box closed")
        # Back past the description and button 365 to the send button.
        key("shift+Tab", "shift+Tab", "shift+Tab", "space")
        wait_for(lambda: crash_site.requests(endpoint="crash.report"), "report at the server")
        record = crash_site.last("crash.report")
        assert record["upload"]["fields"]["FileName"] == NAME
        assert record["upload"]["fields"]["Email"] == "a" * 250
        assert base64.b64decode(record["body_b64"]).find(DUMP) > 0
        # The thanks, in a message box of the same title; then the window ends.
        wait_for(lambda: len(wingui.find_windows(TITLE)) >= 2, "message box")
        key("Return")
        reporter.wait(timeout=30)
        assert not crash_site.requests(flagged=1)
    finally:
        os.remove(dump)
        if reporter.poll() is None:
            reporter.kill()
            reporter.wait(timeout=20)
