"""The whole standard library of this interpreter, end to end."""
import pathlib
import sysconfig

import vux
from graph_rows import without_timings


def test_standard_library_analyses_cleanly_and_independently_of_workers():
    stdlib = sysconfig.get_paths()["stdlib"]
    one = vux.analyze(stdlib, jobs=1)
    eight = vux.analyze(stdlib, jobs=8)
    m = one.metrics
    # Every walked file is accounted for: analysed, skipped or errored.
    assert m.files_discovered == m.files_analyzed + m.files_skipped + m.files_errored
    # The whole library was read, not a corner of it. Its size depends on the build: Debian
    # ships the test suite apart, leaving about 670 modules where a full build has 1,800.
    modules = sum(
        1
        for p in pathlib.Path(stdlib).rglob("*.py")
        if not {"site-packages", "dist-packages", "__pycache__", "venv"} & set(p.relative_to(stdlib).parts)
    )
    assert modules > 500
    assert m.files_analyzed >= 0.9 * modules and m.callables > 10000 and m.edges > 1000
    assert without_timings(one.to_json()) == without_timings(eight.to_json())
    assert one.to_mermaid() == eight.to_mermaid()
