"""The rollup to a level or a token budget, through vux.analyze."""
import subprocess

import pytest

import vux

LADDER = ["type", "module", "file", "package", "dir:3", "dir:2", "dir:1", "language"]


def estimate(text):
    """The token estimate, from its definition: max(5·words/2, 5·bytes/9)."""
    return max(5 * len(text.split()) // 2, 5 * len(text.encode()) // 9)


def b3_id(prefix, domain, *parts):
    data = domain.encode() + b"".join(b"\0" + p.encode() for p in parts)
    out = subprocess.run(
        ["b3sum", "--no-names", "--length", "7"], input=data, capture_output=True, check=True
    ).stdout.decode().strip()
    value = int.from_bytes(bytes.fromhex(out), "little") & ((1 << 52) - 1)
    digits, text = "0123456789abcdefghijklmnopqrstuvwxyz", ""
    while True:
        value, r = divmod(value, 36)
        text = digits[r] + text
        if not value:
            return prefix + text


@pytest.fixture
def tree(tmp_path):
    root = tmp_path / "proj"
    (root / "pkg").mkdir(parents=True)
    (root / "tools").mkdir()
    (root / "pkg" / "pyproject.toml").write_text("")
    (root / "pkg" / "core.py").write_text(
        "class Store:\n    def load(self):\n        pass\n\ndef a():\n    b()\n\ndef b():\n    pass\n"
    )
    (root / "pkg" / "util.py").write_text("def c():\n    pass\n\ndef d():\n    c()\n")
    (root / "tools" / "run.py").write_text("def main():\n    pass\n")
    return root


@pytest.mark.parametrize(
    "level, groups",
    [
        # key: (members, files, internal calls)
        ("type", {"core::Store": (1, 1, 0), "core": (2, 1, 1), "util": (2, 1, 1), "run": (1, 1, 0)}),
        ("module", {"core": (3, 1, 1), "util": (2, 1, 1), "run": (1, 1, 0)}),
        ("file", {"pkg/core.py": (3, 1, 1), "pkg/util.py": (2, 1, 1), "tools/run.py": (1, 1, 0)}),
        ("package", {"pkg": (5, 2, 2), "tools": (1, 1, 0)}),
        ("dir:1", {"pkg": (5, 2, 2), "tools": (1, 1, 0)}),
        ("language", {"python": (6, 3, 2)}),
    ],
)
def test_every_level_groups_by_its_key(tree, level, groups):
    g = vux.analyze(tree, rollup_by=level)
    d = g.to_dict()
    got = {}
    for c in d["callables"].values():
        assert c["kind"] == "group" and c["synthetic"] is True and c["language"] == "python"
        meta = c["rollup"]
        assert meta["level"] == level and meta["languages"] == ["python"]
        got[c["qualified_name"]] = (meta["members"], meta["files"], meta["internal_calls"])
        assert c["id"] == b3_id("C", "rollup", level, c["qualified_name"])
        f = d["files"][c["file"]]
        if meta["files"] == 1:
            assert f["parse_status"] == "ok"  # the member's own file record
        else:
            assert f["path"] == c["qualified_name"]
            assert f["detected_via"] == f"rollup:{level}"
            assert f["blake3"] == "0" * 64 and f["parse_status"] == "synthetic"
            assert f["size_bytes"] == 0 and f["lines"] == 0
            assert c["file"] == b3_id("F", "file", f"<rollup:{level}>/{c['qualified_name']}")
    assert got == groups
    assert d["edges"] == []  # the only calls are inside groups
    tokens = estimate(vux.analyze(tree, rollup_by=level).to_mermaid())
    assert g.notices[-2] == (
        f"vux: ROLLED UP to `{level}` — 6 callable(s) -> {len(groups)} group node(s), "
        f"2 edge(s) -> 0 ({tokens} est. tokens)"
    )


# One group per module: the functions of a module, its methods, the methods
# of a class nested in a class and a def nested in a def all share the
# module's key. A second module of the tree is the control that keeps its own.
MODULE_TREES = {
    "python": ({
        "app/__init__.py": "",
        "app/core.py": (
            "def load(path):\n    def inner():\n        return path\n    return Store(inner())\n\n"
            "class Store:\n    def __init__(self, x):\n        self.x = x\n\n"
            "    def get(self):\n        return helper(self.x)\n\n"
            "    @property\n    def size(self):\n        return 1\n\n"
            "    @staticmethod\n    def make():\n        return load('a')\n\n"
            "    class Inner:\n        def deep(self):\n            pass\n\n"
            "def helper(x):\n    return x\n"
        ),
        "app/util.py": "def tidy():\n    pass\n",
    }, {"app.core": (8, 1), "app.util": (1, 1)}),
    "rust": ({
        "Cargo.toml": '[package]\nname = "demo"\nversion = "0.1.0"\n',
        "src/lib.rs": "mod net;\npub fn top() { net::connect(); }\n",
        "src/net.rs": (
            "pub struct Client;\n"
            "impl Client {\n    pub fn new() -> Client { Client }\n    pub fn send(&self) { helper(); }\n}\n"
            "impl std::fmt::Display for Client {\n"
            "    fn fmt(&self, f: &mut std::fmt::Formatter) -> std::fmt::Result { Ok(()) }\n}\n"
            "pub fn connect() { let c = Client::new(); c.send(); }\n"
            "fn helper() {}\n"
        ),
    }, {"demo": (1, 1), "demo::net": (5, 1)}),
    "java": ({
        "src/com/x/Store.java": (
            "package com.x;\npublic class Store {\n    public Store() {}\n"
            "    public void load() { save(); }\n    static void save() {}\n"
            "    static class Inner { void deep() {} }\n}\n"
        ),
        "src/com/x/Util.java": "package com.x;\nclass Util {\n    static void run() {}\n}\n",
        "src/com/y/Other.java": "package com.y;\nclass Other {\n    void go() {}\n}\n",
    }, {"com.x": (5, 2), "com.y": (1, 1)}),
}


@pytest.mark.parametrize("language", list(MODULE_TREES))
def test_module_level_gives_one_group_per_module(tmp_path, language):
    files, groups = MODULE_TREES[language]
    for rel, text in files.items():
        (tmp_path / rel).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / rel).write_text(text)
    d = vux.analyze(tmp_path, rollup_by="module", entry_nodes=False).to_dict()
    got = {c["qualified_name"]: (c["rollup"]["members"], c["rollup"]["files"]) for c in d["callables"].values()}
    assert got == groups


