"""The ``vux`` command: a thin layer over :func:`vux.analyze` and the renderers.

Every keyword of ``analyze`` has one flag here, spelled as the notices spell
it; the rendering goes to standard output (or ``-o FILE``, written in
pieces), the notices to standard error.
"""

from __future__ import annotations

import argparse
import contextlib
import errno
import os
import select
import stat
import sys
import textwrap
import unicodedata
import warnings

from . import _vux

FORMATS = ("mermaid", "json", "dot", "graphml")

# One row per keyword of `analyze`, in its order: (keyword, flag, group,
# kind, metavar, default as --help shows it, help). The kinds: "list"
# (repeatable, or comma-separated), "int:i32", "int:u32" and "int:workers" (an
# int in the range of analyze's field), "str", "choice:a|b", "flag" (a bare
# flag that passes True) and "negated" (a bare flag that passes False).
KEYWORDS = (
    ("filter", "--filter", "query", "list", "PATTERN", "none",
     "keep only callables whose qualified name matches (a regular expression, or glob:...)"),
    ("hops", "--hops", "query", "int:i32", "N", "-1 (taken as 1)",
     "keep callables within N calls of a --filter match (a negative N keeps 1); "
     "0 keeps the whole call paths through it"),
    ("max_paths", "--max-paths", "query", "int:u32", "N", "1000", "with --hops 0, keep at most N paths"),
    ("fanout_cap", "--fanout-cap", "query", "int:u32", "N", "5",
     "at most N candidates for a call known by its name alone"),
    ("report_unreferenced", "--report-unreferenced", "dead code", "flag", None, "off",
     "print the callables that no edge reaches instead of the graph (quick, no dead-code analysis)"),
    ("exclude_partial", "--exclude-partial", "query", "list", "TEXT", "none",
     "drop callables whose qualified name contains TEXT"),
    ("exclude_glob", "--exclude-glob", "query", "list", "GLOB", "none",
     "drop callables whose qualified name matches GLOB"),
    ("exclude_regex", "--exclude-regex", "query", "list", "REGEX", "none",
     "drop callables whose qualified name matches REGEX"),
    ("lang", "--lang", "input", "list", "ID", "every language",
     "analyze only these language ids (listed below)"),
    ("jobs", "--jobs", "input", "int:workers", "N", "0 (automatic)", "worker threads, at most 65535"),
    ("ignore_file", "--ignore-file", "input", "str", "FILE", "none",
     "read more ignore rules (gitignore syntax) from FILE; a FILE that cannot be read is an error"),
    ("skip_minified", "--skip-minified", "input", "flag", None, "off",
     "skip minified .js, .mjs, .cjs and .css files (*.min.* or dense text)"),
    ("include_external", "--include-external", "query", "flag", None, "off",
     "add nodes for calls into third-party code"),
    ("include_stdlib", "--include-stdlib", "query", "flag", None, "off",
     "add nodes for calls into the standard library"),
    ("dynamic_dispatch", "--dynamic-dispatch", "query", "flag", None, "off",
     "link virtual and interface calls to every override"),
    ("reference_edges", "--reference-edges", "query", "flag", None, "off",
     "keep edges for functions passed as values"),
    ("entry_nodes", "--no-entry-nodes", "query", "negated", None, "entry nodes on",
     "add no framework entry nodes (and no framework notices)"),
    ("include_tests", "--include-tests", "dead code", "flag", None, "off",
     "report test code, and code only tests use, as dead code too"),
    ("dead_code", "--dead-code", "dead code", "flag", None, "off",
     "mark callables that nothing live reaches (best effort)"),
    ("dead_code_confidence", "--dead-code-confidence", "dead code", "choice:high|medium|low", None, "high",
     "the lowest confidence band marked"),
    ("ignore_names", "--ignore-names", "dead code", "list", "PATTERN", "none",
     "never report callables whose name matches"),
    ("ignore_attributes", "--ignore-attributes", "dead code", "list", "PATTERN", "none",
     "never report callables carrying a matching attribute"),
    ("roots", "--roots", "dead code", "str", "FILE", "vux-deadcode.toml found above the inputs",
     "the dead-code configuration file to read"),
    ("since", "--since", "input", "str", "REV", "none",
     "keep what changed since the git revision REV and what it reaches"),
    ("rollup", "--rollup", "output", "str", "BUDGET", "none",
     "roll the graph up until it fits a token budget such as 100k"),
    ("rollup_by", "--rollup-by", "output", "str", "LEVEL", "none",
     "roll up to a fixed level: callable, type, module, file, package, dir:N, language"),
    ("rollup_format", "--rollup-format", "output", "choice:" + "|".join(FORMATS), None, "the --format",
     "the renderer a --rollup budget is measured against"),
    ("node_ids", "--node-ids", "output", "choice:short|hash", None, "short for mermaid, hash otherwise",
     "node-id scheme of the drawings; only with -t mermaid or a rollup measured in mermaid"),
    ("locations", "--locations", "output", "flag", None, "off",
     "label edges with their call sites; not with -t json unless a rollup is measured in another format, nor "
     "with a --rollup-by level that groups callables"),
    ("from_graph", "--from-graph", "input", "str", "FILE", "none",
     "replay a document written by an earlier -t json run instead of analyzing PATHs"),
)

