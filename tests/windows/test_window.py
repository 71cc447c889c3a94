"""tarvoxassist.exe under Wine on the Xvfb display of WINE_XVFB=1
scripts/wine-namespace.sh, against a tarvox-sim site of its own on loopback:
the window starts, logs in by itself, goes to the tray and back, hands over
to itself on a second start, and is photographed in its login and status
views (SHOTS_DIR). It is driven as the desktop drives it: messages posted by
windowprobe.exe (a process of its own), a second start of the program."""

import json
import os
import subprocess
import sys
import tempfile
import time

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import wingui  # noqa: E402
from winclient import MAC, Site, prepare, windows_path  # noqa: E402

BUILD = os.environ.get("WINDOWS_BUILD", "")
CLIENT = os.path.join(BUILD, "source", "frontend", "win32", "tarvoxassist.exe")
PROBE = os.path.join(BUILD, "tests", "frontend", "win32", "windowprobe.exe")

pytestmark = [
    wingui.needs_display,
    pytest.mark.skipif(not (os.path.exists(CLIENT) and os.path.exists(PROBE)),
                       reason="WINDOWS_BUILD must hold tarvoxassist.exe and windowprobe.exe"),
]

WM_COMMAND = 0x0111
WM_SYSCOMMAND = 0x0112
WM_QUERYENDSESSION = 0x0011
WM_LBUTTONDBLCLK = 0x0203
WM_RBUTTONUP = 0x0205
SC_MINIMIZE = 0xF020
SC_CLOSE = 0xF060
IDOK, IDCANCEL = 1, 2
ID_HELP_BUTTON = 1004
END_SESSION_COMMAND = 1129
# The window's title in English (the language of Wine's C locale).
TITLE_EN = "Tarvox Login Client"
TITLE_ZH = "Tarvox认证客户端"


def have_locale(lang):
    """Whether the system has the locale (scripts/install-deps.sh makes it);
    Wine falls back to English without it."""
    if lang.startswith("C."):
        return True
    out = subprocess.run(["locale", "-a"], capture_output=True, text=True, check=False).stdout
    return lang.lower().replace("-", "") in out.lower().replace("-", "").split()


# The user's language (from the locale, as Wine gives it to Windows
# programs), the window's title and login button in it, and the suffix of
# its screenshots.
LANGUAGES = [
    pytest.param("C.UTF-8", TITLE_EN, "Log in", "", id="en"),
    pytest.param("zh_CN.UTF-8", TITLE_ZH, "认证上网", "-zh", id="zh",
                 marks=pytest.mark.skipif(not have_locale("zh_CN.UTF-8"),
                                          reason="zh_CN.UTF-8 is not generated "
                                                 "(scripts/install-deps.sh)")),
]


# The kit's frame around the window's layout (at 96 DPI): the title band, the
# borders, and their colour.
BAND_HEIGHT, BORDER_WIDTH = 33, 5
BAND_YELLOW = (255, 226, 109)


def assert_side_borders(path, scale=1):
    """Both side borders of the frame run from the band to the bottom
    border in the band's yellow: the right one as the left one."""
    width, height, pixel = wingui.read_image(path)
    border = BORDER_WIDTH * scale
    for y in range(BAND_HEIGHT * scale, height - border):
        for x in range(border):
            assert pixel(x, y) == BAND_YELLOW, (path, "left border", x, y, pixel(x, y))
            assert pixel(width - 1 - x, y) == BAND_YELLOW, \
                (path, "right border", width - 1 - x, y, pixel(width - 1 - x, y))


def environment(folder, password, lang):
    env = dict(os.environ)
    env.update({"TARVOX_SIM_PLATFORM": windows_path(str(folder / "platform.json")),
                "TARVOX_PASSWORD": password, "LANG": lang})
    env.pop("LC_ALL", None)
    env.pop("LC_MESSAGES", None)
    return env


