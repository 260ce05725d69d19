#!/usr/bin/env python3
"""What makes the shipped dashboard importable into any Grafana and show one
server: every query goes to the data source that the importer picks (a
dashboard exported with its own data source's uid shows nothing elsewhere),
every expression is narrowed to the chosen job and instance, panel ids are
unique and panels do not overlap on the grid.

    dashboard_check.py DASHBOARD

Prints each fault; exit status 0 when there is none.
"""

import json
import re
import sys

SOURCE = {"type": "prometheus", "uid": "${datasource}"}


def faults(dashboard):
    variables = {v.get("name"): v for v in dashboard.get("templating", {}).get("list", [])}
    source = variables.get("datasource", {})
    if source.get("type") != "datasource" or source.get("query") != "prometheus":
        yield "no data source variable of Prometheus data sources"
    for name in ("job", "instance"):
        if variables.get(name, {}).get("type") != "query":
            yield "no query variable %s" % name
        elif variables[name].get("datasource") != SOURCE:
            yield "variable %s: data source %r" % (name, variables[name].get("datasource"))

    ids, cells = set(), {}
    for panel in dashboard.get("panels", []):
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
            expr = target.get("expr", "")
            for selector in re.findall(r"\{[^}]*\}", expr) or ["(none)"]:
                if 'job="$job"' not in selector or 'instance="$instance"' not in selector:
                    yield "%s: selector %s is not narrowed to $job and $instance" % (ref, selector)


def main(argv):
    with open(argv[1], encoding="utf-8") as f:
        dashboard = json.load(f)
    found = list(faults(dashboard))
    for fault in found:
        print(fault)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