# The keywords of `analyze` that are not flags, and why.
NOT_FLAGS = {
    "paths": "the positional PATHs",
    "progress": "drawn as a progress line when standard error is a terminal",
}

GROUPS = ("input", "query", "output", "dead code")


def _split_list(text: str) -> list[str]:
    """Items of a comma-separated value. A comma inside (), [] or {}, or after a
    backslash, is part of its item, so regular expressions and brace globs
    such as a{1,3} pass whole."""
    items, current, depth, i = [], [], 0, 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            current.append(text[i : i + 2])
            i += 2
            continue
        if c in "([{":
            depth += 1
        elif c in ")]}" and depth:
            depth -= 1
        if c == "," and depth == 0:
            items.append("".join(current))
            current = []
        else:
            current.append(c)
        i += 1
    items.append("".join(current))
    return [item for item in items if item]


_EXCERPT_CHARS = 200


def _excerpt(text: str) -> str:
    """Outside text as a message quotes it: whole up to 200 characters, else cut
    there with an ellipsis, so that a huge value cannot make a huge message."""
    return text if len(text) <= _EXCERPT_CHARS else text[:_EXCERPT_CHARS] + "\u2026"

# The fields of analyze that the int flags fill, by kind. Workers: 0 picks
# the count, and the pool never holds more than 65,535 (fewer on a small
# machine, with a notice), so the flag's real bounds are those.
_INT_RANGES = {"i32": (-(1 << 31), (1 << 31) - 1), "u32": (0, (1 << 32) - 1), "u64": (0, (1 << 64) - 1),
               "workers": (0, 65_535)}


def _int_in(kind: str):
    """argparse's type for an int flag: the value must fit analyze's field, and
    the message names the flag (argparse puts it in front)."""
    low, high = _INT_RANGES[kind]

    def convert(text: str) -> int:
        try:
            value = int(text, 10)
        except ValueError:
            raise argparse.ArgumentTypeError(f"invalid int value: {_excerpt(text)!r}") from None
        if not low <= value <= high:
            bounds = f"from {low} (automatic) to {high}" if kind == "workers" else f"from {low} to {high}"
            raise argparse.ArgumentTypeError(f"{_excerpt(text)} is out of range: N goes {bounds}")
        return value

    return convert


class _ListAction(argparse.Action):
    """A repeatable flag whose values may also be comma-separated. An empty
    value (`--lang ''`) is refused: it would mean no value at all, and the run
    would quietly take the default (every language, no filter)."""

    def __call__(self, parser, namespace, values, option_string=None):
        given = _split_list(values)
        if not given:
            raise argparse.ArgumentError(self, f"expected a value, got {values!r}")
        items = list(getattr(namespace, self.dest) or [])
        items.extend(given)
        setattr(namespace, self.dest, items)


