#!/usr/bin/env python3
# fleet_page.py over documents qv writes for hosts of every state, and the page
# it makes as headless Chromium draws it, offline, in a network namespace of its own.
#
#   fleet_page_test.py QV [Generator|Chromium]
#
# Runs itself again inside a new network namespace (only loopback), so that
# neither qv's diagnose nor the browser can send anything anywhere. Exits 77
# (skipped) where no namespace can be made or Chromium is missing, and fails
# instead where the environment variable CI is set.
import html.parser
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import fleet_page  # noqa: E402

QV = ""
SKIP = 77
PAYLOAD = "</script><script>document.title='pwned';document.documentElement.setAttribute('data-pwned','1')</script>"
LOG_PAYLOAD = "<script>alert(1)</script> and </script>"
MARKUP_HOST = "<img src=x onerror=document.title='pwned'>"
# The chromium flags that keep it to the file it is given: no first-run, no
# update, no sync, no background fetch of any kind.
CHROMIUM_FLAGS = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync", "--disable-default-apps", "--mute-audio",
                  "--hide-scrollbars", "--window-size=1400,1000"]


def ci():
    return os.environ.get("CI", "") not in ("", "0", "false")


def skip_or_fail(why):
    sys.stderr.write(("FAILED (CI is set): " if ci() else "SKIPPED: ") + why + "\n")
    sys.exit(1 if ci() else SKIP)


def in_namespace():
    """Runs this test again in a network namespace of its own, loopback up."""
    if os.environ.get("QV_FLEET_PAGE_NETNS") == "1":
        return
    unshare = ["unshare", "-n"] if os.geteuid() == 0 else ["unshare", "-r", "-n"]
    probe = subprocess.run(unshare + ["true"], capture_output=True)
    if probe.returncode != 0 or not shutil.which("ip"):
        skip_or_fail("no network namespace can be made here (unshare -n: %s)" % probe.stderr.decode().strip())
    env = dict(os.environ, QV_FLEET_PAGE_NETNS="1")
    script = 'ip link set lo up && exec "$0" "$@"'
    sys.exit(subprocess.run(unshare + ["sh", "-c", script, sys.executable] + sys.argv, env=env).returncode)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


TIMEOUT = ('{day} 02:00:30.160 [ERROR] [uploader] InitiateMultipartUpload failed: Post '
           '"https://depot-cn-hangzhou.vlt.example.com/packs/p-17?uploads" : dial tcp 198.51.100.24:443: i/o timeout\n')
SKEW = ('{day} 11:42:17.560 [ERROR] [api] DescribeBackupPlans failed: RequestTimeTooSkewed: The difference between '
        'the request time and the current time is too large. (request time 2023-05-16T03:24:02Z)\n')
QUIET = "{day} 00:00:00.398 [INFO] [heartbeat] state ok, queue 0\n"


def tree(root, days):
    """A dated log tree: days maps a day to the lines of its one file."""
    for day, lines in days.items():
        write(os.path.join(root, day, "vevirorad.log"), "".join(line.format(day=day) for line in lines))
    return root


def age(root, days):
    """Makes the tree look written days ago, as logs that stopped."""
    then = time.time() - days * 86400
    for dirpath, _, files in os.walk(root):
        for name in files:
            os.utime(os.path.join(dirpath, name), (then, then))
        os.utime(dirpath, (then, then))


def run_qv(out, host, action, args):
    result = subprocess.run([QV, "-json", "-a", action, "-lang", "en"] + args, capture_output=True, timeout=60)
    with open(os.path.join(out, "%s-%s.json" % (host, action)), "wb") as f:
        f.write(result.stdout)
    return json.loads(result.stdout)