def run_probe(*args):
    """Runs windowprobe.exe; returns (exit code, output). The output goes
    through a file, not a pipe: a Wine service the probe happens to start
    (the desktop's, for the first window of the session) keeps what it
    inherits open for as long as it lives."""
    with tempfile.TemporaryFile() as out:
        code = subprocess.run(["wine", PROBE, *args], stdout=out, stderr=subprocess.DEVNULL,
                              timeout=60).returncode
        out.seek(0)
        return code, out.read().decode("utf-8", "replace")


def probe(*args):
    lines = run_probe(*args)[1].splitlines()
    return dict(line.split("=", 1) for line in lines if "=" in line)


def wait_for(condition, what, timeout=60):
    """Polls the window until `condition(state)` holds; returns the state."""
    deadline = time.monotonic() + timeout
    while True:
        state = probe()
        if state.get("found") == "1" and condition(state):
            return state
        if time.monotonic() > deadline:
            raise AssertionError("%s: not within %s s; last state %r" % (what, timeout, state))
        time.sleep(0.2)


def post(message, wparam=0, lparam=0):
    code, out = run_probe("post", str(message), str(wparam), str(lparam))
    assert code == 0, out


def press(button):
    """Presses a button of every other window of the client (its boxes)."""
    code, out = run_probe("press", str(button))
    assert code == 0, out


def click_tray_icon(clicks):
    """Clicks the client's icon in Wine's tray window (the only icon there:
    its left end, below the tray window's title bar)."""
    tray = wingui.find_window("Wine System Tray")
    _, height = wingui.window_geometry(tray)
    subprocess.run(["xdotool", "mousemove", "--window", str(tray), "10", str(height - 13),
                    "click", "--repeat", str(clicks), "--delay", "60", "1"],
                   capture_output=True, timeout=20, check=True)


