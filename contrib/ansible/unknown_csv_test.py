#!/usr/bin/env python3
# unknown.csv from the summary's rows as the playbook hands them over, rendered
# as Ansible's template module renders it (Jinja, blocks trimmed): one line per
# template across hosts, each host once, on the most hosts first.
import os
import re
import unittest

import jinja2

TEMPLATES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "templates")
HEADER = ["template", "hosts", "lines", "newest_day", "host_names"]


def render(summary):
    env = jinja2.Environment(loader=jinja2.FileSystemLoader(TEMPLATES), trim_blocks=True)
    env.tests["search"] = lambda value, pattern: re.search(pattern, value) is not None  # Ansible's
    return env.get_template("unknown.csv.j2").render(qv_fleet_summary=summary, qv_fleet_unknown_header=HEADER)


def row(host, action, *kinds):
    return {"host": host, "action": action,
            "unknown": [{"template": t, "lines": n, "last_day": d} for t, n, d in kinds]}


X509 = "x509: certificate signed by unknown authority"
DENIED = "403 InvalidAccessKeyId: <*>, bucket=\"<*>\""


class UnknownCsv(unittest.TestCase):
    def test_templates_across_hosts(self):
        summary = [
            # check and diagnose walked the same logs: web1 counts once, with the larger count.
            row("web1", "check", (X509, 40, "2023-05-17"), (DENIED, 5, "2023-05-16")),
            row("web1", "network"),
            row("web1", "diagnose", (X509, 42, "2023-05-17")),
            row("db1", "check", (X509, 3, "")),  # the single-file layout has no days
            row("web2", "check", ("panic: <*>", 900, "2023-05-15"), (DENIED, 7, "2023-05-17")),
            {"host": "web3", "action": "check"},  # no document: no kinds
        ]
        self.assertEqual(render(summary),
                         "template,hosts,lines,newest_day,host_names\n"
                         "x509: certificate signed by unknown authority,2,45,2023-05-17,web1 db1\n"
                         "\"403 InvalidAccessKeyId: <*>, bucket=\"\"<*>\"\"\",2,12,2023-05-17,web1 web2\n"
                         "panic: <*>,1,900,2023-05-15,web2\n")

    def test_ten_hosts_named_ties_by_template(self):
        summary = [row("h%02d" % k, "check", ("b <*>", 1, "2023-05-17"), ("B <*>", 1, "2023-05-17"))
                   for k in range(12)]
        self.assertEqual(render(summary).splitlines()[1:],
                         ["B <*>,12,12,2023-05-17," + " ".join("h%02d" % k for k in range(10)),
                          "b <*>,12,12,2023-05-17," + " ".join("h%02d" % k for k in range(10))])

    def test_no_kinds_is_the_header_alone(self):
        self.assertEqual(render([row("web1", "check")]), "template,hosts,lines,newest_day,host_names\n")


if __name__ == "__main__":
    unittest.main()
