"""Memory of turning a large graph into text.

A renderer hands its text to Python in pieces, each made a string as soon as
it is written, and the pieces are joined once: rendering a document of N
bytes (all ASCII, so its string takes one byte a character) needs the pieces'
strings and the joined string, about 2 N, and never a buffer of the whole
text beside them, nor the slack of one that doubles while it grows (3 to 4 N
before).

Graph.write sends the same pieces to a file instead, so writing needs a piece
or two whatever the size of the document.

The work runs in a fresh interpreter, which resets its peak RSS after the
analysis (/proc/self/clear_refs), so that the peak read afterwards is the
rendering's own.
"""
import json
import os
import subprocess
import sys
import textwrap

import pytest

FILES = 300
FUNCTIONS = 120

# What both child scripts start with: the analysis, and the memory readings.
PRELUDE = textwrap.dedent(
    """
    import json, sys, vux

    def rss(field):
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) * 1024
        raise RuntimeError(field)

    def reset_peak():
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")

    g = vux.analyze([sys.argv[1]])
    report = {}
    """
)

WORK = PRELUDE + textwrap.dedent(
    """
    for name in ("to_json", "to_mermaid", "to_dot", "to_graphml"):
        reset_peak()
        before = rss("VmRSS")
        text = getattr(g, name)()
        report[name] = {"peak": rss("VmHWM") - before, "chars": len(text), "ascii": text.isascii()}
        del text
    print(json.dumps(report))
    """
)


def write_tree(tree):
    tree.mkdir()
    for f in range(FILES):
        lines = []
        for i in range(FUNCTIONS):
            name = f"a_function_with_a_rather_long_descriptive_name_{f}_{i}"
            lines.append(f"def {name}(x):")
            lines.append(f"    return a_function_with_a_rather_long_descriptive_name_{f}_{(i + 1) % FUNCTIONS}(x) + g{i}(x)")
        (tree / f"module_{f}.py").write_text("\n".join(lines) + "\n")


@pytest.mark.skipif(not os.access("/proc/self/clear_refs", os.W_OK), reason="the peak RSS cannot be reset here")
def test_rendering_needs_about_twice_the_text(tmp_path):
    tree = tmp_path / "tree"
    write_tree(tree)
    out = subprocess.run([sys.executable, "-c", WORK, str(tree)], capture_output=True, text=True)
    assert out.returncode == 0, out.stderr[-2000:]
    report = json.loads(out.stdout)
    for name, r in report.items():
        assert r["ascii"], name
    # The JSON document is the large one here (some 40 MB); the drawings are
    # smaller, and their fixed costs (the grouped arrows) weigh more.
    json_report = report["to_json"]
    assert json_report["chars"] > 20_000_000
    slack = 24 * 2**20  # a piece being written, the list of pieces, the allocator
    assert json_report["peak"] < 2.5 * json_report["chars"] + slack, (
        f"rendering {json_report['chars'] / 2**20:.0f} MiB of JSON took {json_report['peak'] / 2**20:.0f} MiB"
    )
    for name in ("to_mermaid", "to_dot", "to_graphml"):
        r = report[name]
        assert r["peak"] < 3 * r["chars"] + slack, f"{name}: {r['chars']} chars took {r['peak']} bytes"


WRITE = PRELUDE + textwrap.dedent(
    """
    for fmt in ("json", "mermaid", "dot", "graphml"):
        reset_peak()
        before = rss("VmRSS")
        g.write(sys.argv[2], format=fmt)
        peak = rss("VmHWM") - before
        with open(sys.argv[2], "rb") as f:
            written = f.read()
        expected = getattr(g, "to_" + fmt)().encode()
        report[fmt] = {"peak": peak, "bytes": len(written), "same": written == expected}
        del written, expected
    print(json.dumps(report))
    """
)


@pytest.mark.skipif(not os.access("/proc/self/clear_refs", os.W_OK), reason="the peak RSS cannot be reset here")
def test_writing_to_a_file_needs_a_few_pieces_whatever_the_size(tmp_path):
    tree = tmp_path / "tree"
    write_tree(tree)
    out = subprocess.run([sys.executable, "-c", WRITE, str(tree), str(tmp_path / "out")], capture_output=True,
                         text=True)
    assert out.returncode == 0, out.stderr[-2000:]
    report = json.loads(out.stdout)
    assert report["json"]["bytes"] > 20_000_000  # several pieces
    for fmt, r in report.items():
        assert r["same"], fmt
        # A piece being written and the record that fills it, and the allocator's slack.
        assert r["peak"] < 32 * 2**20, f"{fmt}: writing {r['bytes']} bytes took {r['peak']} bytes"