class Client:
    """One run of the client on its own configuration folder."""

    def __init__(self, tmp_path, site, password="s3cret", lang="C.UTF-8", adapters=None,
                 program=CLIENT, name="client"):
        self.program = program
        self.folder = tmp_path / name
        prepare(self.folder, site)
        if adapters is not None:
            (self.folder / "platform.json").write_text(json.dumps({"adapters": adapters}),
                                                       encoding="utf-8")
        (self.folder / "Config.ini").write_text(
            "[Parameters]\nDebugLevel=7\nLatestUsername=alice\nSavePwd=0\n", encoding="utf-8")
        self.env = environment(self.folder, password, lang)
        self.proc = self.start()

    def start(self):
        return subprocess.Popen(["wine", self.program, "--config-dir",
                                 windows_path(str(self.folder))],
                                env=self.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def cut_texts(self):
        """The log's lines about texts the window could not fit."""
        lines = []
        for log in self.folder.glob("*.log"):
            text = log.read_text(encoding="utf-8", errors="replace")
            lines += [line for line in text.splitlines() if "FitTexts: control" in line]
        return lines

    def end(self):
        """The Windows session ends: the window closes without asking and the
        process ends by itself."""
        if self.proc.poll() is None:
            post(WM_QUERYENDSESSION)
            try:
                return self.proc.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(timeout=20)
                raise
        return self.proc.returncode


@pytest.fixture
def site(tmp_path):
    s = Site(tmp_path)
    yield s
    s.stop()


def admitted(site):
    return site.sim.state()["terminals"][MAC]["admitted"]


def test_logs_in_by_itself_tray_and_second_start(tmp_path, site):
    client = Client(tmp_path, site)
    try:
        wingui.find_window(TITLE_EN, timeout=60)
        state = wait_for(lambda s: s["status_view"] == "1", "the status view after the login")
        assert state["login_view"] == "0" and state["scope_outer"] == "1", state
        assert admitted(site)
        wingui.shoot(TITLE_EN, "window-status")

        # Minimised: into the tray, off the screen.
        post(WM_SYSCOMMAND, SC_MINIMIZE)
        wait_for(lambda s: s["visible"] == "0", "hidden in the tray")
        # A double click on the tray icon brings it back.
        click_tray_icon(2)
        wait_for(lambda s: s["visible"] == "1" and s["iconic"] == "0", "back from the tray")
        # A single click toggles too, once it is sure no second click follows.
        click_tray_icon(1)
        wait_for(lambda s: s["visible"] == "0", "hidden by a click on the tray icon")
        click_tray_icon(1)
        wait_for(lambda s: s["visible"] == "1", "shown by a click on the tray icon")
        # The shell starts again: the icon it lost comes back and still works.
        code, out = run_probe("restart-shell")
        assert code == 0 and "removed=1" in out, out
        click_tray_icon(1)
        wait_for(lambda s: s["visible"] == "0", "hidden by a click on the icon added again")
        click_tray_icon(1)
        wait_for(lambda s: s["visible"] == "1", "shown by a click on the icon added again")
        # The icon's mouse messages reach the window as command 0 with the
        # mouse message as parameter: the same double click as the shell sends it.
        post(WM_SYSCOMMAND, SC_MINIMIZE)
        wait_for(lambda s: s["visible"] == "0", "hidden in the tray again")
        post(WM_COMMAND, 0, WM_LBUTTONDBLCLK)
        wait_for(lambda s: s["visible"] == "1", "back by the icon's message")

        # A second start while the window shows hides it, and ends at once.
        second = client.start()
        assert second.wait(timeout=60) == 0
        wait_for(lambda s: s["visible"] == "0", "hidden by a second start")
        # Another one brings it back.
        second = client.start()
        assert second.wait(timeout=60) == 0
        state = wait_for(lambda s: s["visible"] == "1" and s["iconic"] == "0",
                         "shown by a second start")
        assert state["status_view"] == "1" and state["foreground"] == "1", state
        assert client.proc.poll() is None, "the first client must still run"

        # The end-of-session command logs the terminal out.
        post(WM_SYSCOMMAND, END_SESSION_COMMAND)
        wait_for(lambda s: s["login_view"] == "1", "the login view after the logout")
        assert not admitted(site)
        assert site.flagged() == []
    finally:
        assert client.end() == 0


def test_refused_login_keeps_the_login_view(tmp_path, site):
    client = Client(tmp_path, site, password="wrong")
    try:
        wingui.find_window(TITLE_EN, timeout=60)
        # The refusal comes as a box over the window and as its status line.
        state = wait_for(lambda s: s["others"] != "" and s["button_enabled"] == "1",
                         "the refusal shown")
        assert state["login_view"] == "1" and state["status_view"] == "0", state
        assert state["account"] == "alice", state
        assert "Welcome" not in state["status"] and state["status"], state
        assert not admitted(site)
        # The user presses OK; the window stays as it was.
        press(IDOK)
        state = wait_for(lambda s: s["others"] == "", "the box closed")
        assert state["visible"] == "1" and state["login_view"] == "1", state
        wingui.shoot(TITLE_EN, "window-login")
    finally:
        assert client.end() == 0


def test_end_of_the_windows_session_closes_open_boxes(tmp_path, site):
    client = Client(tmp_path, site, password="wrong")
    try:
        wait_for(lambda s: s["others"] != "", "the refusal box")
        # The tray icon's right button opens its menu over the box.
        post(WM_COMMAND, 0, WM_RBUTTONUP)
        wait_for(lambda s: "(menu)" in s["others"], "the tray menu")
    finally:
        # Neither is answered: the window ends all the same.
        assert client.end() == 0


def test_closing_asks_first(tmp_path, site):
    client = Client(tmp_path, site)
    try:
        wait_for(lambda s: s["status_view"] == "1", "the status view after the login")
        # Help without a help file says so.
        post(WM_COMMAND, ID_HELP_BUTTON, 0)
        wait_for(lambda s: s["others"] != "", "the missing help file")
        press(IDOK)
        wait_for(lambda s: s["others"] == "", "the help box answered")
        # The caption's close button asks; Cancel keeps the client running.
        post(WM_SYSCOMMAND, SC_CLOSE)
        wait_for(lambda s: s["others"] != "", "the exit question")
        press(IDCANCEL)
        state = wait_for(lambda s: s["others"] == "", "the question answered")
        assert state["visible"] == "1" and client.proc.poll() is None, state
        # Asked again and answered OK: the client ends by itself.
        post(WM_SYSCOMMAND, SC_CLOSE)
        wait_for(lambda s: s["others"] != "", "the exit question again")
        press(IDOK)
        assert client.proc.wait(timeout=60) == 0
        assert probe().get("found") == "0"
    finally:
        client.end()


@pytest.mark.parametrize("lang,title,button,suffix", LANGUAGES)
def test_views_are_in_the_users_language_and_fit(tmp_path, site, lang, title, button, suffix):
    """The login and status views in the user's language, photographed;
    every text fits its place."""
    refused = Client(tmp_path, site, password="wrong", lang=lang, name="refused")
    try:
        wingui.find_window(title, timeout=60)
        state = wait_for(lambda s: s["others"] != "" and s["button_enabled"] == "1",
                         "the refusal shown")
        assert state["button"] == button and state["title"] == title, state
        press(IDOK)
        wait_for(lambda s: s["others"] == "", "the box closed")
        path, _ = wingui.shoot(title, "window-login" + suffix)
        assert_side_borders(path)
    finally:
        assert refused.end() == 0
    assert refused.cut_texts() == []

    client = Client(tmp_path, site, lang=lang)
    try:
        wait_for(lambda s: s["status_view"] == "1", "the status view after the login")
        path, _ = wingui.shoot(title, "window-status" + suffix)
        assert_side_borders(path)
    finally:
        assert client.end() == 0
    assert client.cut_texts() == []


@pytest.fixture
def double_dpi():
    """The display at 200 % (192 dots per inch) for the programs started
    while the fixture lasts."""
    key = "HKCU\\Control Panel\\Desktop"
    subprocess.run(["wine", "reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", "192",
                    "/f"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60,
                   check=True)
    yield
    subprocess.run(["wine", "reg", "delete", key, "/v", "LogPixels", "/f"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60, check=True)


@pytest.mark.parametrize("lang,title,button,suffix", LANGUAGES)
def test_window_scales_with_the_display(tmp_path, site, double_dpi, lang, title, button, suffix):
    client = Client(tmp_path, site, lang=lang)
    try:
        state = wait_for(lambda s: s["status_view"] == "1", "the status view after the login")
        assert state["title"] == title, state
        # The window's own layout in the kit's frame, at twice its size:
        # sharp, not stretched.
        width, height = (int(v) for v in state["client"].split("x"))
        assert width == 2 * (370 + 2 * BORDER_WIDTH), state
        path, _ = wingui.shoot(title, "window-status-200" + suffix, min_size=(740, 300))
        assert_side_borders(path, scale=2)
    finally:
        assert client.end() == 0
    # The texts fit at this size too (the login view's are measured as well).
    assert client.cut_texts() == []


def test_without_an_adapter_the_client_says_so_and_ends(tmp_path, site):
    client = Client(tmp_path, site, adapters=[])
    try:
        # No adapter: a warning, then the help file is looked for (and, not
        # being there, that is said too); the client ends once they are
        # answered.
        seen = []
        deadline = time.monotonic() + 60
        while client.proc.poll() is None and time.monotonic() < deadline:
            state = probe()
            if state.get("others"):
                seen.append(state["others"])
                press(IDOK)
            time.sleep(0.2)
        assert client.proc.wait(timeout=10) == 0
        assert seen, "no box said what was missing"
        assert not admitted(site)
    finally:
        client.end()
