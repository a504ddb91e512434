"""kv files through vux.analyze: the callables the kivy plugin makes of rules and event
handlers, the links from them to the Python methods they call, hostile kv text, and the
committed kv parser being the one its grammar generates."""
import hashlib
import os
import pathlib
import subprocess

import pytest

from graph_rows import analyze, edge_rows

ROOT = pathlib.Path(__file__).resolve().parents[2]
GRAMMAR = ROOT / "src" / "lang" / "kv_grammar"

FORM_PY = """\
    class MyForm:
        def save(self): pass
    """


def kv_callables(graph):
    return [c for c in graph.callables if c.language == "kivy"]


def test_a_handler_in_a_rule_is_a_callable_that_links_to_its_classs_method(tmp_path):
    g = analyze(tmp_path, {
        "k/Main.kv": """\
            <MyForm>:
                Button:
                    on_press: root.save()
            """,
        "k/app.py": FORM_PY,
    })
    [handler] = kv_callables(g)
    assert (handler.qualified_name, handler.simple_name, handler.kind, handler.signature_hint,
            handler.attributes, handler.start_line) == (
        "MyForm.on_press:3", "on_press", "method", "on_press: \u2026", ["kv-binding"], 3)
    assert [row for row in edge_rows(g) if row[2] == "ffi"] == [
        ("MyForm.on_press:3", "app.MyForm.save", "ffi", "high", "ffi-linker", 3)]


@pytest.mark.parametrize("kv,expected", [
    # A binding's call inside a rule: the rule's region gets its callable.
    ("<MyForm>:\n    Button:\n        text: app.title()\n", [("MyForm.kv_rule:1", "\u2026")]),
    # The same widget outside every rule: a binding makes no callable.
    ("Button:\n    text: app.title()\n", []),
])
def test_a_binding_is_enclosed_by_its_rule_only(tmp_path, kv, expected):
    g = analyze(tmp_path, {"k/Main.kv": kv, "k/app.py": FORM_PY})
    assert [(c.qualified_name, c.signature_hint) for c in kv_callables(g)] == expected


def test_calls_on_the_app_and_on_a_bound_attribute_reach_the_classes_they_name(tmp_path):
    g = analyze(tmp_path, {
        "k/game.kv": """\
            <GameScreen>:
                Button:
                    on_press: app.start_game()
                    on_release: root.player.jump()
                    on_touch_down: save()
            """,
        "k/main.py": """\
            from kivy.app import App

            class Hero:
                def jump(self): pass

            class Villain:
                def jump(self): pass

            class GameScreen:
                player = Hero()

            class GameApp(App):
                def build(self):
                    return GameScreen()
                def start_game(self): pass

            class Other:
                def start_game(self): pass

            def save(): pass
            """,
    })
    assert [row[:4] for row in edge_rows(g) if row[2] == "ffi"] == [
        ("GameScreen.on_press:3", "main.GameApp.start_game", "ffi", "high"),
        ("GameScreen.on_release:4", "main.Hero.jump", "ffi", "high"),
        # One Python function of the name, called bare: linked, less sure.
        ("GameScreen.on_touch_down:5", "main.save", "ffi", "medium"),
    ]
    # The kv calls reach Python through the linker alone.
    assert {row[2] for row in edge_rows(g) if row[0].startswith("GameScreen.")} == {"ffi"}


def test_a_kv_call_no_python_callable_bears_stays_unresolved(tmp_path):
    g = analyze(tmp_path, {"k/Main.kv": "<MyForm>:\n    on_press: root.nowhere()\n", "k/app.py": FORM_PY})
    [record] = [u for u in g.to_dict()["unresolved"] if u["name"] == "nowhere"]
    assert record["reason"] == {"stage": "no-candidate-cross-file"}
    assert record["receiver_hint"] == "root"


def test_unclosed_calls_on_every_line(tmp_path):
    # "f(" on 100,000 lines under a rule header: every line is a call nested in the one
    # before, which a naive scan reads to the end of the file once per line. About a
    # second on one worker, minutes if quadratic: bench/scaling times it.
    g = analyze(tmp_path, {"k/Deep.kv": "<Form>:\n" + "f(\n" * 100_000}, jobs=1)
    assert [f.parse_status for f in g.files] == ["error"]
    assert g.metrics.unresolved_calls == 100_000


def _sha256(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def test_the_committed_parser_is_the_one_generated_from_the_grammar():
    # scripts/regenerate-kv-grammar writes parser.c and records what it was made from.
    lines = [l for l in (GRAMMAR / "parser.stamp").read_text().splitlines() if not l.startswith("#")]
    cli = next(l.split()[1] for l in lines if l.startswith("tree-sitter-cli "))
    recorded = dict(reversed(l.split()) for l in lines if not l.startswith("tree-sitter-cli "))
    assert recorded.keys() == {"grammar.js", "tree-sitter.json", "parser.c"}
    for name, digest in recorded.items():
        assert _sha256(GRAMMAR / name) == digest, (
            f"{name} changed since parser.c was generated: run scripts/regenerate-kv-grammar")
    pinned = (ROOT / "scripts" / "tree-sitter").read_text()
    assert f"version={cli}\n" in pinned, "the stamp names another tree-sitter CLI than the pinned one"


def test_regenerating_the_parser_gives_the_committed_one():
    # Only where the pinned CLI has been built already: building it takes minutes.
    cache = pathlib.Path(os.environ.get("VUX_CACHE") or pathlib.Path.home() / ".cache" / "vux")
    version = next(l.split("=", 1)[1] for l in (ROOT / "scripts" / "tree-sitter").read_text().splitlines()
                   if l.startswith("version="))
    if not (cache / "tools" / f"tree-sitter-cli-{version}" / "bin" / "tree-sitter").exists():
        pytest.skip("the tree-sitter CLI is not built in the vux cache")
    result = subprocess.run([str(ROOT / "scripts" / "regenerate-kv-grammar"), "--check"],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
