"""The window updates itself under Wine: the client installed from its MSI
asks tarvox-sim's version service when the user chooses "check for updates"
in its window menu, offers the newer version, and once the user said yes the
update window downloads the package and its signed manifest, verifies both
(the site's key, the pinned publisher), hands the package to
tarvox-update.exe and ends; the runner installs it with msiexec and starts
the client again. A package changed after signing, or signed by another
publisher of the same name, is refused in the update window and nothing is
installed.

Run by scripts/windows-tests.sh inside a network namespace of its own with
an Xvfb display; every address is on loopback. The signing material is made
fresh by make-update-fixtures.sh."""

import base64
import hashlib
import os
import shutil
import subprocess
import sys
import time

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import test_msi  # noqa: E402
import test_window  # noqa: E402
import wingui  # noqa: E402
from winclient import ROOT, Site  # noqa: E402
from test_window import post, press, probe, run_probe, wait_for  # noqa: E402

pytestmark = [
    wingui.needs_display,
    pytest.mark.skipif(not test_msi.HAVE_WINDOW or not os.path.exists(test_window.PROBE),
                       reason="needs tarvoxassist.exe and windowprobe.exe"),
]

WM_SYSCOMMAND = 0x0112
SYS_CHECK_UPDATE = 19
# The kit's box: its Yes button.
YES_BUTTON = 213
IDCANCEL = 2
STATUS = 227
UPDATE_TITLE = "Auto Update"
INSTALLED_CLIENT = test_msi.INSTALLED_AT + "tarvoxassist.exe"
NEWER = "1.1.5"


def run(*argv, env=None):
    done = subprocess.run(list(argv), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=900, env=env)
    out = done.stdout.decode("utf-8", "replace")
    assert done.returncode == 0, out
    return out


@pytest.fixture(scope="module")
def packages(tmp_path_factory):
    """The installed package, and the newer one signed by the pinned
    publisher and by another publisher of the same name, each with the
    site's manifest beside it."""
    root = tmp_path_factory.mktemp("update")
    keys = root / "keys"
    run("bash", os.path.join(ROOT, "tests", "windows", "make-update-fixtures.sh"), str(keys))
    old = test_msi.build_package()
    made = {}
    for who in ("publisher", "other"):
        env = dict(os.environ, TARVOX_MSI_VERSION=NEWER, SIGN_CERT=str(keys / (who + ".crt")),
                   SIGN_KEY=str(keys / (who + ".key")))
        out = run("bash", os.path.join(ROOT, "scripts", "package-msi.sh"), test_msi.build_dir(),
                  env=env)
        built = out.split("package-msi: ")[-1].split("\n")[0].strip()
        folder = root / who
        folder.mkdir()
        package = folder / os.path.basename(built)
        shutil.copyfile(built, package)
        run("/usr/bin/python3", os.path.join(ROOT, "scripts", "sign-update.py"), "sign",
            str(keys / "site.pem"), str(package), NEWER)
        made[who] = package
    return {"old": old, "keys": keys, **made}


class UpdateSite(Site):
    """A site with the version service and the download server, whose
    deploy.ini names the site's manifest key and the pinned publisher."""

    def __init__(self, tmp_path, keys):
        super().__init__(tmp_path, update=True)
        self.keys = keys

    def deploy_ini(self):
        text = super().deploy_ini()
        pin = (self.keys / "publisher.sha256").read_text().strip()
        key = (self.keys / "site.pub").read_text().strip()
        extra = ("UpdatePublicKey=%s\nUpdatePackageKinds=msi\nUpdatePackageSigner=%s\n"
                 % (key, pin))
        return text.replace("[Site]\n", "[Site]\n" + extra, 1)

    def publish(self, package, served=None, rate=None):
        """Announces NEWER with `package` (its bytes, or `served` in their
        place) and the manifest beside it."""
        name = os.path.basename(str(package))
        body = served if served is not None else package.read_bytes()
        manifest = (str(package) + ".manifest")
        with open(manifest, "rb") as f:
            manifest_bytes = f.read()
        url = self.sim.url("download", "/pkg/" + name)
        entry = {"b64": base64.b64encode(body).decode()}
        if rate:
            entry["rate"] = rate
        self.sim.change({
            "downloads": {"/pkg/" + name: entry,
                          "/pkg/" + name + ".manifest":
                              {"b64": base64.b64encode(manifest_bytes).decode()}},
            "version": {"versionName": NEWER, "versionCode": 1115, "versionContent": "Fixes",
                        "versionDeployTime": 0, "versionFileSize": len(body),
                        "downloadUrl": url, "localDownloadUrl": "",
                        "md5": hashlib.md5(body).hexdigest(), "isMust": 0}})


