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
    assert str(err.value) == (
        'resolving --since --output=pwned.txt: "--output=pwned.txt" does not name a commit'
        " (`git rev-parse --verify` found none)")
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


@pytest.mark.parametrize("revision,shown", [
    ("--", '"--"'),            # would diff the working tree against the index
    ("m.py", '"m.py"'),        # a path, not a revision
    ("HEAD..HEAD", '"HEAD..HEAD"'),
    ("no-such-branch", '"no-such-branch"'),
])
def test_revision_that_is_not_a_commit_is_an_error_naming_it(repo, revision, shown):
    with pytest.raises(vux.VuxError) as err:
        vux.analyze(repo, since=revision)
    assert str(err.value) == (f"resolving --since {revision}: {shown} does not name a commit"
                              " (`git rev-parse --verify` found none)")


def test_revision_with_a_nul_byte_is_an_error(repo):
    with pytest.raises(vux.VuxError) as err:
        vux.analyze(repo, since="HEAD\0x")
    assert str(err.value) == (
        'resolving --since "HEAD\\0x": the revision "HEAD\\0x" holds a NUL byte')


@pytest.mark.parametrize("setting", [
    "diff.mnemonicPrefix=true", "diff.noprefix=true", "color.diff=always", "diff.external=false",
    "diff.srcPrefix=x/", "diff.dstPrefix=y/",
])
def test_repository_diff_settings_do_not_change_the_seeds(repo, setting):
    # A changed file under a directory named like a prefix: "b/" must not be taken for one.
    (repo / "b").mkdir()
    (repo / "b" / "n.py").write_text(BASE)
    git(repo, "add", "b")
    git(repo, "commit", "-qm", "more")
    (repo / "b" / "n.py").write_text(BASE.replace("return 1", "return 2"))
    key, value = setting.split("=")
    git(repo, "config", key, value)
    g = vux.analyze(repo, since="HEAD")
    assert "vux: --since HEAD: 2 file(s) changed, 2 callable seed(s), 0 unmatched file(s)" in g.notices
    assert sorted(c.qualified_name for c in g.callables) == ["m.edit", "n.edit"]


def test_non_utf8_content_and_names_are_read_as_bytes(repo):
    # A Latin-1 text file with a changed line, and a source file whose name is not UTF-8.
    (repo / "notes.txt").write_bytes(b"caf\xe9\n")
    name = os.fsdecode(b"caf\xe9.py")
    (repo / name).write_text(BASE)
    git(repo, "add", "notes.txt", name)
    git(repo, "commit", "-qm", "latin-1")
    (repo / "notes.txt").write_bytes(b"caf\xe9 cr\xe8me\n")
    (repo / name).write_text(BASE.replace("return 1", "return 2"))
    g = vux.analyze(repo, since="HEAD")
    assert "vux: --since HEAD: 3 file(s) changed, 2 callable seed(s), 1 unmatched file(s)" in g.notices
    assert sorted(c.qualified_name.rsplit(".", 1)[1] for c in g.callables) == ["edit", "edit"]


@pytest.mark.parametrize("revision", ["x" * 1_000_000, "HEAD\0" + "x" * 1_000_000], ids=["long", "long with NUL"])
def test_a_huge_revision_is_cut_in_the_message(repo, revision):
    with pytest.raises(vux.VuxError) as err:
        vux.analyze(repo, since=revision)
    message = str(err.value)
    assert len(message) < 1000, len(message)
    shown = revision[:200].replace("\0", "\\0") + "\u2026"
    assert message.startswith("resolving --since " + (shown if "\0" not in revision else f'"{shown}"')), message[:300]