def _default_text(default: str) -> str:
    return f" (default: {default})"


def _epilog() -> str:
    languages = textwrap.fill(", ".join(_vux.languages()), width=76, initial_indent="  ", subsequent_indent="  ",
                              break_on_hyphens=False)
    return (
        "Lists repeat (--lang python --lang go) or take commas (--lang python,go).\n\n"
        f"Language ids (--lang):\n{languages}\n\n"
        "Exit status: 0 done, 1 analysis or output error, 2 bad usage, 130 interrupted."
    )


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="vux",
        usage="vux PATH... [options]",
        description="Build the call graph of source trees and print it.",
        epilog=_epilog(),
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    parser.add_argument("--version", action="version", version=f"vux {_vux.__version__}")
    parser.add_argument("paths", nargs="*", metavar="PATH", help="files or directories to analyze")
    groups = {name: parser.add_argument_group(name) for name in GROUPS}

    out = groups["output"]
    # No default here: whether -t was given decides what an answer of its
    # own (--report-unreferenced, --why-live, --write-roots) refuses.
    out.add_argument("-t", "--format", choices=FORMATS,
                     help="what to print" + _default_text("mermaid"))
    out.add_argument("-o", "--output", metavar="FILE",
                     help="write the output to FILE, in pieces, instead of standard output")

    for keyword, flag, group, kind, metavar, default, text in KEYWORDS:
        g = groups[group]
        text = text + _default_text(default)
        # Two short forms: the notices speak of "-n 0" for --hops 0.
        names = [flag] + {"--jobs": ["-j"], "--hops": ["-n"]}.get(flag, [])
        if kind == "list":
            g.add_argument(*names, dest=keyword, action=_ListAction, metavar=metavar, help=text)
        elif kind.startswith("int:"):
            g.add_argument(*names, dest=keyword, type=_int_in(kind[len("int:"):]), metavar=metavar, help=text)
        elif kind == "str":
            g.add_argument(*names, dest=keyword, metavar=metavar, help=text)
        elif kind.startswith("choice:"):
            g.add_argument(*names, dest=keyword, choices=kind[len("choice:"):].split("|"), help=text)
        elif kind == "flag":
            g.add_argument(*names, dest=keyword, action="store_const", const=True, help=text)
        elif kind == "negated":
            g.add_argument(*names, dest=keyword, action="store_const", const=False, help=text)
        else:  # pragma: no cover - a row of the table above with a new kind
            raise AssertionError(kind)

    dead = groups["dead code"]
    dead.add_argument("--why-live", dest="why_live", action=_ListAction, metavar="PATTERN",
                      help="print whether the matching callables are live, and the path from a root"
                      + _default_text("none"))
    dead.add_argument("--write-roots", action="store_true",
                      help="print a vux-deadcode.toml that accepts every current finding"
                      + _default_text("off"))
    out.add_argument("--framework-coverage", action="store_true",
                     help="print the framework coverage report even when no framework is seen, and list every "
                     "framework seen without rules with the reason (without it, a tree with frameworks gets the "
                     "report, with seven or more such frameworks summed up in one line)" + _default_text("off"))
    out.add_argument("--timings", action="store_true",
                     help="print the time spent in each phase to standard error" + _default_text("off"))
    return parser


def _keywords(args: argparse.Namespace) -> dict:
    """The analyze keywords the user gave; the rest keep analyze's defaults."""
    given = {}
    for keyword, *_ in KEYWORDS:
        value = getattr(args, keyword)
        if value is not None:
            given[keyword] = value
    if "rollup_format" not in given and (args.rollup is not None or args.rollup_by is not None):
        given["rollup_format"] = args.format
    return given


