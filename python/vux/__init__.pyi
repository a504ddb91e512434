# Type stubs of the vux package: the compiled module vux._vux, re-exported here.
import os
from collections.abc import Callable as _Fn, Sequence
from pathlib import Path
from typing import Any, Literal, final

__version__: str
__all__: list[str]

_StrPath = str | os.PathLike[str]
_Strs = str | Sequence[str]
_Format = Literal["mermaid", "json", "dot", "graphml"]
_Band = Literal["high", "medium", "low"]

class VuxError(Exception):
    """Raised when a vux analysis fails."""

class OptionError(VuxError, ValueError):
    """A VuxError that is also a ValueError: `analyze` refused a pattern that
    does not compile, or a `from_graph` replay given paths or an option it
    cannot honour, before the analysis started. The message names the
    keyword."""

class OptionRangeError(OverflowError, ValueError):
    """An OverflowError that is also a ValueError: an int keyword of `analyze`
    outside its range. The message names the keyword and the range."""

@final
class RollupInfo:
    @property
    def level(self) -> str: ...
    @property
    def members(self) -> int: ...
    @property
    def files(self) -> int: ...
    @property
    def languages(self) -> list[str]: ...
    @property
    def internal_calls(self) -> int: ...
    @property
    def unreferenced_members(self) -> int: ...

@final
class Callable:
    @property
    def id(self) -> int: ...
    @property
    def qualified_name(self) -> str: ...
    @property
    def simple_name(self) -> str: ...
    @property
    def kind(self) -> Literal["function", "method", "constructor", "destructor", "closure", "property", "group"]: ...
    @property
    def language(self) -> str: ...
    @property
    def file(self) -> int: ...
    @property
    def start_line(self) -> int: ...
    @property
    def end_line(self) -> int: ...
    @property
    def signature_hint(self) -> str: ...
    @property
    def visibility(self) -> str: ...
    @property
    def attributes(self) -> list[str]: ...
    @property
    def synthetic(self) -> bool: ...
    @property
    def unreferenced(self) -> _Band | None: ...
    @property
    def rollup(self) -> RollupInfo | None: ...

@final
class Edge:
    @property
    def src(self) -> int: ...
    @property
    def dst(self) -> int: ...
    @property
    def site_line(self) -> int: ...
    @property
    def site_byte(self) -> int: ...
    @property
    def confidence(self) -> _Band: ...
    @property
    def via(
        self,
    ) -> Literal["direct", "dynamic", "reference", "external", "stdlib", "ffi", "descriptor", "framework_entry"]: ...
    @property
    def weight(self) -> int: ...

@final
class File:
    @property
    def id(self) -> int: ...
    @property
    def path(self) -> Path: ...
    @property
    def language(self) -> str: ...
    @property
    def detected_via(self) -> str: ...
    @property
    def blake3(self) -> str: ...
    @property
    def size_bytes(self) -> int: ...
    @property
    def lines(self) -> int: ...
    @property
    def parse_status(self) -> Literal["ok", "error"]: ...

@final
class Metrics:
    @property
    def files_discovered(self) -> int: ...
    @property
    def files_analyzed(self) -> int: ...
    @property
    def files_skipped(self) -> int: ...
    @property
    def files_errored(self) -> int: ...
    @property
    def callables(self) -> int: ...
    @property
    def edges(self) -> int: ...
    @property
    def cross_file_edges(self) -> int: ...
    @property
    def unresolved_calls(self) -> int: ...
    @property
    def stdlib_calls(self) -> int: ...
    @property
    def external_calls(self) -> int: ...
    @property
    def bytes_processed(self) -> int: ...
    @property
    def wall_ms(self) -> float: ...

@final
class Graph:
    @property
    def callables(self) -> tuple[Callable, ...]: ...
    @property
    def edges(self) -> tuple[Edge, ...]: ...
    @property
    def files(self) -> tuple[File, ...]: ...
    @property
    def metrics(self) -> Metrics: ...
    @property
    def notices(self) -> list[str]: ...
    @property
    def jobs(self) -> int: ...
    def to_mermaid(self, node_ids: Literal["short", "hash"] | None = None, locations: bool = False) -> str: ...
    def to_json(self) -> str: ...
    def to_dot(self, locations: bool = False) -> str: ...
    def to_graphml(self, locations: bool = False) -> str: ...
    def to_dict(self) -> dict[str, Any]: ...
    def write(
        self,
        path: _StrPath,
        format: _Format = "mermaid",
        node_ids: Literal["short", "hash"] | None = None,
        locations: bool = False,
    ) -> None: ...
    def callable(self, qualified_name: str) -> Callable | None: ...
    def callers_of(self, target: Callable | str) -> list[Callable]: ...
    def callees_of(self, target: Callable | str) -> list[Callable]: ...
    def __len__(self) -> int: ...

def analyze(
    paths: _StrPath | Sequence[_StrPath],
    *,
    filter: _Strs | None = None,
    hops: int = -1,
    max_paths: int = 1000,
    fanout_cap: int = 5,
    report_unreferenced: bool = False,
    exclude_partial: _Strs | None = None,
    exclude_glob: _Strs | None = None,
    exclude_regex: _Strs | None = None,
    lang: _Strs | None = None,
    jobs: int = 0,
    ignore_file: _StrPath | None = None,
    skip_minified: bool = False,
    include_external: bool = False,
    include_stdlib: bool = False,
    dynamic_dispatch: bool = False,
    reference_edges: bool = False,
    entry_nodes: bool = True,
    include_tests: bool = False,
    dead_code: bool = False,
    dead_code_confidence: _Band = "high",
    ignore_names: _Strs | None = None,
    ignore_attributes: _Strs | None = None,
    roots: _StrPath | None = None,
    since: str | None = None,
    rollup: str | int | None = None,
    rollup_by: str | None = None,
    rollup_format: _Format = "mermaid",
    node_ids: Literal["short", "hash"] | None = None,
    locations: bool = False,
    from_graph: _StrPath | None = None,
    progress: _Fn[[int, int, str], object] | None = None,
) -> Graph:
    """Analyze one or more source trees and return the call graph.

    Raises `VuxError` when the analysis fails, `ValueError` for a malformed
    option value, `TypeError` for a value of the wrong type. A pattern that
    does not compile, two options that cannot go together and a replay
    refused raise `OptionError` (a `VuxError` and a `ValueError`), an int out
    of its range `OptionRangeError` (an `OverflowError` and a `ValueError`)."""

def languages() -> list[str]:
    """The language ids vux can analyze, sorted."""
