"""Seeded hostile source files, analysed one by one in child processes.

Shared by the quick round in the test suite (test_fuzz.py) and the long one in bench/fuzz.
Every file goes through `vux.analyze` in a child interpreter, so a crash in a grammar or in
our own code shows up as a signal instead of taking the runner down. The child announces
each file before it starts and reports its time, peak RSS and parse status after it; the
parent waits for each file only up to the time bound, so a stall is pinned to its file and
the remaining files go to a fresh child. The peak RSS is the child's `ru_maxrss`, which only
grows, so the first file that crosses the memory bound is the one charged with it. An
address-space limit on the child keeps a runaway file from taking the machine with it.
"""
from __future__ import annotations

import json
import os
import random
import re
import resource
import select
import signal
import string
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor, as_completed
from dataclasses import dataclass, field
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
PLUGINS = REPO / "src" / "lang" / "plugins"


def extensions_by_language(plugins: Path = PLUGINS) -> dict[str, list[str]]:
    """Language id -> its extensions, read off each language's spec so new plugins are covered."""
    out: dict[str, list[str]] = {}
    for source in sorted(plugins.glob("*.cpp")):
        text = source.read_text()
        spec = re.search(r'LanguageSpec \w+\{.*?\.id = "([\w-]+)".*?\.extensions = (k\w+)', text, re.S)
        if spec is None:
            continue
        table = re.search(spec.group(2) + r"\[\] = \{([^}]*)\}", text)
        out[spec.group(1)] = re.findall(r'"([^"]*)"', table.group(1)) if table else []
    return out


# --- inputs -------------------------------------------------------------------------------

BRACKETS = ["()", "[]", "{}", "<>"]
# Openers that put a lexer or an external scanner into a mode it must get out of again.
RUNS = ['"', "'", "`", '"""', "'''", "<<", "<<EOF\n", "<<~A ", "<<'X' ", "<<-", "/*", "(*",
        "{-", "--[[", "#|", "#[", "/", "$(", "${", '"${', '"$(', "@\"", "r#\"", "q{", "%w(", "\\", "#", ":"]
# Keywords and punctuation shared by most of the languages; random sequences of them reach
# far more grammar states than random characters do.
TOKENS = """
def fn func function fun sub proc method class struct enum trait interface impl module
namespace package import use require include from as let var val const mut static pub
private public protected if then else elif elsif unless end do done while for foreach in
of loop until repeat break continue return yield await async match case when with try
catch except finally throw raise begin rescue ensure lambda new this self super nil null
None true false and or not is where select type data object extends implements template
typename defmacro defn let* where deriving instance forall begin end entity architecture
always module endmodule wire reg assign @ # $ % ^ & * - + = == != <= >= => -> <- :: : ; ,
. .. ... ? ! | || && ~ / \\ ( ) [ ] { } < > " ' ` \n \t x y f g _ 0 1 42 3.14 0x1F 'a' "s"
""".split()


# Single characters whose long runs sent an external scanner across the rest of the run at
# each of its offsets, a parse quadratic in the run's length (Dart and Scala backticks,
# Swift '#'): every ASCII punctuation character, the blanks, a letter and a digit.
LONG_RUN_CHARS = string.punctuation + " \n\ta0"


def long_runs(n: int) -> list[tuple[str, bytes]]:
    return [(f"long{c!r}", (c * n).encode()) for c in LONG_RUN_CHARS]


def is_long_run(kind: str) -> bool:
    return kind.startswith("long")


