"""Id allocation when many records share one key: the same ids as reading each key's
stream from its start. The work of it (one stream candidate per repeat) is counted by
the allocator's own tests; bench/scaling times these runs."""
import subprocess

import vux

MASK = (1 << 52) - 1


def stream_ids(key: bytes, count: int) -> list[int]:
    """The first `count` distinct candidates of a key's stream, computed with b3sum:
    what a key repeated `count` times must receive when no other key interferes."""
    out = subprocess.run(
        ["b3sum", "--no-names", "--length", str(7 * (count + 64))],
        input=key,
        capture_output=True,
        check=True,
    ).stdout.decode().strip()
    raw = bytes.fromhex(out)
    ids, seen = [], set()
    for i in range(0, len(raw), 7):
        v = int.from_bytes(raw[i : i + 7], "little") & MASK
        if v not in seen:
            seen.add(v)
            ids.append(v)
            if len(ids) == count:
                return ids
    raise AssertionError("stream too short")


def test_one_definition_repeated_sixty_thousand_times(tmp_path):
    # Each repeat once rescanned every id its predecessors took (27 s here).
    (tmp_path / "m.py").write_text("def f(): f()\n" * 60_000)
    g = vux.analyze(str(tmp_path), entry_nodes=False)
    callables = sorted(g.callables, key=lambda c: c.start_line)
    assert len(callables) == 60_000
    sig = callables[0].signature_hint
    assert {c.qualified_name for c in callables} == {"m.f"} and {c.signature_hint for c in callables} == {sig}
    # Owner part "m", the module: the key of every repeat is the same.
    key = b"callable\0python\0m.py\0m\0m.f\0" + sig.encode()
    assert [c.id for c in callables] == stream_ids(key, 60_000)


def test_twenty_thousand_files_with_one_key(tmp_path):
    # Files given one by one are keyed under the name of their folder: twenty
    # thousand folders "d{i}/pkg" give one key, "pkg/m.py", twenty thousand times.
    files = []
    for i in range(20_000):
        folder = tmp_path / f"d{i}" / "pkg"
        folder.mkdir(parents=True)
        (folder / "m.py").write_text("def g():\n    pass\n")
        files.append(str(folder / "m.py"))
    g = vux.analyze(files, entry_nodes=False)
    assert [str(f.path) for f in g.files] == files
    assert [f.id for f in g.files] == stream_ids(b"file\0pkg/m.py", 20_000)
    assert len(g.callables) == 20_000
    assert len({c.id for c in g.callables}) == 20_000
    # The same path given twice is one file, keyed as when given once.
    once = vux.analyze([files[0], files[0]], entry_nodes=False)
    assert [f.id for f in once.files] == stream_ids(b"file\0m.py", 1)


def test_repeats_in_many_files_read_their_own_files_streams(tmp_path):
    # Repeats settle after the first candidates of every file are in: each must
    # still read the stream of its own file's key, whatever the worker count.
    counts = {f"m{i}.py": 1 + i % 4 for i in range(12)}
    for name, count in counts.items():
        (tmp_path / name).write_text("def f(): pass\n" * count)
    for jobs in (1, 4):
        g = vux.analyze(str(tmp_path), jobs=jobs, entry_nodes=False)
        paths = {f.id: f.path.name for f in g.files}
        by_file = {}
        for c in g.callables:
            by_file.setdefault(paths[c.file], []).append(c)
        assert len(by_file) == len(counts)
        for name, callables in by_file.items():
            callables.sort(key=lambda c: c.start_line)
            assert len(callables) == counts[name]
            key = f"callable\0python\0{name}\0{name[:-3]}\0{name[:-3]}.f\0{callables[0].signature_hint}"
            assert [c.id for c in callables] == stream_ids(key.encode(), counts[name]), (jobs, name)
