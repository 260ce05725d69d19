#!/usr/bin/env python3
"""Every alert leads somewhere: each rule of the rules file has a
runbook_url whose fragment is a section of the monitoring documentation
(the heading's anchor as Markdown renderers make it), and that section
says what the alert means and what to do.

    runbook_check.py RULES DOC

Prints each fault; exit status 0 when there is none.
"""

import re
import sys


def anchor(heading):
    """A heading's anchor: lower case, punctuation dropped, blanks as '-'."""
    return re.sub(r"\s", "-", re.sub(r"[^\w\s-]", "", heading.strip().lower()))


def sections(doc):
    found, name, lines = {}, None, []
    for line in doc.splitlines():
        match = re.match(r"#+\s+(.*)", line)
        if match:
            if name is not None:
                found[anchor(name)] = "\n".join(lines)
            name, lines = match.group(1), []
        else:
            lines.append(line)
    if name is not None:
        found[anchor(name)] = "\n".join(lines)
    return found


def faults(rules, doc):
    # The rules file is plain enough to read without a YAML library: an
    # alert's name, then its annotations.
    alerts = re.findall(r"- alert: (\w+)\n(.*?)(?=\n\s*- alert:|\Z)", rules, re.S)
    if not alerts:
        yield "no alert rules"
    known = sections(doc)
    for name, body in alerts:
        url = re.search(r'runbook_url: "?([^"\s]+)"?', body)
        if not url:
            yield "%s: no runbook_url" % name
            continue
        fragment = url.group(1).partition("#")[2]
        if not url.group(1).split("#")[0].endswith("/monitoring.md"):
            yield "%s: runbook_url %s is not the monitoring documentation" % (name, url.group(1))
        if fragment not in known:
            yield "%s: no section #%s in the documentation" % (name, fragment)
            continue
        text = known[fragment]
        for needed in ("What it means", "What to do"):
            if needed not in text:
                yield "%s: section #%s does not say %r" % (name, fragment, needed)


def main(argv):
    with open(argv[1], encoding="utf-8") as f:
        rules = f.read()
    with open(argv[2], encoding="utf-8") as f:
        doc = f.read()
    found = list(faults(rules, doc))
    for fault in found:
        print(fault)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
