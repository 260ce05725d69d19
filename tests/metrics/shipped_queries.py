#!/usr/bin/env python3
"""Every PromQL expression that we ship, evaluated by a real Prometheus.

    shipped_queries.py API DASHBOARD ANSWERED NAME=VALUE...

API is the Prometheus's address (http://127.0.0.1:PORT), which has loaded the
alert rules; DASHBOARD the dashboard's JSON. The expressions are those of the
rules as Prometheus loaded them (its rules API) and those of the dashboard's
panels and variables, with each $NAME of the dashboard replaced by VALUE
(an expression with any other $ fails). `label_values(EXPR, LABEL)` is
answered when EXPR gives a series with LABEL.

An expression is answered when it gives at least one series. An alert's
expression that gives none (the alert does not fire) is answered by its value
without the comparison, and says so, until a later run finds it firing.
ANSWERED keeps what earlier runs answered, so that each state of a test
answers its own part; the file is created when missing. Prints a line for
each expression that it evaluates, and the alerts answered only without the
comparison so far; exit status 0 when all are answered, 1 when some are not,
2 when a file or an expression cannot be read.
"""

import json
import re
import sys
import urllib.parse
import urllib.request

COMPARISONS = ("==", "!=", ">=", "<=", ">", "<")


def api_get(api, path, **params):
    url = api + path
    if params:
        url += "?" + urllib.parse.urlencode(params)
    with urllib.request.urlopen(url, timeout=10) as answer:
        reply = json.load(answer)
    if reply.get("status") != "success":
        raise RuntimeError("%s: %s" % (path, reply.get("error", reply)))
    return reply["data"]


def without_comparison(expr):
    """The operand of EXPR's one comparison at the top level that is not a
    number, or None when EXPR has no such comparison or joins others."""
    depth, i, quote = 0, 0, None
    found = []
    while i < len(expr):
        c = expr[i]
        if quote:
            if c == "\\":
                i += 1
            elif c == quote:
                quote = None
        elif c in "\"'`":
            quote = c
        elif c in "({[":
            depth += 1
        elif c in ")}]":
            depth -= 1
        elif depth == 0:
            op = next((o for o in COMPARISONS if expr.startswith(o, i)), None)
            if op:
                found.append((i, op))
                i += len(op)
                continue
            if re.match(r"(and|or|unless)\b", expr[i:]) and (i == 0 or not expr[i - 1].isalnum()):
                return None
        i += 1
    if len(found) != 1:
        return None
    at, op = found[0]
    left, right = expr[:at].strip(), expr[at + len(op):].strip()
    right = re.sub(r"^bool\b", "", right).strip()
    number = r"[-+]?(\d+(\.\d*)?|\.\d+)([eE][-+]?\d+)?$"
    if re.match(number, right):
        return left
    if re.match(number, left):
        return right
    return None


def substitute(expr, values):
    def one(match):
        name = match.group(1) or match.group(2)
        if name not in values:
            raise ValueError("no value for $%s in %s" % (name, expr))
        return values[name]
    return re.sub(r"\$\{(\w+)\}|\$(\w+)", one, expr)


def dashboard_queries(dashboard, values):
    """(origin, expression, label) for each query of the dashboard; label is
    the label that a variable's label_values needs, else None."""
    def panels(items):
        for panel in items:
            yield panel
            yield from panels(panel.get("panels", []))

    for panel in panels(dashboard.get("panels", [])):
        for target in panel.get("targets", []):
            if "expr" in target:
                origin = "panel %r %s" % (panel.get("title"), target.get("refId"))
                yield origin, substitute(target["expr"], values), None
    for variable in dashboard.get("templating", {}).get("list", []):
        if variable.get("type") != "query":
            continue
        query = variable["query"]
        if isinstance(query, dict):
            query = query["query"]
        match = re.fullmatch(r"\s*label_values\((.*),\s*(\w+)\s*\)\s*", query, re.S)
        if not match:
            raise ValueError("variable %s: not label_values(EXPR, LABEL): %s" % (variable["name"], query))
        yield "variable %s" % variable["name"], substitute(match.group(1), values), match.group(2)


def rule_queries(api):
    """(origin, expression, value or None) for each loaded rule. A rule whose
    last evaluation failed is an error."""
    for group in api_get(api, "/api/v1/rules")["groups"]:
        for rule in group["rules"]:
            if rule.get("health") == "err":
                raise RuntimeError("rule %s: %s" % (rule["name"], rule.get("lastError")))
            if rule["type"] == "alerting":
                yield "alert %s" % rule["name"], rule["query"], without_comparison(rule["query"])
            else:
                yield "record %s" % rule["name"], rule["query"], None


def series(api, expr):
    data = api_get(api, "/api/v1/query", query=expr)
    if data["resultType"] in ("vector", "matrix"):
        return data["result"]
    return [{"metric": {}, "value": data["result"]}]


def main(argv):
    if len(argv) < 4:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    api, dashboard_file, answered_file = argv[1:4]
    values = dict(arg.split("=", 1) for arg in argv[4:])
    try:
        with open(dashboard_file, encoding="utf-8") as f:
            dashboard = json.load(f)
        queries = [(o, e, None, label) for o, e, label in dashboard_queries(dashboard, values)]
        rules = list(rule_queries(api))
    except (OSError, ValueError, RuntimeError) as error:
        print("cannot read the shipped queries: %s" % error)
        return 2
    if not rules:
        print("Prometheus has loaded no rules")
        return 2
    for origin, expr, value in rules:
        if origin.startswith("alert ") and value is None:
            print("%s: no comparison with a number to leave out: %s" % (origin, expr))
            return 2
        queries.append((origin, expr, value, None))

    # Lines of origin, expression and how: "fires" (an alert's expression
    # or any other expression gave series) or "value" (only without the
    # comparison); the latter is tried again.
    try:
        with open(answered_file, encoding="utf-8") as f:
            answered = {tuple(line.split("\t")[:2]): line.split("\t")[2]
                        for line in f.read().splitlines()}
    except FileNotFoundError:
        answered = {}
    left = 0
    for origin, expr, value, label in queries:
        if answered.get((origin, expr)) == "fires":
            continue
        try:
            got = series(api, expr)
            if label is not None:
                got = [s for s in got if label in s["metric"]]
            how, said = "fires", "gives %d series" % len(got)
            if not got and value is not None:
                got = series(api, value)
                how = "value"
                said = "does not fire; without the comparison (%s) it gives %d series" % (value, len(got))
        except (OSError, RuntimeError) as error:
            got, said = [], "fails: %s" % error
        if got:
            answered[(origin, expr)] = how
            print("answered  %s: %s %s" % (origin, expr, said))
        elif (origin, expr) not in answered:
            left += 1
            print("no data   %s: %s %s" % (origin, expr, said))
    with open(answered_file, "w", encoding="utf-8") as out:
        for (origin, expr), how in answered.items():
            out.write("%s\t%s\t%s\n" % (origin, expr, how))
    unfired = [origin for (origin, _), how in answered.items() if how == "value"]
    if unfired:
        print("not fired so far, answered without the comparison: %s" % ", ".join(unfired))
    return 1 if left else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
