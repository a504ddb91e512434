"""The interface's documents agree with the module: help(), the type stubs and the README.

Each of the three lists every keyword of `analyze` with its default; a keyword added to the
module and to none of them, or a default changed in one place only, fails here.
"""
import ast
import inspect
import pathlib
import re

import pytest

import vux

ROOT = pathlib.Path(__file__).resolve().parents[2]
STUB = ROOT / "python" / "vux" / "__init__.pyi"
README = ROOT / "README.md"



def module_keywords():
    """{keyword: default} of analyze's signature, `paths` left out."""
    params = inspect.signature(vux.analyze).parameters
    assert list(params)[0] == "paths"
    return {name: p.default for name, p in list(params.items())[1:]}


def docstring_keywords():
    doc = vux.analyze.__doc__
    assert "\nArguments:\n" in doc, doc
    section = doc.split("\nArguments:\n", 1)[1].split("\n\n", 1)[0]
    found, described = {}, set()
    lines = section.splitlines()
    for i, line in enumerate(lines):
        m = re.fullmatch(r"    (\w+)(?:=(.+))?", line)
        if m:
            found[m.group(1)] = ast.literal_eval(m.group(2)) if m.group(2) else None
            if i + 1 < len(lines) and lines[i + 1].startswith("        ") and lines[i + 1].strip():
                described.add(m.group(1))
    assert found.pop("paths") is None
    described.discard("paths")
    return found, described


def stub_keywords():
    tree = ast.parse(STUB.read_text())
    (fn,) = [n for n in tree.body if isinstance(n, ast.FunctionDef) and n.name == "analyze"]
    assert [a.arg for a in fn.args.args] == ["paths"]
    return {a.arg: ast.literal_eval(d) for a, d in zip(fn.args.kwonlyargs, fn.args.kw_defaults)}


def readme_section(title):
    text = README.read_text()
    start = text.index(f"\n## {title}\n")
    end = text.find("\n## ", start + 1)
    return text[start : end if end != -1 else len(text)]


def readme_keywords():
    rows = re.findall(r"^\| `(\w+)` \| `([^`]*)` \| (.+) \|$", readme_section("Using vux"), re.M)
    assert rows
    return {name: ast.literal_eval(default) for name, default, _ in rows}


def agree(documented, actual, what):
    missing = set(actual) - set(documented)
    extra = set(documented) - set(actual)
    assert not missing, f"{what} does not document {sorted(missing)}"
    assert not extra, f"{what} documents what analyze lacks: {sorted(extra)}"
    for name in set(documented) & set(actual):
        assert documented[name] == actual[name], f"{what}: {name}={documented[name]}, analyze has {actual[name]}"


def test_the_signature_shows_real_defaults():
    keywords = module_keywords()
    assert Ellipsis not in keywords.values()
    assert "Ellipsis" not in vux.analyze.__text_signature__
    assert keywords["hops"] == -1 and keywords["fanout_cap"] == 5
    assert inspect.signature(vux.analyze).parameters["hops"].kind is inspect.Parameter.KEYWORD_ONLY


def test_help_describes_every_keyword_with_its_default():
    found, described = docstring_keywords()
    actual = module_keywords()
    # The docstring is written from the module's own table, so it can lack nothing the
    # module has; what matters is that every keyword comes with a line of text.
    assert found == actual
    assert described == set(actual), f"no description for {sorted(set(actual) - described)}"


def test_the_stub_matches_analyze():
    agree(stub_keywords(), module_keywords(), "__init__.pyi")
    assert list(stub_keywords())[: len(module_keywords())] == list(module_keywords())


def test_the_readme_table_matches_analyze():
    agree(readme_keywords(), module_keywords(), "README's keyword table")
    assert list(readme_keywords()) == list(stub_keywords())


def stub_classes():
    tree = ast.parse(STUB.read_text())
    out = {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            out[node.name] = {n.name for n in node.body if isinstance(n, ast.FunctionDef)}
    return out


@pytest.mark.parametrize("name", ["Graph", "Callable", "Edge", "File", "Metrics", "RollupInfo"])
def test_the_stub_lists_every_public_attribute_of_each_class(name):
    cls = getattr(vux, name)
    actual = {a for a in vars(cls) if not a.startswith("_")}
    if "__len__" in vars(cls):
        actual.add("__len__")
    documented = stub_classes()[name]
    assert actual <= documented, f"{name}: the stub lacks {sorted(actual - documented)}"
    assert documented <= actual, f"{name}: the stub has {sorted(documented - actual)}"


def test_the_stub_covers_the_module_namespace():
    tree = ast.parse(STUB.read_text())
    names = {n.name for n in tree.body if isinstance(n, (ast.ClassDef, ast.FunctionDef))}
    assert set(vux.__all__) <= names | {"__version__"}


def test_the_installed_package_carries_its_stubs():
    package = pathlib.Path(vux.__file__).parent
    assert (package / "py.typed").is_file()
    assert (package / "__init__.pyi").read_text() == STUB.read_text()


def test_the_readme_configuration_example_is_read_by_an_analysis(tmp_path):
    (block,) = re.findall(r"```toml\n(.*?)```", readme_section("Using vux"), re.S)
    (tmp_path / "vux-deadcode.toml").write_text(block)
    src = tmp_path / "myapp"
    src.mkdir()
    (src / "cli.py").write_text("def main():\n    pass\n\n\ndef unused():\n    pass\n")
    graph = vux.analyze(src, dead_code=True, dead_code_confidence="low")
    marked = {c.qualified_name: c.unreferenced for c in graph.callables if not c.synthetic}
    assert marked["cli.unused"] is not None, marked


def test_the_readme_names_the_language_count():
    assert f"the {len(vux.languages())} language ids" in readme_section("Using vux")


def test_the_readme_first_example_leaves_out_the_tests_of_the_usual_layout(tmp_path, monkeypatch):
    # src/app/cli.py beside tests/test_cli.py, tests/ without an __init__.py, and then with one.
    call = re.search(r"^graph = (vux\.analyze\(.*\))(?:\s+#.*)?$", readme_section("Using vux"), re.M).group(1)
    (tmp_path / "src" / "app").mkdir(parents=True)
    (tmp_path / "src" / "app" / "__init__.py").write_text("")
    (tmp_path / "src" / "app" / "cli.py").write_text("def main():\n    helper()\n\n\ndef helper():\n    pass\n")
    (tmp_path / "tests").mkdir()
    (tmp_path / "tests" / "test_cli.py").write_text("from app.cli import main\n\n\ndef test_main():\n    main()\n")
    monkeypatch.chdir(tmp_path)
    for package in (False, True):
        if package:
            (tmp_path / "tests" / "__init__.py").write_text("")
        graph = eval(call, {"vux": vux})
        assert sorted(c.qualified_name for c in graph.callables) == ["app.cli.helper", "app.cli.main"]
        assert graph.callable("app.cli.main") is not None