class _ProgressLine:
    """One line on a terminal, redrawn in place and cleared at the end."""

    def __init__(self, stream):
        self.stream = stream
        self.drawn = False

    def __call__(self, done: int, total: int, stage: str) -> None:
        self.stream.write(f"\r\x1b[Kvux: {stage}: {done}/{total} files")
        self.stream.flush()
        self.drawn = True

    def clear(self) -> None:
        if self.drawn:
            self.stream.write("\r\x1b[K")
            self.stream.flush()
            self.drawn = False


def format_why_live(entries: list[dict]) -> str:
    lines = []
    for entry in entries:
        lines.append(f"{entry['qualified_name']}: {entry['label']}")
        root = entry["root"]
        if root is not None:
            lines.append(f"  root: {root['qualified_name']} ({root['kind']}, {root['class']}): {root['reason']}")
        for step in entry["path"]:
            where = f"{step['file_path']}:{step['start_line']}" if step["file_path"] else "?"
            lines.append(f"  -> {step['qualified_name']}  [{where}; {step['via']}, line {step['site_line']}, "
                         f"{step['confidence']}]")
        if entry["weakest"] is not None:
            lines.append(f"  weakest link: {entry['weakest']}")
    return "".join(line + "\n" for line in lines)


def format_unreferenced(entries: list[dict]) -> str:
    lines = []
    for entry in entries:
        where = f"{entry['path']}:{entry['start_line']}: " if entry["path"] else ""
        label = f"  [{entry['framework_label']}]" if entry["framework_label"] else ""
        lines.append(f"{where}{entry['qualified_name']}{label}")
    return "".join(line + "\n" for line in lines)


def format_timings(timers: list, counters: list) -> str:
    lines = ["vux: phase timings (ms, spans):"]
    width = max((len(name) for name, _, _ in timers + counters), default=0)
    for name, total_ns, count in timers:
        lines.append(f"  {name:<{width}}  {total_ns / 1e6:12.1f}  {count:>9}")
    if counters:
        lines.append("vux: counters:")
        for name, _, count in counters:
            lines.append(f"  {name:<{width}}  {count:>12}")
    return "".join(line + "\n" for line in lines)


def _visible(text: str) -> str:
    """Control characters as \\u{..}: a message may quote a name from outside
    (a path the walk met), which must not restyle the terminal."""
    return "".join(f"\\u{{{ord(c):x}}}" if unicodedata.category(c) == "Cc" else c for c in text)


def _one_line(message: str) -> str:
    return _visible("; ".join(part.strip() for part in str(message).splitlines() if part.strip()))


def _lines(message: str) -> str:
    """A message of several lines (a replay's refusal, one option and its
    reason per line) as it was written, each line whole."""
    return "\n".join(_visible(line.rstrip()) for line in str(message).splitlines() if line.strip())


def _is_open(fd: int) -> bool:
    try:
        os.fstat(fd)
    except OSError:
        return False
    return True


def _null_onto(fd: int) -> None:
    """Puts /dev/null on `fd`: on a descriptor the command was started without,
    so that no file the run opens takes its number (a stray write meant for
    the terminal must not land in the output file); on one whose reader left,
    so that the interpreter's flush at exit has nothing to complain of."""
    try:
        null = os.open(os.devnull, os.O_RDWR)
    except OSError:
        return
    if null != fd:
        os.dup2(null, fd)
        os.close(null)


class _Diagnostics:
    """Standard error, for the notices, the timings and the messages. It may
    be closed from the start (`2>&-`) or fail later (its reader left, its disk
    is full): the notices are lost then, never the graph, and a failure
    after the start makes the exit status 1."""

    def __init__(self):
        self.stream = sys.stderr
        self.failed = False
        if self.stream is None and not _is_open(2):
            _null_onto(2)

    def write(self, text: str) -> None:
        if self.stream is None:
            return
        try:
            self.stream.write(text)
            self.stream.flush()
        except (OSError, ValueError):
            self.give_up()

    def flush(self) -> None:
        pass

    def give_up(self) -> None:
        self.stream = None
        self.failed = True
        # What the stream still buffers must not fail again at exit.
        _null_onto(2)

    def isatty(self) -> bool:
        return self.stream is not None and self.stream.isatty()


