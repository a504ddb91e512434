"""The third-party library key follows the scanner patches, so a stale library is never reused."""
import shutil
import subprocess
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
INPUTS = ["deps/cargo/Cargo.lock", "deps/cargo-kotlin/Cargo.lock", "deps/cargo-smithy/Cargo.lock",
          "deps/npm/package-lock.json", "deps/grammars.tsv", "cmake/grammars/CMakeLists.txt",
          "cmake/VuxCache.cmake"]


def keys(root: Path, cache: Path):
    out = subprocess.run(["cmake", f"-DVUX_ROOT={root}", "-P", str(root / "cmake/VuxCache.cmake")],
                         check=True, capture_output=True, text=True, env={"VUX_CACHE": str(cache),
                                                                          "PATH": "/usr/bin:/bin"})
    dirs = dict(line.split("=", 1) for line in out.stdout.split())
    return Path(dirs["sources"]).name, Path(dirs["third_party"]).name


def test_library_key_changes_with_every_patch_change_and_sources_key_does_not(tmp_path):
    root = tmp_path / "repo"
    for rel in INPUTS:
        (root / rel).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(REPO / rel, root / rel)
    patches = root / "deps/patches"
    patches.mkdir()
    cache = tmp_path / "cache"

    seen = []
    seen.append(keys(root, cache))  # no patch
    (patches / "perl-a.patch").write_text("fault\n--- a/scanner.c\n+++ b/scanner.c\n")
    seen.append(keys(root, cache))  # one added
    (patches / "perl-a.patch").write_text("fault, reworded\n--- a/scanner.c\n+++ b/scanner.c\n")
    seen.append(keys(root, cache))  # changed
    (patches / "perl-a.patch").rename(patches / "bash-a.patch")
    seen.append(keys(root, cache))  # same text, other grammar
    (patches / "notes.txt").write_text("not a patch")
    assert keys(root, cache) == seen[-1]  # only *.patch files count
    (patches / "bash-a.patch").unlink()
    assert keys(root, cache) == seen[0]  # removed: back to the unpatched set

    assert len({src for src, _ in seen}) == 1
    assert len({lib for _, lib in seen}) == len(seen)