def fleet_fixture(base):
    """Documents of qv for six hosts of different states, and the rows of the
    playbook, one of them for a host it could not reach."""
    logs = os.path.join(base, "logs")
    out = os.path.join(base, "fleet")
    os.makedirs(out)
    healthy = tree(os.path.join(logs, "healthy"), {"2023-05-16": [QUIET], "2023-05-17": [QUIET]})
    ongoing = tree(os.path.join(logs, "ongoing"),
                   {"2023-05-%02d" % d: [TIMEOUT] + ([SKEW] if d == 12 else []) for d in range(10, 18)})
    # The planted line: markup in a log line and in the name of its file.
    write(os.path.join(ongoing, "2023-05-17", "<svg onload=alert(1)>.log"),
          '2023-05-17 02:00:15.004 [WARN] [api] failed: Post "https://x/%s": dial tcp 203.0.113.9:443: i/o timeout\n'
          % LOG_PAYLOAD)
    recovered = tree(os.path.join(logs, "recovered"), {"2023-05-15": [SKEW], "2023-05-16": [QUIET], "2023-05-17": [QUIET]})
    stale = tree(os.path.join(logs, "stale"), {"2023-04-01": [QUIET], "2023-04-02": [TIMEOUT]})
    age(stale, 40)
    docs = {
        MARKUP_HOST: run_qv(out, MARKUP_HOST, "diagnose", ["-t", "file", "-l", healthy]),
        "ongoing": run_qv(out, "ongoing", "diagnose", ["-t", "file", "-l", ongoing]),
        "recovered": run_qv(out, "recovered", "check", ["-t", "file", "-l", recovered]),
        "stale": run_qv(out, "stale", "diagnose", ["-t", "file", "-l", stale]),
        "typo": run_qv(out, "typo", "diagnose", ["-r", "cn-hangzou", "-t", "file", "-l", healthy]),
        "missing": run_qv(out, "missing", "check", ["-t", "file", "-l", os.path.join(logs, "nowhere")]),
    }
    rows = [{"host": h, "action": "check", "status": "0", "outcome": "", "error": ""} for h in docs]
    rows.append({"host": "down.example", "action": "check", "status": "", "outcome": "unreachable",
                 "error": "Failed to connect to the host via ssh: " + PAYLOAD})
    return out, docs, rows


def page_data(text):
    """The data block of a page, parsed back."""
    blocks = re.findall(r'<script type="application/json" id="fleet-data">(.*?)</script>', text, re.S)
    assert len(blocks) == 1, "one data block"
    return blocks[0], json.loads(blocks[0])


def made_fleet(suite):
    """The fixture's documents and the page fleet_page.py makes of them, run as
    the playbook runs it, on the suite: base, out, docs, rows, status, page,
    html, block and data."""
    suite.base = tempfile.mkdtemp(prefix="qv-fleet-page-")
    suite.out, suite.docs, suite.rows = fleet_fixture(suite.base)
    suite.status = subprocess.run([sys.executable, os.path.join(HERE, "fleet_page.py"), suite.out, "-"],
                                  input=json.dumps(suite.rows), capture_output=True, text=True)
    suite.page = os.path.join(suite.out, "fleet.html")
    with open(suite.page, encoding="utf-8") as f:
        suite.html = f.read()
    suite.block, suite.data = page_data(suite.html)


