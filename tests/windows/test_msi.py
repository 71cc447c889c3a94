"""The Windows installer package under Wine: built by scripts/package-msi.sh,
installed per machine with `msiexec /i … /qn`, the installed client started
from Program Files logs in against tarvox-sim, and `msiexec /x … /qn` removes
what the package installed while the user's own files stay.

Run by scripts/windows-tests.sh inside a network namespace of its own (the
Wine prefix's wineserver is started in it). Every address is on loopback."""

import os
import subprocess
import sys
import tempfile

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from winclient import ROOT, WINDOWS_CLI, Site, command, prepare, windows_path  # noqa: E402

pytestmark = pytest.mark.skipif(not WINDOWS_CLI, reason="WINDOWS_CLI must name tarvox-cli.exe")

def build_dir():
    # WINDOWS_CLI is BUILD/source/frontend/cli/tarvox-cli.exe
    return os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(WINDOWS_CLI))))


def built(*parts):
    return os.path.exists(os.path.join(build_dir(), *parts))


HAVE_WINDOW = bool(WINDOWS_CLI) and built("source", "frontend", "win32", "tarvoxassist.exe")
INSTALLED = ["tarvox-cli.exe", "tarvox-update.exe", "AutoSetIp.bat", "ResetNetwork.bat",
             "CloseRandomMac.bat", "deploy.ini.example"]
if HAVE_WINDOW:
    INSTALLED.append("tarvoxassist.exe")
if bool(WINDOWS_CLI) and built("source", "frontend", "win32", "crashreporter.exe"):
    INSTALLED.append("crashreporter.exe")
INSTALLED_AT = "C:\\Program Files\\TarvoxAssist\\"


def program_files():
    return os.path.join(os.environ["WINEPREFIX"], "drive_c", "Program Files", "TarvoxAssist")


def start_menu_entry():
    drive_c = os.path.join(os.environ["WINEPREFIX"], "drive_c")
    for folder, _, files in os.walk(drive_c):
        if "TarvoxAssist.lnk" in files and "Start Menu" in folder:
            return os.path.join(folder, "TarvoxAssist.lnk")
    return None


def msiexec(*args):
    return subprocess.run(["wine", "msiexec"] + list(args), stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=300)


def build_package(version=None):
    env = dict(os.environ)
    if version:
        env["TARVOX_MSI_VERSION"] = version
    done = subprocess.run(["bash", os.path.join(ROOT, "scripts", "package-msi.sh"), build_dir()],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=900, env=env)
    out = done.stdout.decode("utf-8", "replace")
    assert done.returncode == 0, out
    return out.split("package-msi: ")[-1].split("\n")[0].strip()


@pytest.fixture(scope="module")
def package():
    return build_package()


def installed_entries(key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"):
    """The entries of TarvoxAssist packages under a registry key (by default
    the list of installed programs): each entry's key and its values."""
    done = subprocess.run(["wine", "reg", "query", key, "/s"], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=120)
    text = done.stdout.decode("utf-8", "replace")
    entries = {}
    for block in text.split("\r\n\r\n"):
        if "TarvoxAssist" in block and ("DisplayName" in block or "ProductName" in block):
            lines = block.strip().splitlines()
            values = {}
            for line in lines[1:]:
                parts = line.strip().split(None, 2)
                if len(parts) == 3:
                    values[parts[0]] = parts[2]
            entries[lines[0]] = values
    return entries


def installed_products():
    """Product codes of TarvoxAssist packages the system lists as installed."""
    return list(installed_entries())


def msi_table(package, name):
    """The rows of a table of the package, as lists of fields."""
    # A table with binary columns is written with its streams as files of
    # the current folder: a folder of its own, dropped afterwards.
    with tempfile.TemporaryDirectory() as scratch:
        out = subprocess.run(["msiinfo", "export", package, name], capture_output=True,
                             timeout=60, check=True, cwd=scratch).stdout.decode("utf-8", "replace")
    # Three header lines: names, types, the table's name and keys.
    return [line.split("\t") for line in out.split("\r\n")[3:] if line]


def pixels_of_icon(data):
    """The first image of an icon file as RGB+alpha pixels (netpbm's PAM)."""
    return subprocess.run(["winicontopam"], input=data, capture_output=True, timeout=60,
                          check=True).stdout


def test_the_installed_programs_list_shows_the_programs_icon(package):
    properties = dict(row[:2] for row in msi_table(package, "Property"))
    icon = properties.get("ARPPRODUCTICON")
    assert icon, "the package names no icon for its entry"
    assert icon in [row[0] for row in msi_table(package, "Icon")]
    data = subprocess.run(["msiinfo", "extract", package, "Icon." + icon], capture_output=True,
                          timeout=60, check=True).stdout
    # The client's own icon (100), pixel for pixel.
    png = os.path.join(ROOT, "res", "window", "icon_100.png")
    expected = subprocess.run(["pngtopam", "-alphapam", png], capture_output=True, timeout=60,
                              check=True).stdout
    assert pixels_of_icon(data) == expected


def window_logs_in(tmp_path, site):
    """The installed window, started from Program Files as the Start menu
    starts it, logs the terminal in by itself (after the command line's
    logout) and ends with the Windows session."""
    import test_window
    import wingui
    if not wingui.DISPLAY:
        return
    argv, env = command("windows", tmp_path / "user", ["logout"], 20)
    argv[1] = INSTALLED_AT + "tarvox-cli.exe"
    run = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         timeout=120)
    assert run.returncode == 0, run.stdout.decode("utf-8", "replace")
    assert not test_window.admitted(site)
    client = test_window.Client(tmp_path, site, program=INSTALLED_AT + "tarvoxassist.exe")
    try:
        test_window.wait_for(lambda s: s["status_view"] == "1", "the installed window online")
        assert test_window.admitted(site)
    finally:
        assert client.end() == 0


