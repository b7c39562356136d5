#!/usr/bin/env python3
# fleet.html from the documents the fleet playbook gathered: one file that opens
# from disk, fetches nothing, and holds every host name and log byte as data only.
#
#   fleet_page.py DIR [ROWS]
#
# DIR holds HOST-check.json, HOST-network.json and HOST-diagnose.json as qv
# printed them; fleet.html is written there. ROWS (a file, or - for standard
# input) is the playbook's summary rows as a JSON list: each row's "host" names
# a host of the inventory, so that one without any document (unreachable, or
# qv could not run there) still gets its row, with the row's outcome and error.
# Only the standard library: the playbook runs this with the controller's own
# Python.
import base64
import hashlib
import json
import os
import re
import stat
import sys
import tempfile

ACTIONS = ("check", "network", "diagnose")
STATUSES = ("needs attention", "watch", "ok")
# The check outcomes that mean the logs were not read as they should be.
BLIND_OUTCOMES = {
    "client_not_running": "client not running",
    "process_list_incomplete": "process list unreadable",
    "path_missing": "log path missing",
    "not_a_directory": "log path is not a directory",
    "unsupported_source_type": "unsupported source type",
    "error": "logs unreadable",
}
URGENT_VERDICTS = ("ongoing", "failing_now")
# Hosts per page: the page renders one page at a time, so a fleet of any size
# opens as fast as a hundred hosts do.
PAGE_SIZE = 100
DATE = re.compile(r"^\d{4}-?\d{1,2}-?\d{1,2}$")


def read_documents(directory):
    """{host: {action: document}} for every HOST-ACTION.json in directory."""
    hosts = {}
    for name in sorted(os.listdir(directory)):
        for action in ACTIONS:
            suffix = "-" + action + ".json"
            if name.endswith(suffix) and len(name) > len(suffix):
                path = os.path.join(directory, name)
                try:
                    with open(path, "rb") as f:
                        document = json.loads(f.read().decode("utf-8", "replace") or "{}")
                except (OSError, ValueError):
                    document = {}
                hosts.setdefault(name[: -len(suffix)], {})[action] = document
    return hosts


def _region(docs):
    diagnose = docs.get("diagnose", {}).get("diagnose") or {}
    region = (diagnose.get("region") or {}).get("id")
    if region:
        return region
    network = docs.get("network", {}).get("network") or docs.get("diagnose", {}).get("network") or {}
    return network.get("region") or ""


def _day_key(day):
    """Sorts day names by their date: 2023-5-7, 20230507 and 2023-05-07 alike."""
    digits = re.findall(r"\d+", day)
    if DATE.match(day) and len(digits) == 3:
        return "%04d-%02d-%02d" % tuple(int(d) for d in digits)
    if DATE.match(day) and len(digits) == 1 and len(day) == 8:
        return "%s-%s-%s" % (day[:4], day[4:6], day[6:])
    return day


