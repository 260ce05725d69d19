#!/usr/bin/env python3
"""The dashboard's queries, with job and instance at All, against a real
Prometheus that scrapes three servers (fleet_test.sh).

    fleet_queries.py API DASHBOARD TABLE TARGET1 TARGET2 TARGET3

TARGET3's statistics are 10 minutes old, the others' written every second
with 20 and 40 requests more; TARGET2's drive is 70 % used, the others'
80 %. Checks that every query of every panel and
variable gives series of each of the three instances (the one panel that
shows only unreadable statistics gives none, as none is unreadable); that
each query of the first row's table gives one row for each instance, with
the values that the servers publish; and that the one alert is the stale
statistics of TARGET3. Writes the first row's results, merged by instance
as the dashboard's table merges them, to TABLE (HTML). Prints a line for
each query; exit status 0 when all hold, 1 when some do not.
"""

import html
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "metrics"))
from shipped_queries import api_get, dashboard_queries, substitute  # noqa: E402

# What Grafana puts in for All (the variables' allValue) and for
# $__rate_interval at a scrape interval of 1 s (four intervals), and the
# page address that the test gives the dashboard.
VALUES = {"job": ".+", "instance": ".+", "__rate_interval": "4s", "page_url": "http://$1/tvstat/"}
# The panel that only an unreadable statistics file fills.
ONLY_WHEN_UNREADABLE = "Why the statistics cannot be read"


def query(api, expr):
    return api_get(api, "/api/v1/query", query=expr)["result"]


def first_row_table(dashboard):
    items = dashboard["panels"]
    end = next(p["gridPos"]["y"] for p in items[1:] if p["type"] == "row")
    return next(p for p in items[1:] if p["type"] == "table" and p["gridPos"]["y"] < end)


def wait_until(what, check, seconds=40):
    deadline = time.time() + seconds
    while True:
        got = check()
        if got is True or time.time() >= deadline:
            return got
        time.sleep(0.5)


def main(argv):
    api, dashboard_file, table_file = argv[1:4]
    targets = argv[4:7]
    with open(dashboard_file, encoding="utf-8") as f:
        dashboard = json.load(f)
    faults = []

    # Every server scraped, and twice at least within a rate's window.
    fleet = first_row_table(dashboard)
    rate = next(substitute(t["expr"], VALUES) for t in fleet["targets"] if "rate(" in t["expr"])
    got = wait_until("three rates", lambda: len(query(api, rate)) == 3 or len(query(api, rate)))
    if got is not True:
        print("the request rate gives %s series after 40 s, not 3" % got)
        return 1

    unreadable = "panel %r " % ONLY_WHEN_UNREADABLE
    for origin, expr, label in dashboard_queries(dashboard, VALUES):
        series = query(api, expr)
        if label:
            values = sorted({s["metric"][label] for s in series})
            ok = values == (sorted(targets) if label == "instance" else ["tvstat"])
            print("%s %s: %s" % ("ok  " if ok else "FAIL", origin, ", ".join(values)))
        elif origin.startswith(unreadable):
            ok = not series
            print("%s %s: %s (every file is readable)" % ("ok  " if ok else "FAIL", origin,
                                                        "no series" if ok else len(series)))
        else:
            per = {}
            for one in series:
                per[one["metric"].get("instance")] = per.get(one["metric"].get("instance"), 0) + 1
            ok = sorted(per) == sorted(targets)
            print("%s %s: %s" % ("ok  " if ok else "FAIL", origin,
                                 ", ".join("%s %d" % (i, n) for i, n in sorted(per.items()))))
        if not ok:
            faults.append(origin)

    # The first row: one row for each server, with what it published.
    rows = {target: {} for target in targets}
    for target in fleet["targets"]:
        series = query(api, substitute(target["expr"], VALUES))
        instances = sorted(s["metric"].get("instance") for s in series)
        ok = instances == sorted(targets)
        print("%s first row %s: %d rows, %s" % ("ok  " if ok else "FAIL", target["refId"], len(series),
                                                 ", ".join(map(str, instances))))
        if not ok:
            faults.append("first row " + target["refId"])
        for s in series:
            rows.setdefault(s["metric"].get("instance"), {})[target["refId"]] = s
    expected = {
        "A": lambda t, s: s["value"][1] == "1" and s["metric"].get("page") == "http://%s/tvstat/" % t,
        "B": lambda t, s: (590 <= float(s["value"][1]) <= 700) if t == targets[2] else float(s["value"][1]) < 120,
        # Requests for the servers that publish (over 4 s, the second's
        # writes and scrapes alias: no figure closer than that), none for the stale one.
        "C": lambda t, s: (float(s["value"][1]) == 0) if t == targets[2] else float(s["value"][1]) > 0,
        "D": lambda t, s: abs(float(s["value"][1]) - (0.7 if t == targets[1] else 0.8)) < 1e-9,
        "E": lambda t, s: s["metric"].get("version") == "9.0.1" and
                          s["metric"].get("name") == "CN=Mail0%d/O=Acme" % (targets.index(t) + 1),
    }
    for t in targets:
        for ref, check in expected.items():
            s = rows[t].get(ref)
            if s is None or not check(t, s):
                faults.append("first row %s of %s" % (ref, t))
                print("FAIL first row %s of %s: %s" % (ref, t, s))

    # The stale server alone alerts, and only for being stale.
    def alerts():
        return sorted((a["labels"]["alertname"], a["labels"].get("instance"), a["state"])
                      for a in api_get(api, "/api/v1/alerts")["alerts"])
    want = [("TarvexStatisticsStale", targets[2], "firing")]
    got = wait_until("the alert", lambda: alerts() == want or alerts())
    print("%s alerts: %s" % ("ok  " if got is True else "FAIL", want if got is True else got))
    if got is not True:
        faults.append("alerts")

    write_table(table_file, fleet, rows, targets)
    if faults:
        print("%d faults: %s" % (len(faults), ", ".join(faults)))
    return 1 if faults else 0