def parse_limit_seconds(size: int) -> float:
    """The parse time limit of a file of `size` bytes: 1 s and 7 s per MiB."""
    return 1.0 + -(-size * 7_000 // 2**20) / 1000


def _nesting(n: int) -> list[tuple[str, bytes]]:
    out = []
    for pair in BRACKETS:
        o, c = pair
        out.append((f"nest{pair}", (o * n + c * n).encode()))
        out.append((f"open{o}", (o * n).encode()))
    return out


def _runs(n: int) -> list[tuple[str, bytes]]:
    return [(f"run{r!r}", (r * max(1, n // len(r))).encode()) for r in RUNS]


def _random_tokens(rng: random.Random, size: int) -> bytes:
    parts, total = [], 0
    while total < size:
        t = rng.choice(TOKENS).replace("\\n", "\n").replace("\\t", "\t")
        parts.append(t)
        parts.append(rng.choice(" \n"))
        total += len(t) + 1
    return "".join(parts).encode()


def _random_printable(rng: random.Random, size: int) -> bytes:
    alphabet = [chr(c) for c in range(32, 127)] + ["\n"] * 4
    return "".join(rng.choice(alphabet) for _ in range(size)).encode()


def _invalid_utf8(rng: random.Random, size: int) -> bytes:
    # Stray continuation bytes, truncated and overlong sequences, encoded surrogates and
    # bytes that are never valid, between plain tokens.
    bad = [b"\x80", b"\xbf", b"\xc0\xaf", b"\xe0\x80", b"\xed\xa0\x80", b"\xf4\x90\x80\x80",
           b"\xfe", b"\xff", b"\xf0\x9f\x98", b"\xc3"]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(bad) if rng.random() < 0.3 else rng.choice(TOKENS).encode() + b" "
    return bytes(out)


def _high_code_points(rng: random.Random, size: int) -> bytes:
    # Valid UTF-8 past U+00FF after sigils and openers: a scanner that hands the lookahead
    # to a <ctype.h> function indexes past its table on these.
    high = ["\u0100", "\u00ff", "\u2028", "\ufeff", "\uffff", "\U0001f600", "\U000e0001",
            "\U0010ffff"]
    lead = ["$", "@", "%", "{", "{1..", "<<", "\\", "'", '"', "#", "`", ":", "."]
    parts, total = [], 0
    while total < size:
        t = rng.choice(lead) + rng.choice(high) if rng.random() < 0.5 else rng.choice(TOKENS)
        parts.append(t + rng.choice(" \n"))
        total += len(t.encode()) + 1
    return "".join(parts).encode()


def _with_nuls(rng: random.Random, size: int) -> bytes:
    text = bytearray(_random_tokens(rng, size))
    for _ in range(max(1, size // 50)):
        text[rng.randrange(len(text))] = 0
    return bytes(text)


def hostile_inputs(seed: int, nest: int, run: int, size: int,
                   long_run: int = 0) -> list[tuple[str, bytes]]:
    """The same list for the same arguments: (kind, content) pairs.

    `nest` is the bracket depth, `run` the length of each run of openers in characters,
    `size` the length of the random texts in bytes, `long_run` the length of the runs of
    LONG_RUN_CHARS (0: none).
    """
    rng = random.Random(seed)
    return (_nesting(nest) + _runs(run) + [
        ("tokens", _random_tokens(rng, size)),
        ("printable", _random_printable(rng, size)),
        ("utf8", _invalid_utf8(rng, size)),
        ("unicode", _high_code_points(rng, size)),
        # At the very end of the file, where the scanner looks at it last.
        *[(f"sigil-end{i}", (lead + "\U0010ffff").encode())
          for i, lead in enumerate(["$", "@", "%", "{", "echo {", "{1.."])],
        ("nul", _with_nuls(rng, size)),
    ] + (long_runs(long_run) if long_run else []))


# --- running ------------------------------------------------------------------------------

# Runs in the child: one line before each file so a stall is attributed, one after.
CHILD = r"""
import json, resource, sys, time
import vux
for path in sys.argv[1:]:
    print(json.dumps({"start": path}), flush=True)
    t, c = time.perf_counter(), time.process_time()
    g = vux.analyze(path, jobs=1)
    secs, cpu = time.perf_counter() - t, time.process_time() - c
    status = [f.parse_status for f in g.files]
    # Why a file was not analysed (its parse stopped at a limit), in the run's words.
    stop = next((line.strip() for n in g.notices if " not analyzed:" in n for line in n.split("\n")[1:]), "")
    # The process's own high-water mark: ru_maxrss also counts the parent's resident
    # size at the fork, which in a long test session dwarfs the child's.
    rss = next(int(l.split()[1]) for l in open("/proc/self/status") if l.startswith("VmHWM:")) / 1024
    print(json.dumps({"done": path, "secs": secs, "cpu": cpu, "mb": rss, "status": status, "stop": stop}),
          flush=True)
"""


@dataclass
class Outcome:
    path: str
    kind: str
    secs: float = 0.0
    cpu: float = 0.0  # the child's CPU seconds on the file
    mb: float = 0.0
    status: list = field(default_factory=list)
    failure: str = ""  # empty: passed
    size: int = 0  # of the input, in bytes
    stop: str = ""  # why the run did not analyse the file, when it did not


@dataclass
class Bounds:
    seconds: float = 30.0  # per file, from its start to its result
    mb: float = 1024.0  # peak RSS of the child, interpreter included
    # The child's CPU seconds on a file (None: no bound): unlike the time to its result,
    # the same on a busy machine as on an idle one.
    cpu_seconds: float | None = None
    # A long single-character run is bound by its file's parse time limit, in CPU time,
    # plus this much for the rest of the analysis: a parse that ends just inside its limit
    # leaves a tree to check and the memory it held to give back (a Dart run of 1 MB of
    # '~' holds 850 MB, and the system's time to give it back is over a second).
    past_limit_seconds: float = 2.0
    startup_seconds: float = 30.0  # importing vux in a fresh child


def _address_space_mb(bound_mb: float) -> float:
    # Room for the interpreter, thread stacks and the allocator's reservations on top of
    # the bound; only a file far past the bound hits it (and dies on a failed allocation).
    return 2 * bound_mb + 2048


def _limit_address_space(mb: float):
    def apply():
        limit = int(_address_space_mb(mb) * 2**20)
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return apply


def _size(path: str) -> int:
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


def run_child(files: list[tuple[str, str]], bounds: Bounds, child: str = CHILD) -> list[Outcome]:
    """Analyses `files` ((path, kind) pairs) in children until each has an outcome.

    `child` is the program the children run (tests give a stand-in).
    """
    kinds = dict(files)
    pending = [p for p, _ in files]
    outcomes: list[Outcome] = []
    while pending:
        # stderr goes to a file: a chatty child must not block on a full pipe and pass
        # for a stall.
        errfile = tempfile.TemporaryFile()
        proc = subprocess.Popen([sys.executable, "-c", child, *pending], stdout=subprocess.PIPE,
                                stderr=errfile, preexec_fn=_limit_address_space(bounds.mb))
        current, deadline = None, time.monotonic() + bounds.startup_seconds
        buf = b""
        stalled = False
        while True:
            wait = deadline - time.monotonic()
            ready = select.select([proc.stdout], [], [], max(0.0, wait))[0] if wait > 0 else []
            if not ready:
                stalled = True
                break
            chunk = os.read(proc.stdout.fileno(), 65536)
            if not chunk:
                break
            buf += chunk
            while b"\n" in buf:
                line, buf = buf.split(b"\n", 1)
                msg = json.loads(line)
                if "start" in msg:
                    current = msg["start"]
                    deadline = time.monotonic() + bounds.seconds
                else:
                    path = msg["done"]
                    o = Outcome(path, kinds[path], msg["secs"], msg.get("cpu", 0.0), msg["mb"],
                                msg["status"], size=_size(path), stop=msg.get("stop", ""))
                    limit = (parse_limit_seconds(os.path.getsize(path)) + bounds.past_limit_seconds
                             if is_long_run(o.kind) else None)
                    if o.secs > bounds.seconds:
                        o.failure = f"took {o.secs:.1f} s"
                    elif bounds.cpu_seconds is not None and o.cpu > bounds.cpu_seconds:
                        o.failure = f"{o.cpu:.1f} s of CPU"
                    elif limit is not None and o.cpu > limit:
                        o.failure = f"{o.cpu:.1f} s of CPU, past its parse limit"
                    elif o.mb > bounds.mb:
                        o.failure = f"peak {o.mb:.0f} MB"
                    outcomes.append(o)
                    pending.remove(path)
                    current = None
        if stalled:
            proc.kill()
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        peak = usage.ru_maxrss / 1024
        proc.stdout.close()
        errfile.seek(0)
        err = errfile.read().decode(errors="replace")
        errfile.close()
        if current is None and pending:
            # Died or stalled before announcing a file: the interpreter itself is broken.
            current = pending[0]
        if current is None:
            break
        o = Outcome(current, kinds[current], mb=peak, size=_size(current))
        if stalled:
            o.secs = bounds.seconds
            o.failure = f"no result after {bounds.seconds:.0f} s, peak {peak:.0f} MB"
        elif proc.returncode < 0:
            o.failure = f"killed by {signal.Signals(-proc.returncode).name}"
            if peak > bounds.mb:
                o.failure += (f" at peak {peak:.0f} MB (address space limited to"
                              f" {_address_space_mb(bounds.mb):.0f} MB)")
        else:
            tail = err.strip().splitlines()[-1:] or [""]
            o.failure = f"exit {proc.returncode}: {tail[0][:200]}"
        outcomes.append(o)
        pending.remove(current)
    return outcomes


# Kinds written under a language's further extensions when not every kind is: those
# extensions mostly share the first one's grammar and differ in detection and reading.
SECONDARY_KINDS = ("nest()", "open{", "tokens", "printable", "utf8", "unicode", "nul")


# Languages chosen by a file's content rather than its extension: each hostile file starts
# with the line that selects the language, so that what follows reaches its walker.
CONTENT_MARKERS = {"openapi": b"openapi: 3.0.0\n", "asyncapi": b"asyncapi: 3.0.0\n"}


def write_inputs(root: Path, languages: dict[str, list[str]], inputs,
                 every_kind_everywhere: bool = True) -> dict[str, list]:
    """Writes the inputs under each extension; language -> [(path, kind)]."""
    out: dict[str, list] = {}
    for lang, exts in languages.items():
        for n, ext in enumerate(exts):
            d = root / lang / (ext.lstrip(".") or "none")
            d.mkdir(parents=True, exist_ok=True)
            for i, (kind, content) in enumerate(inputs):
                if n and not every_kind_everywhere and kind not in SECONDARY_KINDS:
                    continue
                p = d / f"h{i:02d}{ext}"
                p.write_bytes(CONTENT_MARKERS.get(lang, b"") + content)
                out.setdefault(lang, []).append((str(p), kind))
    return out


def fuzz(languages: dict[str, list[str]], *, seed: int, nest: int, run: int, size: int,
         bounds: Bounds, workers: int = 2, every_kind_everywhere: bool = True,
         root: Path | None = None, on_language=None, long_run: int = 0) -> dict[str, list[Outcome]]:
    """Language -> the outcome of every hostile file written for its extensions.

    `on_language(lang, outcomes)` is called as each language finishes (a long round shows
    its results as they come).
    """
    return run_inputs(languages, hostile_inputs(seed, nest, run, size, long_run), bounds=bounds,
                      workers=workers, every_kind_everywhere=every_kind_everywhere, root=root,
                      on_language=on_language)


def run_inputs(languages: dict[str, list[str]], inputs: list[tuple[str, bytes]], *, bounds: Bounds,
               workers: int = 2, every_kind_everywhere: bool = True, root: Path | None = None,
               on_language=None) -> dict[str, list[Outcome]]:
    """As `fuzz`, for the given (kind, content) inputs."""
    with tempfile.TemporaryDirectory(prefix="vux-fuzz-", dir=root) as tmp:
        files = write_inputs(Path(tmp), languages, inputs, every_kind_everywhere)
        with ThreadPoolExecutor(max_workers=workers) as pool:
            futures = {pool.submit(run_child, batch, bounds): lang for lang, batch in files.items()}
            results = {}
            for f in as_completed(futures):
                results[futures[f]] = f.result()
                if on_language:
                    on_language(futures[f], results[futures[f]])
            return results


HEADER = "language      files  max s  max MB  failures"


def slowest(results: dict[str, list[Outcome]], n: int = 10) -> str:
    """The `n` files that took the most CPU, slowest first."""
    outs = sorted(((o.cpu, lang, o) for lang, os_ in results.items() for o in os_), key=lambda t: -t[0])[:n]
    rows = [f"slowest {len(outs)} by CPU:"]
    for cpu, lang, o in outs:
        rows.append(f"    {cpu:7.2f} s CPU {o.secs:7.2f} s  {lang:<11} {o.kind:<14} {Path(o.path).name} "
                    f"({o.size:,} B) {o.stop.split(': ', 1)[-1] if o.stop else o.status}")
    return "\n".join(rows)


def table(results: dict[str, list[Outcome]], header: bool = True) -> str:
    rows = [HEADER] if header else []
    for lang in sorted(results):
        outs = results[lang]
        fails = [o for o in outs if o.failure]
        rows.append(f"{lang:<12} {len(outs):>6} {max((o.secs for o in outs), default=0):>6.2f}"
                    f" {max((o.mb for o in outs), default=0):>7.0f}  {len(fails)}")
        for o in fails:
            rows.append(f"    {o.kind:<14} {Path(o.path).name}: {o.failure}")
    return "\n".join(rows)