def host_entry(host, docs, row):
    """What the page shows of one host: status, reasons, region, newest day,
    problems with their verdicts, and the days each problem was seen on."""
    reasons = []
    warnings = []
    problems = {}
    days = {}
    # Only diagnose knows the newest day of the logs: a check lists the days
    # with findings alone.
    newest = None
    check = docs.get("diagnose", {}).get("check") or docs.get("check", {}).get("check")
    diagnose = docs.get("diagnose", {}).get("diagnose")

    if not docs:
        outcome = (row or {}).get("outcome") or "no_document"
        reasons.append(outcome + ": " + ((row or {}).get("error") or (row or {}).get("details") or "no document"))
    for action in ACTIONS:
        doc = docs.get(action)
        if doc is None:
            continue
        status = doc.get("status")
        warnings.extend(w for w in doc.get("warnings", []) if isinstance(w, str))
        if doc.get("internal_error"):
            reasons.append(action + ": " + doc["internal_error"])
        elif not doc:
            reasons.append(action + ": no document")
        elif status not in (0, 1, 255, None):
            reasons.append("%s: qv exited with status %s" % (action, status))
        region_error = doc.get("network") or {}
        if action != "check" and region_error.get("error"):
            reasons.append(action + ": " + region_error.get("text", region_error["error"]))

    if check:
        outcome = check.get("outcome", "")
        if outcome in BLIND_OUTCOMES:
            error = check.get("error")
            detail = (error["op"] + " " + error["path"] + ": " + error["cause"]) if error else check.get("message", "")
            reasons.append(BLIND_OUTCOMES[outcome] + (": " + detail if detail else ""))
        for error in check.get("read_errors", []):
            warnings.append("unreadable: %s: %s" % (error.get("path", ""), error.get("cause", "")))
        for day in check.get("days", []):
            name = day.get("day")
            for finding in day.get("findings", []):
                key = finding.get("key") or finding.get("identifier", "")
                problem = problems.setdefault(
                    key, {"key": key, "identifier": finding.get("identifier", ""), "verdict": "found",
                          "last_day": name, "text": finding.get("text", ""),
                          "first_file": (finding.get("first") or {}).get("file")})
                if name is not None:
                    if problem["last_day"] is None or _day_key(name) > _day_key(problem["last_day"]):
                        problem["last_day"] = name
                    seen = days.setdefault(key, [])
                    if name not in seen:
                        seen.append(name)

    if diagnose:
        newest = diagnose.get("newest_day") or newest
        stale = diagnose.get("stale_logs")
        if stale:
            reasons.append("logs stale: no new day for %s days" % stale.get("days", "?"))
        order = []
        for p in diagnose.get("problems", []):
            key = p.get("key") or p.get("identifier", "")
            old = problems.get(key, {})
            first = (p.get("first") or {}).get("file")
            problems[key] = {"key": key, "identifier": p.get("identifier", ""), "verdict": p.get("verdict", ""),
                             "last_day": p.get("last_day"), "text": p.get("text", old.get("text", "")),
                             "first_file": first}
            order.append(key)
        # Most urgent first, as diagnose orders them; the check's alone after.
        problems = {k: problems[k] for k in order + [k for k in problems if k not in order]}

    for doc in (docs.get("network", {}).get("network"), diagnose):
        for group in (doc or {}).get("groups", []) if isinstance(doc, dict) else []:
            for verdict in group.get("verdicts", []):
                if verdict.get("verdict") in ("neither", "unreachable"):
                    port = "/%s" % verdict["port"] if len(group.get("verdicts", [])) > 1 else ""
                    reason = "unreachable: " + group.get("group", "") + port
                    if reason not in reasons:
                        reasons.append(reason)

    urgent = [p["key"] for p in problems.values() if p["verdict"] in URGENT_VERDICTS]
    if urgent:
        reasons.append("failing now: " + ", ".join(urgent))
    if reasons:
        status = STATUSES[0]
    elif problems or warnings:
        status = STATUSES[1]
    else:
        status = STATUSES[2]
    return {
        "host": host,
        "status": status,
        "region": _region(docs),
        "newest_day": newest,
        "reasons": reasons,
        "warnings": list(dict.fromkeys(warnings)),
        "problems": list(problems.values()),
        "days": days,
    }


def _severity(entry):
    urgent = sum(p["verdict"] in URGENT_VERDICTS for p in entry["problems"])
    return (STATUSES.index(entry["status"]), -len(entry["reasons"]), -urgent, -len(entry["problems"]), entry["host"])