def write_table(path, fleet, rows, targets):
    """The first row's table as the dashboard shows it: its columns renamed."""
    def cell(t, ref, text):
        s = rows[t].get(ref)
        return html.escape(text(s)) if s else "—"
    columns = [
        ("Server", lambda t: html.escape(t)),
        ("Scrape", lambda t: cell(t, "A", lambda s: "up" if s["value"][1] == "1" else "down")),
        ("Statistics age", lambda t: cell(t, "B", lambda s: "%.0f s" % float(s["value"][1]))),
        ("Requests per minute", lambda t: cell(t, "C", lambda s: "%.1f" % float(s["value"][1]))),
        ("Fullest drive", lambda t: cell(t, "D", lambda s: "%.0f %%" % (100 * float(s["value"][1])))),
        ("Tarvex version", lambda t: cell(t, "E", lambda s: s["metric"].get("version", ""))),
        ("Page", lambda t: cell(t, "A", lambda s: s["metric"].get("page", ""))),
    ]
    stale = lambda t: rows[t].get("B") and float(rows[t]["B"]["value"][1]) > 300
    body = "".join("<tr%s>%s</tr>" % (' class="stale"' if stale(t) else "",
                                      "".join("<td>%s</td>" % text(t) for _, text in columns)) for t in targets)
    queries = "".join("<li><code>%s %s</code></li>" % (t["refId"], html.escape(t["expr"])) for t in fleet["targets"])
    with open(path, "w", encoding="utf-8") as out:
        out.write("""<!DOCTYPE html><html lang="en"><meta charset="utf-8"><title>%s</title>
<style>body{font:14px system-ui,sans-serif;margin:16px;color:#1f2328}table{border-collapse:collapse;width:100%%}
th,td{text-align:left;padding:6px 10px;border-bottom:1px solid #d0d7de}th{color:#57606a;font-weight:600}
tr.stale td:nth-child(3){background:#d1242f;color:#fff}code{font-size:11px;color:#57606a}ul{padding-left:18px}</style>
<h1 style="font-size:16px">%s: the first row's queries against Prometheus, job and instance at All</h1>
<table><tr>%s</tr>%s</table><ul>%s</ul></html>
""" % (html.escape(fleet["title"]), html.escape(fleet["title"]),
            "".join("<th>%s</th>" % name for name, _ in columns), body, queries))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
