"""The dead-code configuration file, vux-deadcode.toml, as an analysis meets it.

Every analysis looks for the file and reads it before walking, so a malformed file stops
even a plain call-graph run. These tests write small trees under a temporary directory;
nothing above the temporary directory is expected to hold a vux-deadcode.toml.
"""

import pathlib

import pytest

import vux

CONFIG = "vux-deadcode.toml"
TOP_LEVEL_KEYS = "expected one of `roots`, `root_attributes`, `allow`, `framework`"


def project(base: pathlib.Path, config: "str | bytes | None") -> pathlib.Path:
    """base/src/main.py with the configuration text (if any) in base/."""
    src = base / "src"
    src.mkdir(parents=True)
    (src / "main.py").write_text("def main():\n    helper()\n\ndef helper():\n    pass\n")
    if config is not None:
        data = config if isinstance(config, bytes) else config.encode()
        (base / CONFIG).write_bytes(data)
    return src


def config_error(*args, **kwargs) -> str:
    with pytest.raises(vux.VuxError) as info:
        vux.analyze(*args, **kwargs)
    return str(info.value)


def test_an_unknown_top_level_key_stops_the_analysis(tmp_path):
    # Dead code is not asked for: the file is read on every run all the same.
    src = project(tmp_path, "foo = 1\n")
    message = config_error(str(src))
    config = tmp_path.resolve() / CONFIG
    assert message.startswith(f"in {config}: parsing dead-code configuration: ")
    assert "TOML parse error at line 1, column 1\n" in message
    assert message.endswith(f"unknown field `foo`, {TOP_LEVEL_KEYS}")


@pytest.mark.parametrize(
    "text, position, reason",
    [
        ('roots = "main"\n', "line 1, column 9", 'invalid type: string "main", expected a sequence'),
        ('roots = ["a", 2]\n', "line 1, column 15", "invalid type: integer `2`, expected a string"),
        ("[[allow]]\nreason = \"kept\"\n", "line 1, column 1", "missing field `name`"),
        (
            '[[allow]]\nname = "x"\nnote = "y"\n',
            "line 3, column 1",
            "unknown field `note`, expected `name` or `reason`",
        ),
        ('[[framework]]\nlanguage = "python"\n', "line 1, column 1", "missing field `id`"),
        ('[[framework]]\nid = "acme"\n', "line 1, column 1", "missing field `language`"),
        (
            '[[framework]]\nid = "acme"\nlanguage = "python"\nkind = "Network"\n',
            "line 4, column 8",
            "unknown variant `Network`, expected one of `network`, `queue`, `schedule`, `cli`, "
            "`ffi`, `lifecycle`, `test`, `public`",
        ),
        (
            '[[framework]]\nid = "acme"\nlanguage = "python"\nnode = 1\n',
            "line 4, column 8",
            "invalid type: integer `1`, expected a boolean",
        ),
        ('framework = [true]\n', "line 1, column 14", "invalid type: boolean `true`, expected struct FrameworkRule"),
        ('allow = [3]\n', "line 1, column 10", "invalid type: integer `3`, expected struct AllowEntry"),
        (
            'framework = [["acme"]]\n',
            "line 1, column 14",
            "invalid length 1, expected struct FrameworkRule with 13 elements",
        ),
        ("allow = [[]]\n", "line 1, column 10", "invalid length 0, expected struct AllowEntry with 2 elements"),
        (
            '[[framework]]\nid = "a"\nlanguage = "go"\nkind = { cli = {}, test = {} }\n',
            "line 4, column 8",
            "wanted exactly 1 element, more than 1 element",
        ),
    ],
)
def test_schema_messages(tmp_path, text, position, reason):
    src = project(tmp_path, text)
    message = config_error([src])
    assert message.startswith(f"in {tmp_path.resolve() / CONFIG}: parsing dead-code configuration: ")
    assert f"TOML parse error at {position}\n" in message
    assert message.endswith("\n" + reason)


def test_a_toml_syntax_error_shows_its_line(tmp_path):
    src = project(tmp_path, 'roots = ["a"]\nroots = ["b"]\n')
    message = config_error(src)
    assert message.startswith(f"in {tmp_path.resolve() / CONFIG}: parsing dead-code configuration: ")
    assert "TOML parse error at line 2, column " in message
    assert '\n2 | roots = ["b"]\n' in message


def test_the_first_error_in_the_file_is_reported(tmp_path):
    src = project(tmp_path, "roots = []\nzzz = 1\naaa = 2\n")
    assert config_error(src).endswith(f"unknown field `zzz`, {TOP_LEVEL_KEYS}")