def test_callable_level_without_budget_says_nothing(tree):
    g = vux.analyze(tree, rollup_by="callable")
    assert len(g.callables) == 6 and len(g.notices) == 1


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"rollup": "0"}, 'rollup budget must be positive, got "0"'),
        ({"rollup": "1k5"}, 'rollup takes a token budget like `100k`, got "1k5"'),
        (
            {"rollup_by": "Module"},
            'rollup_by: unknown rollup level "Module" — expected one of: callable, type, module, file, package, dir:N, language',
        ),
        (
            {"rollup_by": "dir:0"},
            "rollup_by dir:0 would put every file in one group; use `language` if that is what you want",
        ),
        ({"rollup_by": "dir:256"}, 'rollup_by dir:N needs a small positive number, got "256"'),
    ],
)
def test_argument_errors(tree, kwargs, message):
    with pytest.raises(ValueError) as err:
        vux.analyze(tree, **kwargs)
    assert str(err.value) == message


def test_budget_already_met_is_not_needed(tree):
    g = vux.analyze(tree, rollup=" 100_000 ")
    full = estimate(g.to_mermaid())
    assert len(g.callables) == 6
    assert g.notices[0] == f"vux: --rollup 100000 not needed — the graph renders to about {full} token(s)"


def test_budget_nothing_renders_smaller(tree):
    # Group nodes carry notes, so every grouping of this small tree renders
    # larger than the plain graph: the full graph comes back.
    full = estimate(vux.analyze(tree).to_mermaid())
    assert all(estimate(vux.analyze(tree, rollup_by=l).to_mermaid()) >= full for l in LADDER)
    g = vux.analyze(tree, rollup="1")
    assert len(g.callables) == 6
    assert g.notices[0] == (
        f"warning: --rollup 1 could not be met. No grouping vux has renders smaller than the un-rolled graph "
        f"here, so the output is the full graph at about {full} token(s) — OVER the budget. "
        f"Narrow it with --filter or --exclude-*."
    )


@pytest.fixture
def wide(tmp_path):
    # Many callables in few files: grouping shrinks the rendering a lot.
    root = tmp_path / "wide"
    for sub in ("a", "b"):
        for name in ("one", "two"):
            body = "".join(f"def {name}_{i}():\n    {name}_{i + 1}()\n\n" for i in range(40))
            path = root / sub / f"{name}.py"
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(body + f"def {name}_40():\n    pass\n")
    return root


def test_budget_ladder_takes_the_first_rung_that_fits(wide):
    full = estimate(vux.analyze(wide).to_mermaid())
    rungs = {l: estimate(vux.analyze(wide, rollup_by=l).to_mermaid()) for l in LADDER}
    assert min(rungs.values()) < full
    for budget in sorted(set(rungs.values())):
        expected = next(l for l in LADDER if rungs[l] <= budget)
        g = vux.analyze(wide, rollup=str(budget))
        assert g.notices[-2].startswith(f"vux: ROLLED UP to `{expected}` — ")
        assert g.notices[-2].endswith(f"({rungs[expected]} est. tokens, budget {budget})")

    # Below every rung: the smallest, earliest on ties, with the warning.
    smallest = min(rungs.values())
    best = next(l for l in LADDER if rungs[l] == smallest)
    g = vux.analyze(wide, rollup="1")
    assert g.notices[-3].startswith(f"vux: ROLLED UP to `{best}` — ")
    assert g.notices[-2] == (
        f"warning: --rollup 1 could not be met. `{best}` is the smallest grouping vux could produce and it "
        f"still renders to about {smallest} token(s); the output is OVER the budget you asked for. Narrow it "
        f"with --filter or --exclude-* — no further rollup is available."
    )


def test_budget_measures_the_chosen_format(wide):
    # The JSON document carries timings, so its size moves a little between
    # runs; the budget leaves room for that.
    as_json = estimate(vux.analyze(wide).to_json())
    as_mermaid = estimate(vux.analyze(wide).to_mermaid())
    assert as_mermaid + 1000 < as_json
    budget = as_json + 500
    g = vux.analyze(wide, rollup=str(budget), rollup_format="json", node_ids="short")
    assert len(g.callables) == 164
    reported = int(g.notices[0].rsplit("about ", 1)[1].split()[0])
    assert g.notices[0].startswith(f"vux: --rollup {budget} not needed")
    assert abs(reported - as_json) < 500
    # The same budget read as Mermaid tokens fits as well; one below the
    # Mermaid size does not.
    g = vux.analyze(wide, rollup=str(as_mermaid - 1))
    assert g.notices[0].startswith("vux: ROLLED UP to ")