_PIECE_CHARS = 1 << 20


def _write_all(fd: int, data: bytes) -> None:
    """Writes all of `data`: a pipe takes part of it per call, and one that
    another process made non-blocking (the descriptor is shared) takes
    nothing while it is full."""
    view = memoryview(data)
    while view:
        try:
            view = view[os.write(fd, view):]
        except BlockingIOError:
            select.select([], [fd], [])


def _write_text(text: str, path: str | None) -> None:
    if path is None:
        # Straight to the descriptor, in pieces, as UTF-8 whatever the locale:
        # the same bytes as -o FILE.
        for start in range(0, len(text), _PIECE_CHARS):
            _write_all(1, text[start : start + _PIECE_CHARS].encode("utf-8"))
    else:
        _vux._replace_file(path, text.encode("utf-8"))


def _render(graph, args) -> None:
    fmt = args.format
    node_ids = args.node_ids if fmt == "mermaid" else None
    locations = bool(args.locations) and fmt != "json"
    if args.output is not None:
        graph.write(args.output, format=fmt, node_ids=node_ids, locations=locations)
        return
    if fmt == "mermaid":
        text = graph.to_mermaid(node_ids=node_ids, locations=locations)
    elif fmt == "json":
        text = graph.to_json()
    elif fmt == "dot":
        text = graph.to_dot(locations=locations)
    else:
        text = graph.to_graphml(locations=locations)
    _write_text(text, None)


def _refuse_drawing_settings(parser: argparse.ArgumentParser, args: argparse.Namespace) -> None:
    """The combinations Graph.write refuses. A setting the printed format has
    no use for still counts when a rollup budget is measured in a format
    that has."""
    rolled_up = args.rollup is not None or args.rollup_by is not None
    measured = (args.rollup_format or args.format) if rolled_up else None
    if args.node_ids is not None and "mermaid" not in (args.format, measured):
        parser.error(f"--node-ids applies to -t mermaid only, not -t {args.format}")
    if args.locations and args.format == "json" and measured in (None, "json"):
        parser.error("--locations does not apply to -t json")


# What shapes a drawing of the graph, which an answer of its own replaces.
_DRAWING = ("rollup", "rollup_by", "rollup_format", "node_ids", "locations", "format")

# The flags that make the run print an answer of its own instead of the
# graph, in the order the run honours them: each drops the flags listed
# with it, so giving both is a usage error, not a silent choice.
_OWN_ANSWERS = (
    ("report_unreferenced", "--report-unreferenced",
     "prints the callables no edge reaches in the whole graph, as plain text",
     ("why_live", "write_roots", "dead_code", "filter", "exclude_partial", "exclude_glob", "exclude_regex", "since",
      *_DRAWING)),
    ("why_live", "--why-live", "prints its answer for the whole graph, as plain text",
     ("write_roots", "filter", "exclude_partial", "exclude_glob", "exclude_regex", "since", *_DRAWING)),
    ("write_roots", "--write-roots", "prints a vux-deadcode.toml, not the graph", _DRAWING),
)


def _flag_of(args: argparse.Namespace, dest: str) -> str:
    if dest == "format":
        return f"-t {args.format}"
    return "--" + dest.replace("_", "-")


def _refuse_combinations(parser: argparse.ArgumentParser, args: argparse.Namespace) -> None:
    """The flags the run would drop beside an answer of its own."""
    for dest, flag, answer, dropped in _OWN_ANSWERS:
        if not getattr(args, dest):
            continue
        for other in dropped:
            if getattr(args, other) not in (None, False, []):
                parser.error(f"{flag} cannot be combined with {_flag_of(args, other)}: {flag} {answer}")


# The flags whose patterns the run compiles, and how it compiles them.
_PATTERN_FLAGS = (
    ("filter", "filter", None),
    ("exclude_glob", "exclude_glob", None),
    ("exclude_regex", "exclude_regex", None),
    ("ignore_names", "name", "--ignore-names"),
    ("ignore_attributes", "name", "--ignore-attributes"),
    ("why_live", "name", "--why-live"),
)