def fleet(directory, rows):
    """The page's data: every host, most severe first, and the fleet's days,
    each host's days of a problem as indexes into them (a year of logs on a
    thousand hosts stays small)."""
    documents = read_documents(directory)
    by_host = {}
    for row in rows:
        if isinstance(row, dict) and isinstance(row.get("host"), str):
            previous = by_host.get(row["host"])
            # A host's row that says what went wrong wins over one that does not.
            if previous is None or (row.get("error") and not previous.get("error")):
                by_host[row["host"]] = row
    names = list(dict.fromkeys(list(by_host) + list(documents)))
    hosts = sorted((host_entry(h, documents.get(h, {}), by_host.get(h)) for h in names), key=_severity)
    days = sorted({d for h in hosts for seen in h["days"].values() for d in seen}
                  | {h["newest_day"] for h in hosts if h["newest_day"]}, key=_day_key)
    index = {d: i for i, d in enumerate(days)}
    for h in hosts:
        h["days"] = {key: sorted(index[d] for d in seen) for key, seen in h["days"].items()}
    return {"page_size": PAGE_SIZE, "statuses": list(STATUSES), "days": days, "hosts": hosts}


def inline_json(data):
    """JSON that stays data inside a <script> block: nothing in it can close the
    block or start markup, whatever the host names and log lines hold."""
    text = json.dumps(data, ensure_ascii=True, separators=(",", ":"), sort_keys=False)
    for char, escape in (("<", "\\u003c"), (">", "\\u003e"), ("&", "\\u0026"),
                         ("\u2028", "\\u2028"), ("\u2029", "\\u2029")):
        text = text.replace(char, escape)
    return text


def _hash(text):
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode("utf-8")).digest()).decode("ascii") + "'"


def render(data):
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "fleet_page.js"), encoding="utf-8") as f:
        script = f.read()
    with open(os.path.join(here, "fleet_page.css"), encoding="utf-8") as f:
        style = f.read()
    # Only this script and this style may run: no fetch, no inline handler,
    # nothing from anywhere, should any markup ever get into the page.
    policy = ("default-src 'none'; script-src %s; style-src %s; img-src 'none'; connect-src 'none'; "
              "base-uri 'none'; form-action 'none'" % (_hash(script), _hash(style)))
    return (
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"%s\">\n"
        "<title>qv fleet</title>\n<style>%s</style>\n</head>\n<body>\n"
        "<h1>qv fleet</h1>\n<p id=\"counts\"></p>\n"
        "<form id=\"filters\">"
        "<label>Status <select id=\"filter-status\"><option value=\"\">all</option></select></label> "
        "<label>Region <select id=\"filter-region\"><option value=\"\">all</option></select></label> "
        "<label>Problem <select id=\"filter-key\"><option value=\"\">all</option></select></label>"
        "</form>\n"
        "<nav id=\"pager\"><button type=\"button\" id=\"prev\">previous</button> <span id=\"page\"></span> "
        "<button type=\"button\" id=\"next\">next</button></nav>\n"
        "<h2>Hosts</h2>\n<table id=\"hosts\"><thead><tr><th>host</th><th>status</th><th>region</th>"
        "<th>newest day</th><th>problems</th><th>why</th></tr></thead><tbody></tbody></table>\n"
        "<h2>Problems by day</h2>\n<table id=\"map\"><thead></thead><tbody></tbody></table>\n"
        "<noscript>This page draws its tables with JavaScript.</noscript>\n"
        "<script type=\"application/json\" id=\"fleet-data\">%s</script>\n"
        "<script>%s</script>\n</body>\n</html>\n" % (policy, style, inline_json(data), script)
    )


def write_replacing(path, text):
    """Writes path whole or not at all, replacing nothing but a regular file."""
    try:
        if not stat.S_ISREG(os.lstat(path).st_mode):
            raise SystemExit("fleet_page: %s exists and is not a regular file: not replaced" % path)
    except FileNotFoundError:
        pass
    fd, temporary = tempfile.mkstemp(prefix=".fleet-", suffix=".html", dir=os.path.dirname(path) or ".")
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(text)
        os.chmod(temporary, 0o644)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write("usage: fleet_page.py DIR [ROWS|-]\n")
        return 2
    directory = argv[1]
    rows = []
    if len(argv) == 3:
        if argv[2] == "-":
            source = sys.stdin.read()
        else:
            with open(argv[2], encoding="utf-8") as f:
                source = f.read()
        rows = json.loads(source or "[]")
    write_replacing(os.path.join(directory, "fleet.html"), render(fleet(directory, rows)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
