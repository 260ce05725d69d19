#!/usr/bin/env python3
"""What makes the shipped dashboard importable into any Grafana and show a
fleet: every query goes to the data source that the importer picks (a
dashboard exported with its own data source's uid shows nothing elsewhere),
job and instance are multi-select with All and narrow every expression,
every rate is over $__rate_interval, the first row lists every server with
a link to its page (the page_url variable) and to its own rows, every row
after it repeats for each instance, panel ids are unique and panels do not
overlap on the grid.

    dashboard_check.py DASHBOARD

Prints each fault; exit status 0 when there is none.
"""

import json
import re
import sys

SOURCE = {"type": "prometheus", "uid": "${datasource}"}
# A range function's window: Grafana's convention is $__rate_interval, which
# follows the scrape interval of the data source; a fixed [5m] is blind to
# it (empty below two scrapes in it, smoothing away everything above).
RANGE_FUNCTIONS = r"\b(rate|irate|increase|delta|idelta|deriv|[a-z]+_over_time)\s*\("


def all_panels(items):
    for panel in items:
        yield panel
        yield from all_panels(panel.get("panels", []))


def variable_faults(variables):
    source = variables.get("datasource", {})
    if source.get("type") != "datasource" or source.get("query") != "prometheus":
        yield "no data source variable of Prometheus data sources"
    for name in ("job", "instance"):
        variable = variables.get(name, {})
        if variable.get("type") != "query":
            yield "no query variable %s" % name
            continue
        if variable.get("datasource") != SOURCE:
            yield "variable %s: data source %r" % (name, variable.get("datasource"))
        if not (variable.get("multi") and variable.get("includeAll")):
            yield "variable %s: not multi-select with All" % name
        if variable.get("current", {}).get("value") != ["$__all"]:
            yield "variable %s: does not open on All" % name
    instance = variables.get("instance", {}).get("definition", "")
    if 'job=~"$job"' not in instance:
        yield "variable instance: not narrowed to the chosen jobs: %s" % instance
    page = variables.get("page_url", {})
    if page.get("type") != "textbox" or "$1" not in page.get("query", ""):
        yield "no textbox variable page_url with a default that holds $1 (the instance)"


def expression_faults(ref, expr):
    for selector in re.findall(r"\{[^}]*\}", expr) or ["(none)"]:
        if 'job=~"$job"' not in selector or 'instance=~"$instance"' not in selector:
            yield "%s: selector %s is not narrowed to $job and $instance" % (ref, selector)
    for window in re.findall(RANGE_FUNCTIONS + r"[^\[]*\[([^\]]*)\]", expr):
        if window[1] != "$__rate_interval":
            yield "%s: %s over [%s], not [$__rate_interval]" % (ref, window[0], window[1])


def fleet_faults(panels, uid):
    """The first row: every server, one line each, linked to its page and rows."""
    if not panels or panels[0].get("type") != "row":
        yield "the dashboard does not open with a row"
        return
    first = panels[0]
    if first.get("repeat"):
        yield "the first row %r repeats" % first.get("title")
    tables = [p for p in panels[1:] if p.get("gridPos", {}).get("y", 0) < next(
        (q["gridPos"]["y"] for q in panels[1:] if q.get("type") == "row"), 10 ** 6) and p.get("type") == "table"]
    if len(tables) != 1:
        yield "the first row holds %d tables, not one" % len(tables)
        return
    table = tables[0]
    exprs = " ".join(t.get("expr", "") for t in table.get("targets", []))
    for what, needle in (("up", "up{"), ("statistics' age", "tarvex_statistics_modified_timestamp_seconds"),
                         ("request rate", "tarvex_requests_total"), ("fullest drive", "tarvex_drive_free_bytes"),
                         ("version", "tarvex_server_info"), ("page address", '"$page_url"')):
        if needle not in exprs:
            yield "the servers' table shows no %s (%s)" % (what, needle)
    for t in table.get("targets", []):
        if not (t.get("instant") and t.get("format") == "table"):
            yield "the servers' table: query %s is not an instant table" % t.get("refId")
    links = [link["url"] for o in table.get("fieldConfig", {}).get("overrides", [])
             for p in o.get("properties", []) if p.get("id") == "links" for link in p["value"]]
    if not any(url.startswith("/d/%s/" % uid) and "var-instance=${__value.raw}" in url for url in links):
        yield "the servers' table has no link to a server's own rows: %r" % links
    if "${__value.raw}" not in links:
        yield "the servers' table has no link to a server's page: %r" % links


def faults(dashboard):
    variables = {v.get("name"): v for v in dashboard.get("templating", {}).get("list", [])}
    yield from variable_faults(variables)
    panels = dashboard.get("panels", [])
    yield from fleet_faults(panels, dashboard.get("uid"))
    rows = [p for p in panels if p.get("type") == "row"]
    for row in rows[1:]:
        if row.get("repeat") != "instance":
            yield "row %r does not repeat for each instance" % row.get("title")

    ids, cells = set(), {}
    for panel in all_panels(panels):
        title = panel.get("title")
        if panel.get("id") in ids:
            yield "panel %r: id %r taken" % (title, panel.get("id"))
        ids.add(panel.get("id"))
        grid = panel.get("gridPos", {})
        x, y, w, h = (grid.get(k) for k in "xywh")
        if None in (x, y, w, h) or x < 0 or w < 1 or x + w > 24:
            yield "panel %r: off the grid %r" % (title, grid)
            continue
        for row in range(y, y + h):
            for column in range(x, x + w):
                if (row, column) in cells:
                    yield "panel %r overlaps %r at row %d" % (title, cells[row, column], row)
                    break
                cells[row, column] = title
            else:
                continue
            break
        if panel.get("type") == "row":
            continue
        if panel.get("datasource") != SOURCE:
            yield "panel %r: data source %r" % (title, panel.get("datasource"))
        for target in panel.get("targets", []):
            ref = "panel %r %s" % (title, target.get("refId"))
            if target.get("datasource") != SOURCE:
                yield "%s: data source %r" % (ref, target.get("datasource"))
            yield from expression_faults(ref, target.get("expr", ""))


def main(argv):
    with open(argv[1], encoding="utf-8") as f:
        dashboard = json.load(f)
    found = list(faults(dashboard))
    for fault in found:
        print(fault)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
