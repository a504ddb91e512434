"""The whole standard library of this interpreter, end to end."""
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
    assert m.files_analyzed > 1000 and m.callables > 10000 and m.edges > 1000
    assert without_timings(one.to_json()) == without_timings(eight.to_json())
    assert one.to_mermaid() == eight.to_mermaid()