def _given(args: argparse.Namespace, dest: str) -> bool:
    # (0 is a value given: `-n 0` compares equal to False.)
    value = getattr(args, dest)
    return value is not None and value is not False and value != []


# The flags that do nothing without another, each with a test of whether the
# other was given and the text of the refusal: a flag the run would drop
# without a word is a usage error, not a silent no-op.
_NEEDS = (
    ("hops", lambda a: a.filter or a.since is not None,
     "--hops needs --filter: it keeps the callables within N calls of a --filter (or --since) match"),
    ("max_paths", lambda a: a.hops == 0,
     "--max-paths needs --hops 0: it caps the call paths that -n 0 keeps"),
    ("rollup_format", lambda a: a.rollup is not None or a.rollup_by is not None,
     "--rollup-format needs --rollup (or --rollup-by): it names the renderer a rollup is measured against"),
    ("include_tests", lambda a: a.dead_code or a.why_live or a.write_roots,
     "--include-tests needs --dead-code: it reports test code as dead code too"),
    ("dead_code_confidence", lambda a: a.dead_code,
     "--dead-code-confidence needs --dead-code: it names the lowest band the dead-code analysis marks"),
    ("ignore_names", lambda a: a.dead_code or a.write_roots,
     "--ignore-names needs --dead-code: it keeps matching callables out of the dead-code findings"),
    ("ignore_attributes", lambda a: a.dead_code or a.write_roots,
     "--ignore-attributes needs --dead-code: it keeps matching callables out of the dead-code findings"),
    ("framework_coverage", lambda a: a.entry_nodes is None,
     "--framework-coverage cannot be combined with --no-entry-nodes: without entry nodes no framework is matched"),
)

# Flags that dead code overrides: its analysis leaves out the calls that leave
# the analysed code, so asking for their nodes beside it does nothing.
_DEAD_CODE_DROPS = ("include_external", "include_stdlib")


def _refuse_idle_flags(parser: argparse.ArgumentParser, args: argparse.Namespace) -> None:
    """The flags that would change nothing in the run as given."""
    for dest, honoured, message in _NEEDS:
        if _given(args, dest) and not honoured(args):
            parser.error(message)
    if args.dead_code or args.why_live or args.write_roots:
        flag = "--dead-code" if args.dead_code else "--why-live" if args.why_live else "--write-roots"
        for dest in _DEAD_CODE_DROPS:
            if _given(args, dest):
                parser.error(f"{_flag_of(args, dest)} cannot be combined with {flag}: dead code leaves out the "
                             "calls that leave the analysed code")


def _refuse_bad_patterns(parser: argparse.ArgumentParser, args: argparse.Namespace) -> None:
    """A pattern that does not compile is a value the flag does not take: said
    before the analysis, not after it."""
    for dest, kind, flag in _PATTERN_FLAGS:
        texts = getattr(args, dest)
        if not texts:
            continue
        problem = _vux._check_patterns(kind, texts)
        if problem is not None:
            parser.error(_one_line(problem if flag is None else f"{flag}: {problem}"))


def _output_problem(path: str) -> OSError | None:
    """Why -o PATH could not be written, found before the analysis; None when
    it can be tried. Nothing is created or cut here: a failed run leaves an
    earlier file as it was."""
    if not path:
        return FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT), path)
    try:
        st = os.stat(path)
    except FileNotFoundError:
        st = None
    except OSError as e:
        return e
    if st is not None:
        if stat.S_ISDIR(st.st_mode):
            return IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), path)
        if stat.S_ISREG(st.st_mode) and not os.access(path, os.W_OK):
            return _write_refused(path, path)
        return None
    parent = os.path.dirname(path) or "."
    try:
        pst = os.stat(parent)
    except OSError as e:
        return type(e)(e.errno, e.strerror, path)
    if not stat.S_ISDIR(pst.st_mode):
        return NotADirectoryError(errno.ENOTDIR, os.strerror(errno.ENOTDIR), path)
    if not os.access(parent, os.W_OK | os.X_OK):
        return _write_refused(parent, path)
    return None