def test_a_valid_file_with_every_form_lets_the_analysis_run(tmp_path):
    text = """\
roots = ["^main$", "glob:src.*"]
root_attributes = ["pytest.fixture"]

[[allow]]
name = "^old$"
reason = "kept for plugins"

[[framework]]
id = "acme"
language = "python"
kind = "network"
registrars = ["Add_Route"]
node = false
a_key_from_a_newer_version = true

[[framework]]
id = "positional"
language = "python"
kind = { cli = {} }
"""
    src = project(tmp_path, text)
    assert isinstance(vux.analyze(src), vux.Graph)


def test_empty_and_comment_only_files_are_accepted(tmp_path):
    for i, text in enumerate(["", "# nothing configured yet\n"]):
        src = project(tmp_path / str(i), text)
        vux.analyze(src)


def test_a_byte_order_mark_is_skipped(tmp_path):
    good = project(tmp_path / "good", b'\xef\xbb\xbfroots = ["^main$"]\n')
    vux.analyze(good)
    bad = project(tmp_path / "bad", b"\xef\xbb\xbffoo = 1\n")
    message = config_error(bad)
    # Positions count from the first character after the mark.
    assert "TOML parse error at line 1, column 1\n" in message
    assert "\n1 | foo = 1\n" in message


def test_text_that_is_not_utf8_is_a_reading_error(tmp_path):
    src = project(tmp_path, b'roots = ["\xff"]\n')
    message = config_error(src)
    assert message.startswith(f"reading {tmp_path.resolve() / CONFIG}: ")


def test_roots_names_the_file_and_no_search_takes_place(tmp_path):
    # A malformed file sits above the input; `roots` wins over it.
    src = project(tmp_path, "foo = 1\n")
    missing = tmp_path / "elsewhere.toml"
    message = config_error(src, roots=missing)
    assert message.startswith(f"reading {missing}: ")
    assert "parsing dead-code configuration" not in message

    chosen = tmp_path / "chosen.toml"
    chosen.write_text('roots = ["^main$"]\n')
    vux.analyze(src, roots=str(chosen))


def test_the_first_input_with_a_file_decides(tmp_path):
    good = project(tmp_path / "good", 'roots = ["^main$"]\n')
    bad = project(tmp_path / "bad", "foo = 1\n")
    vux.analyze([good, bad])  # the second input's file is never read
    message = config_error([bad, good])
    assert message.startswith(f"in {(tmp_path / 'bad').resolve() / CONFIG}: ")

    # An input without a file above it gives way to the next input.
    bare = project(tmp_path / "bare", None)
    message = config_error([bare, bad])
    assert message.startswith(f"in {(tmp_path / 'bad').resolve() / CONFIG}: ")


def test_an_input_file_is_searched_from_its_directory(tmp_path):
    src = project(tmp_path, "foo = 1\n")
    message = config_error(src / "main.py")
    assert message.startswith(f"in {tmp_path.resolve() / CONFIG}: ")


def test_the_current_directory_is_searched_last(tmp_path, monkeypatch):
    src = project(tmp_path / "tree", None)
    cwd = tmp_path / "cwd"
    cwd.mkdir()
    (cwd / CONFIG).write_text("foo = 1\n")
    monkeypatch.chdir(cwd)
    message = config_error(src)
    assert message.startswith(f"in {cwd.resolve() / CONFIG}: parsing dead-code configuration: ")
    assert message.endswith(f"unknown field `foo`, {TOP_LEVEL_KEYS}")

    # A file above the input comes first.
    (tmp_path / "tree" / CONFIG).write_text('roots = ["^main$"]\n')
    vux.analyze(src)


def test_a_directory_named_like_the_file_is_passed_over(tmp_path):
    src = project(tmp_path, "foo = 1\n")
    (src / CONFIG).mkdir()
    message = config_error(src)
    assert message.startswith(f"in {tmp_path.resolve() / CONFIG}: ")


def test_a_one_megabyte_line_is_quoted_as_a_short_window(tmp_path):
    line = 'roots = ["' + "a" * 500_000 + '", 7, "' + "b" * 500_000 + '"]'
    src = project(tmp_path, line + "\n")
    message = config_error(src)
    config = tmp_path.resolve() / CONFIG
    assert message == (
        f"in {config}: parsing dead-code configuration: TOML parse error at line 1, column 500014\n"
        "  |\n"
        "1 | \u2026" + "a" * 97 + '", 7, "' + "b" * 96 + "\u2026\n"
        "  |" + " " * 102 + "^\n"
        "invalid type: integer `7`, expected a string"
    )


def test_a_short_line_is_quoted_whole(tmp_path):
    src = project(tmp_path, 'roots = ["main", 7]\n')
    message = config_error(src)
    assert message.endswith(
        "TOML parse error at line 1, column 18\n"
        "  |\n"
        '1 | roots = ["main", 7]\n'
        "  |                  ^\n"
        "invalid type: integer `7`, expected a string"
    )