def test_install_login_uninstall_keeps_the_users_files(tmp_path, package):
    site = Site(tmp_path)
    installed = False
    try:
        done = msiexec("/i", windows_path(package), "/qn")
        installed = done.returncode == 0
        assert installed, done.stdout.decode("utf-8", "replace")
        assert sorted(os.listdir(program_files())) == sorted(INSTALLED)
        assert start_menu_entry() is not None, "no Start-menu entry"
        # The installed product's icon, which its entry in the list of
        # installed programs shows, is the package's.
        [product] = installed_entries("HKLM\\Software\\Classes\\Installer\\Products").values()
        assert "ProductIcon" in product, product
        shown = subprocess.run(["winepath", "-u", product["ProductIcon"]], capture_output=True,
                               text=True, timeout=60, check=True).stdout.strip()
        with open(shown, "rb") as f:
            assert pixels_of_icon(f.read()) == pixels_of_icon(
                subprocess.run(["msiinfo", "extract", package, "Icon.TarvoxAssist.ico"],
                               capture_output=True, timeout=60, check=True).stdout)

        # The installed client, started from Program Files, logs in; its
        # settings and log go to the user's folder.
        folder = tmp_path / "user"
        prepare(folder, site)
        argv, env = command("windows", folder, ["login"], 20)
        argv[1] = INSTALLED_AT + "tarvox-cli.exe"
        run = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             timeout=120)
        out = run.stdout.decode("utf-8", "replace")
        assert run.returncode == 0, out
        assert ">> 认证成功!您已经成功连接上网啦!" in out
        assert site.flagged() == []
        logs = [f for f in os.listdir(folder) if f.endswith(".log")]
        assert logs, os.listdir(folder)
        if HAVE_WINDOW:
            window_logs_in(tmp_path, site)

        # A user's own file beside the program (a portable habit) is not the
        # package's to remove either.
        mine = os.path.join(program_files(), "Config.ini")
        with open(mine, "w", encoding="utf-8") as f:
            f.write("[Parameters]\nDebugLevel=7\n")

        done = msiexec("/x", windows_path(package), "/qn")
        installed = done.returncode != 0
        assert not installed, done.stdout.decode("utf-8", "replace")
        assert os.listdir(program_files()) == ["Config.ini"]
        assert start_menu_entry() is None, "the Start-menu entry stayed"
        assert (folder / "Config.ini").exists()
        assert all((folder / f).exists() for f in logs)
    finally:
        site.stop()
        if installed:
            msiexec("/x", windows_path(package), "/qn")
        leftover = os.path.join(program_files(), "Config.ini")
        if os.path.exists(leftover):
            os.remove(leftover)
            os.rmdir(program_files())


def test_a_newer_package_replaces_the_installed_one(package):
    newer = build_package("1.1.5")
    try:
        assert msiexec("/i", windows_path(package), "/qn").returncode == 0
        assert len(installed_products()) == 1
        done = msiexec("/i", windows_path(newer), "/qn")
        assert done.returncode == 0, done.stdout.decode("utf-8", "replace")
        # One product, the newer: the old one was removed by the upgrade.
        products = installed_products()
        assert len(products) == 1, products
        assert sorted(os.listdir(program_files())) == sorted(INSTALLED)
        done = msiexec("/x", windows_path(newer), "/qn")
        assert done.returncode == 0, done.stdout.decode("utf-8", "replace")
        assert installed_products() == []
        assert not os.path.exists(program_files())
    finally:
        msiexec("/x", windows_path(newer), "/qn")
        msiexec("/x", windows_path(package), "/qn")