class Generator(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        made_fleet(cls)
        cls.hosts = {h["host"]: h for h in cls.data["hosts"]}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.base)

    def test_every_host_gets_its_status_in_order_of_severity(self):
        self.assertEqual(self.status.returncode, 0, self.status.stderr)
        want = {"ongoing": "needs attention", "stale": "needs attention", "typo": "needs attention",
                "missing": "needs attention", "down.example": "needs attention",
                "recovered": "watch", MARKUP_HOST: "ok"}
        self.assertEqual({h: e["status"] for h, e in self.hosts.items()}, want)
        ranks = [fleet_page.STATUSES.index(h["status"]) for h in self.data["hosts"]]
        self.assertEqual(ranks, sorted(ranks))

    def test_each_host_as_its_documents_say(self):
        self.assertIn("logs stale", " ".join(self.hosts["stale"]["reasons"]))
        self.assertIn("cn-hangzou", " ".join(self.hosts["typo"]["reasons"]))
        self.assertEqual(self.hosts["typo"]["region"], "cn-hangzou")
        self.assertIn("log path missing", " ".join(self.hosts["missing"]["reasons"]))
        self.assertIn(PAYLOAD, " ".join(self.hosts["down.example"]["reasons"]))
        self.assertEqual(self.hosts["down.example"]["problems"], [])
        for host in ("ongoing", "stale", MARKUP_HOST):
            diagnose = self.docs[host]["diagnose"]
            entry = self.hosts[host]
            self.assertEqual(entry["newest_day"], diagnose["newest_day"], host)
            self.assertEqual(entry["region"], diagnose["region"]["id"] or "", host)
            self.assertEqual([(p["key"], p["verdict"], p["last_day"]) for p in entry["problems"]],
                             [(p["key"], p["verdict"], p["last_day"]) for p in diagnose["problems"]], host)
        self.assertEqual(self.hosts["recovered"]["problems"][0]["verdict"], "found")

    def test_days_of_each_problem_are_the_check_days(self):
        for host, doc in self.docs.items():
            want = {}
            for day in (doc.get("check") or {}).get("days", []):
                for finding in day["findings"]:
                    want.setdefault(finding["key"], set()).add(day["day"])
            got = {k: {self.data["days"][i] for i in v} for k, v in self.hosts[host]["days"].items()}
            self.assertEqual(got, want, host)
        self.assertEqual(self.data["days"], sorted(self.data["days"]))

    def test_no_markup_or_line_separator_can_leave_the_data_block(self):
        for char in "<>&\u2028\u2029":
            self.assertNotIn(char, self.block)
        self.assertEqual(self.html.count("</script>"), 2)
        self.assertNotIn("<svg", self.html)
        self.assertIn(MARKUP_HOST, self.hosts)
        # The same escaping of whatever a text holds, round trip.
        for text in (PAYLOAD, "a\u2028b\u2029c", "&amp; <!-- -->", "\ud800", "云备份"):
            encoded = fleet_page.inline_json({"t": text})
            self.assertIsNone(re.search(r"[<>&\u2028\u2029]", encoded))
            self.assertEqual(json.loads(encoded), {"t": text})

    def test_nothing_but_a_regular_file_is_replaced(self):
        directory = tempfile.mkdtemp(dir=self.base)
        os.mkdir(os.path.join(directory, "fleet.html"))
        result = subprocess.run([sys.executable, os.path.join(HERE, "fleet_page.py"), directory],
                                capture_output=True, text=True)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("not a regular file", result.stderr)
        self.assertTrue(os.path.isdir(os.path.join(directory, "fleet.html")))
        self.assertEqual(os.listdir(directory), ["fleet.html"])


class DomReader(html.parser.HTMLParser):
    """The host rows, the map's cells and a few marks of a dumped DOM."""

    def __init__(self):
        super().__init__()
        self.rows, self.cells, self.title, self.html_attrs = [], {}, "", {}
        self.stack, self.table, self.row, self.field = [], None, None, None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "html":
            self.html_attrs = attrs
        if tag == "table":
            self.table = attrs.get("id")
        if tag == "tr" and self.table == "hosts" and "data-host" in attrs:
            self.row = {"name": attrs["data-host"], "problems": [], "text": {}}
            self.rows.append(self.row)
        if tag == "tr" and self.table == "map" and "data-host" in attrs:
            self.row = self.cells.setdefault(attrs["data-host"], {})
        if tag == "td" and self.table == "map" and attrs.get("data-keys"):
            self.row[attrs["data-day"]] = set(attrs["data-keys"].split())
        if tag == "td" and self.table == "hosts":
            self.field = attrs.get("class")
            self.row["text"].setdefault(self.field, "")
        if tag == "div" and self.table == "hosts" and attrs.get("class") == "problem":
            self.row["problems"].append((attrs["data-key"], attrs["data-verdict"]))
        if tag == "title":
            self.field = "title"

    def handle_endtag(self, tag):
        if tag in ("td", "title"):
            self.field = None
        if tag == "table":
            self.table = None

    def handle_data(self, data):
        if self.field == "title":
            self.title += data
        elif self.field and self.table == "hosts":
            self.row["text"][self.field] += data


def chromium():
    for name in ("chromium", "chromium-browser"):
        if shutil.which(name):
            return shutil.which(name)
    return None


def browse(page, *extra):
    """Opens page from disk in a fresh profile; what Chromium printed, and the seconds it took."""
    profile = tempfile.mkdtemp(prefix="qv-chromium-")
    try:
        flags = CHROMIUM_FLAGS + ["--user-data-dir=" + profile] + (["--no-sandbox"] if os.geteuid() == 0 else [])
        started = time.monotonic()
        result = subprocess.run([chromium()] + flags + list(extra) + ["file://" + page],
                                capture_output=True, text=True, timeout=120, env=dict(os.environ, HOME=profile))
        return result, time.monotonic() - started
    finally:
        shutil.rmtree(profile, ignore_errors=True)