def _write_refused(where: str, path: str) -> OSError:
    """The error of a file `os.access` says cannot be written: a read-only
    file system is said as such, not as a permission the user could change."""
    code = errno.EACCES
    try:
        if os.statvfs(where).f_flag & os.ST_RDONLY:
            code = errno.EROFS
    except OSError:
        pass
    return OSError(code, os.strerror(code), path)


def _os_error_line(e: OSError) -> str:
    where = f": {e.filename}" if e.filename is not None else ""
    return f"{e.strerror or e}{where}"


@contextlib.contextmanager
def _warnings_as_notices(err: _Diagnostics):
    """A warning of the module (-o FILE overwritten in place, as its directory
    refuses a temporary file) is a notice like the run's own, whatever the
    interpreter's warning filters say."""
    with warnings.catch_warnings():
        warnings.simplefilter("always", RuntimeWarning)
        warnings.showwarning = lambda message, *_: err.write(f"vux: {message}\n")
        yield


def main(argv: list[str] | None = None) -> int:
    err = _Diagnostics()
    try:
        with _warnings_as_notices(err):
            return _run(argv, err)
    except KeyboardInterrupt:
        err.write("vux: interrupted\n")
        return 130
    except MemoryError as e:
        err.write(f"vux: error: out of memory{': ' + _one_line(e) if str(e) else ''}\n")
        return 1
    except Exception as e:  # noqa: BLE001 - the last line of defence: one line, never a traceback
        err.write(f"vux: error: {type(e).__name__}: {_one_line(e)}\n")
        return 1


def _run(argv: list[str] | None, err: _Diagnostics) -> int:
    parser = build_parser()
    args = parser.parse_args(argv)
    if not args.paths and args.from_graph is None:
        parser.error("give at least one PATH (or --from-graph FILE)")
    _refuse_combinations(parser, args)
    if args.format is None:
        args.format = "mermaid"
    _refuse_drawing_settings(parser, args)
    _refuse_idle_flags(parser, args)
    _refuse_bad_patterns(parser, args)
    if args.output is None and not _is_open(1):
        err.write("vux: error: standard output is closed: give -o FILE\n")
        return 1
    if args.output is not None:
        problem = _output_problem(args.output)
        if problem is not None:
            err.write(f"vux: error: {_os_error_line(problem)}\n")
            return 1
    settings = (args.why_live or [], args.write_roots, args.framework_coverage, args.timings)
    progress = _ProgressLine(err) if err.isatty() else None
    try:
        try:
            graph, extras = _vux._analyze_cli(settings, args.paths, progress=progress, **_keywords(args))
        except (ValueError, TypeError) as e:
            # A flag's value that analyze refused: a usage error.
            parser.error(_lines(e))
        finally:
            if progress is not None:
                progress.clear()
        for notice in graph.notices:
            err.write(notice + "\n")
        if args.timings:
            err.write(format_timings(extras["timers"], extras["counters"]))
        # A run that ended with an answer of its own prints it instead of the graph.
        if extras["unreferenced"] is not None:
            _write_text(format_unreferenced(extras["unreferenced"]), args.output)
        elif extras["why_live"] is not None:
            _write_text(format_why_live(extras["why_live"]), args.output)
        elif extras["baseline"] is not None:
            _write_text(extras["baseline"], args.output)
        else:
            _render(graph, args)
    except _vux.VuxError as e:
        err.write(f"vux: error: {_one_line(e)}\n")
        return 1
    except BrokenPipeError:
        # The reader went away (`vux . | head`): nothing more can be said,
        # and the interpreter's own flush at exit must not complain either.
        _null_onto(1)
        return 1
    except OSError as e:
        err.write(f"vux: error: {_os_error_line(e)}\n")
        return 1
    return 1 if err.failed else 0
