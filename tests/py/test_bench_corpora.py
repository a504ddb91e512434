"""bench/corpora, run as a user runs it: with no argument it lists every corpus."""
import os
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def corpus_names():
    names = []
    for line in (ROOT / "bench" / "corpora.tsv").read_text().splitlines():
        if line.startswith("#") or not line.strip():
            continue
        name = line.split("\t")[0]
        if name not in names:
            names.append(name)
    return names


def test_the_list_has_a_row_per_corpus_and_succeeds(tmp_path):
    # Under pipefail, as the script runs, and with a reader that reads to the
    # end: a step inside the script that leaves its pipe early once ended the
    # listing after a few rows with status 141.
    env = dict(os.environ, PYTHON=sys.executable, VUX_CACHE=str(tmp_path / "cache"))
    for cache in (tmp_path / "cache", Path(os.environ.get("VUX_CACHE", Path.home() / ".cache" / "vux"))):
        env["VUX_CACHE"] = str(cache)
        out = subprocess.run(["bash", "-o", "pipefail", "-c", f"'{ROOT}/bench/corpora' | cat"], env=env,
                             capture_output=True, text=True, timeout=120)
        assert out.returncode == 0, (cache, out.stderr)
        rows = [line.split("\t") for line in out.stdout.splitlines()]
        assert [row[0] for row in rows] == corpus_names(), cache
        assert all(len(row) == 2 and row[1] for row in rows), out.stdout
    # An empty cache: nothing is installed, and nothing is fetched to list it.
    env["VUX_CACHE"] = str(tmp_path / "cache")
    out = subprocess.run([str(ROOT / "bench" / "corpora")], env=env, capture_output=True, text=True, timeout=120)
    listed = dict(line.split("\t") for line in out.stdout.splitlines())
    assert listed["django"] == "not installed" and listed["stdlib"] != "not installed", out.stdout
    assert not (tmp_path / "cache").exists()