def installed_version():
    """DisplayVersion of the installed TarvoxAssist package, or None."""
    done = subprocess.run(["wine", "reg", "query",
                           "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                           "/s"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    for block in done.stdout.decode("utf-8", "replace").split("\r\n\r\n"):
        if "TarvoxAssist" in block and "DisplayName" in block:
            for line in block.splitlines():
                if line.strip().startswith("DisplayVersion"):
                    return line.split()[-1]
    return None


def runner_report(folder):
    """What the runner left and what runs, for a failure's message."""
    logs = []
    for dirpath, _, files in os.walk(folder / "Update"):
        logs += ["%s/%s" % (dirpath, f) for f in files]
        if "runner.log" in files:
            with open(os.path.join(dirpath, "runner.log"), encoding="utf-8", errors="replace") as f:
                logs.append(f.read())
    ps = subprocess.run(["ps", "-eo", "pid,args"], capture_output=True, text=True).stdout
    return "\n".join(logs) + "\n" + "\n".join(l for l in ps.splitlines() if ".exe" in l)


def statuses():
    return run_probe("texts", str(STATUS))[1].strip().removeprefix("texts=")


def online_and_checked(site):
    """The window is online and its own check after the first login (which
    finds nothing newer yet) is done."""
    wait_for(lambda s: s["status_view"] == "1", "the installed window online")
    deadline = time.monotonic() + 60
    while not site.sim.requests(role="mobile"):
        assert time.monotonic() < deadline, "no version check after the login"
        time.sleep(0.2)
    time.sleep(1)


def ask_and_accept():
    """The user chooses the window menu's check; the question comes and is
    answered yes."""
    post(WM_SYSCOMMAND, SYS_CHECK_UPDATE)
    wait_for(lambda s: s["others"] == UPDATE_TITLE, "the update question")
    press(YES_BUTTON)


@pytest.fixture
def installed(packages):
    done = test_msi.msiexec("/i", test_msi.windows_path(packages["old"]), "/qn")
    assert done.returncode == 0, done.stdout.decode("utf-8", "replace")
    yield
    # Whatever is installed now, old or new, goes.
    for package in (packages["publisher"], packages["old"]):
        test_msi.msiexec("/x", test_msi.windows_path(str(package)), "/qn")
    # What the restarted client wrote beside itself goes too.
    shutil.rmtree(test_msi.program_files(), ignore_errors=True)


def end_running_client():
    if probe().get("found") == "1":
        post(0x0011)  # WM_QUERYENDSESSION
        deadline = time.monotonic() + 60
        while probe().get("found") == "1" and time.monotonic() < deadline:
            time.sleep(0.5)


def test_the_window_installs_a_verified_newer_version(tmp_path, packages, installed):
    site = UpdateSite(tmp_path, packages["keys"])
    client = None
    try:
        client = test_window.Client(tmp_path, site, program=INSTALLED_CLIENT)
        online_and_checked(site)
        old_version = installed_version()
        assert old_version and old_version != NEWER
        # Slow enough to see the window at work.
        size = packages["publisher"].stat().st_size
        site.publish(packages["publisher"], rate=max(size // 4, 65536))
        ask_and_accept()
        wait_for(lambda s: "Downloading" in statuses(), "the download", timeout=60)
        wingui.shoot(UPDATE_TITLE, "window-update-download")
        # The client ends by itself so the runner can install; it handed the
        # verified package and a copy of the runner over in a private folder.
        assert client.proc.wait(timeout=180) == 0
        handed = [d for d in (client.folder / "Update").glob(".verified-*")
                  if (d / "tarvox-update.exe").exists()]
        assert len(handed) == 1, runner_report(client.folder)
        assert (handed[0] / packages["publisher"].name).read_bytes() == \
            packages["publisher"].read_bytes()
        deadline = time.monotonic() + 180
        while installed_version() != NEWER and time.monotonic() < deadline:
            time.sleep(1)
        assert installed_version() == NEWER, runner_report(client.folder)
        # The runner starts the client again, now the new version.
        wait_for(lambda s: True, "the new client running", timeout=120)
        # Every file of the package is in place (the new client, started
        # without a folder of its own, keeps its settings beside itself).
        assert set(test_msi.INSTALLED) <= set(os.listdir(test_msi.program_files()))
        paths = [r["path"] for r in site.sim.requests(role="download")]
        assert "/pkg/" + packages["publisher"].name in paths, paths
        assert site.flagged() == []
    finally:
        end_running_client()
        if client is not None:
            client.end()
        site.stop()


def test_a_tampered_or_foreign_package_is_refused(tmp_path, packages, installed):
    site = UpdateSite(tmp_path, packages["keys"])
    client = test_window.Client(tmp_path, site, program=INSTALLED_CLIENT)
    try:
        online_and_checked(site)
        old_version = installed_version()
        good = packages["publisher"].read_bytes()
        tampered = bytearray(good)
        tampered[len(tampered) // 2] ^= 0x5A
        cases = [
            # Changed after the site signed it: the manifest refuses it.
            ("tampered", packages["publisher"], bytes(tampered), "Fail in verifying file"),
            # Signed by another publisher of the same name: the pin refuses it.
            ("foreign", packages["other"], None, "Fail in updating file"),
        ]
        for what, package, served, says in cases:
            site.publish(package, served=served)
            ask_and_accept()
            # The update window says what failed and stays open; the client runs on.
            wait_for(lambda s: says in statuses(), "%s: the failure shown" % what, timeout=120)
            assert os.path.basename(str(package)) in statuses()
            assert client.proc.poll() is None
            press(IDCANCEL)
            wait_for(lambda s: s["others"] == "", "%s: the update window closed" % what)
        assert installed_version() == old_version
        time.sleep(2)
        assert client.proc.poll() is None
        assert probe().get("found") == "1"
        assert site.flagged() == []
    finally:
        client.end()
        site.stop()