class Chromium(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        made_fleet(cls)

    @classmethod
    def tearDownClass(cls):
        if not os.environ.get("QV_FLEET_PAGE_KEEP"):
            shutil.rmtree(cls.base)

    def dom(self, page, fragment=""):
        result, seconds = browse(page + fragment, "--dump-dom")
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])
        reader = DomReader()
        reader.feed(result.stdout)
        return reader, seconds

    def test_every_host_row_and_map_cell_as_the_documents_say(self):
        dom, _ = self.dom(self.page)
        self.assertEqual(dom.title, "qv fleet")
        self.assertNotIn("data-pwned", dom.html_attrs)
        self.assertEqual([r["name"] for r in dom.rows], [h["host"] for h in self.data["hosts"]])
        rows = {r["name"]: r for r in dom.rows}
        self.assertEqual(rows[MARKUP_HOST]["text"]["host"], MARKUP_HOST)  # shown as text, not as markup
        self.assertIn(PAYLOAD, rows["down.example"]["text"]["why"])
        for host, doc in self.docs.items():
            row = rows[host]
            diagnose = doc.get("diagnose")
            check = doc.get("check") or {}
            want_cells = {}
            for day in check.get("days", []):
                for finding in day["findings"]:
                    want_cells.setdefault(day["day"], set()).add(finding["key"])
            self.assertEqual(dom.cells.get(host, {}), want_cells, host)
            if diagnose:
                self.assertEqual(row["text"]["newest"], diagnose["newest_day"] or "", host)
                self.assertEqual(row["text"]["region"], diagnose["region"]["id"] or "", host)
                self.assertEqual(row["problems"], [(p["key"], p["verdict"]) for p in diagnose["problems"]], host)
            else:
                self.assertEqual(row["problems"], [(k, "found") for k in dict.fromkeys(
                    f["key"] for d in check.get("days", []) for f in d["findings"])], host)
        self.assertEqual(dom.cells.get("down.example", {}), {})

    def test_filters_from_the_address(self):
        dom, _ = self.dom(self.page, "#status=watch")
        self.assertEqual([r["name"] for r in dom.rows], ["recovered"])
        dom, _ = self.dom(self.page, "#key=clock_skew")
        self.assertEqual(sorted(r["name"] for r in dom.rows), ["ongoing", "recovered"])
        dom, _ = self.dom(self.page, "#region=cn-hangzou")
        self.assertEqual([r["name"] for r in dom.rows], ["typo"])

    def test_screenshot(self):
        shot = os.path.join(self.base, "fleet.png")
        result, _ = browse(self.page, "--screenshot=" + shot)
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])
        with open(shot, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        self.assertGreater(os.path.getsize(shot), 10000)
        if os.environ.get("QV_FLEET_PAGE_KEEP"):
            shutil.copy(shot, os.environ["QV_FLEET_PAGE_KEEP"])

    def test_a_thousand_hosts(self):
        big = os.path.join(self.base, "big")
        os.makedirs(big)
        names = sorted(n for n in os.listdir(self.out) if n.endswith(".json"))
        for i in range(1000):
            name = names[i % len(names)]
            host, action = name.rsplit("-", 1)
            shutil.copy(os.path.join(self.out, name), os.path.join(big, "host%04d-%s" % (i, action)))
        fleet_page.main(["fleet_page.py", big])
        page = os.path.join(big, "fleet.html")
        size = os.path.getsize(page)
        self.assertLess(size, 5 * 1024 * 1024)
        dom, seconds = self.dom(page)
        rendered = float(dom.html_attrs["data-render-ms"])
        sys.stderr.write("1,000 hosts: fleet.html %d bytes; script rendered in %.1f ms; chromium start to DOM %.2f s\n"
                         % (size, rendered, seconds))
        self.assertEqual(len(dom.rows), 100)
        self.assertLess(rendered, 1000)
        dom, _ = self.dom(page, "#page=10")
        self.assertEqual(len(dom.rows), 100)
        last = [h["host"] for h in fleet_page.fleet(big, [])["hosts"]][900:]
        self.assertEqual([r["name"] for r in dom.rows], last)


if __name__ == "__main__":
    QV = sys.argv[1]
    suites = sys.argv[2:] or ["Generator", "Chromium"]
    if "Chromium" in suites and not chromium():
        skip_or_fail("no chromium here: the fleet page is tested in Debian's headless chromium (make build-tests installs it)")
    in_namespace()
    program = unittest.main(argv=[sys.argv[0], "-v"] + suites, exit=False)
    sys.exit(0 if program.result.wasSuccessful() else 1)
