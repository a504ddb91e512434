"""Changed-code seeds from git (since), through vux.analyze."""
import os
import shutil
import subprocess

import pytest

import vux

pytestmark = pytest.mark.skipif(shutil.which("git") is None, reason="git is not installed")

BASE = "def keep():\n    pass\n\ndef edit():\n    return 1\n\ndef other():\n    keep()\n"


def git(repo, *args):
    env = {k: v for k, v in os.environ.items() if not k.startswith("GIT_")}
    env.update(GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@t", GIT_COMMITTER_NAME="t", GIT_COMMITTER_EMAIL="t@t")
    subprocess.run(["git", "-C", str(repo), *args], check=True, capture_output=True, env=env)


@pytest.fixture
def repo(tmp_path):
    root = tmp_path / "repo"
    root.mkdir()
    git(root, "init", "-q")
    (root / "m.py").write_text(BASE)
    git(root, "add", ".")
    git(root, "commit", "-qm", "base")
    (root / "m.py").write_text(BASE.replace("return 1", "return 2"))
    return root


NOTICE = "vux: --since HEAD: 1 file(s) changed, 1 callable seed(s), 0 unmatched file(s)"


def test_edited_function_seeds_the_query(repo):
    g = vux.analyze(repo, since="HEAD")
    assert NOTICE in g.notices
    assert g.notices.index(NOTICE) == 0
    # The seed alone (nothing calls it and it calls nothing) with hops 1.
    assert [c.qualified_name for c in g.callables] == ["m.edit"]
    assert g.metrics.callables == 3  # the whole tree was analysed


def test_caller_repository_variables_do_not_reach_git(repo, tmp_path, monkeypatch):
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    git(elsewhere, "init", "-q")
    monkeypatch.setenv("GIT_DIR", str(elsewhere / ".git"))
    monkeypatch.setenv("GIT_INDEX_FILE", str(elsewhere / "index"))
    monkeypatch.setenv("GIT_WORK_TREE", str(elsewhere))
    before = dict(os.environ)
    g = vux.analyze(repo, since="HEAD")
    assert NOTICE in g.notices
    assert [c.qualified_name for c in g.callables] == ["m.edit"]
    assert dict(os.environ) == before


def test_option_like_revision_is_a_revision(repo, monkeypatch):
    monkeypatch.chdir(repo)
    with pytest.raises(vux.VuxError) as err:
        vux.analyze(repo, since="--output=pwned.txt")
    assert str(err.value).startswith("resolving --since --output=pwned.txt: `git diff --output=pwned.txt` failed")
    assert not (repo / "pwned.txt").exists()
    assert not any(p.name == "pwned.txt" for p in repo.parent.rglob("pwned.txt"))


def test_outside_a_repository(tmp_path, monkeypatch):
    (tmp_path / "m.py").write_text("def f():\n    pass\n")
    monkeypatch.setenv("GIT_CEILING_DIRECTORIES", str(tmp_path.parent))
    with pytest.raises(vux.VuxError) as err:
        vux.analyze(tmp_path / "m.py", since="HEAD")
    assert str(err.value).startswith(
        "resolving --since HEAD: `--since` requires a git repository — `git rev-parse --show-toplevel` failed: "
    )
    assert "not a git repository" in str(err.value)


def test_no_difference_keeps_the_whole_graph(repo):
    git(repo, "commit", "-qam", "edit")
    g = vux.analyze(repo, since="HEAD")
    assert "vux: --since HEAD: 0 file(s) changed, 0 callable seed(s), 0 unmatched file(s)" in g.notices
    assert len(g.callables) == 3


def test_added_line_that_reads_like_a_file_header(tmp_path):
    root = tmp_path / "repo"
    root.mkdir()
    git(root, "init", "-q")
    base = 'def keep():\n    """Doc.\n    """\n\ndef other():\n    return 1\n'
    (root / "m.py").write_text(base)
    git(root, "add", ".")
    git(root, "commit", "-qm", "base")
    # The docstring gains a line "++ b/x.py", which the diff shows as
    # "+++ b/x.py"; the change to other() comes after it in the same diff.
    (root / "m.py").write_text(base.replace("Doc.\n", "Doc.\n++ b/x.py\n").replace("return 1", "return 2"))
    g = vux.analyze(root, since="HEAD")
    assert "vux: --since HEAD: 1 file(s) changed, 2 callable seed(s), 0 unmatched file(s)" in g.notices
    assert sorted(c.qualified_name for c in g.callables) == ["m.keep", "m.other"]


def test_renamed_file_with_a_quoted_name(repo):
    git(repo, "commit", "-qam", "edit")
    (repo / "a.py").write_text("def first():\n    pass\n\ndef second():\n    pass\n")
    git(repo, "add", ".")
    git(repo, "commit", "-qm", "more")
    name = "ñew name.py"  # git quotes it: "b/\303\261ew name.py"
    git(repo, "mv", "a.py", name)
    (repo / name).write_text("def first():\n    pass\n\ndef second():\n    return 3\n")
    g = vux.analyze(repo, since="HEAD")
    assert "vux: --since HEAD: 1 file(s) changed, 1 callable seed(s), 0 unmatched file(s)" in g.notices
    assert [c.qualified_name.rsplit(".", 1)[1] for c in g.callables] == ["second"]
