import pathlib
import shutil
import subprocess
import sys

import pytest

import vux
from vux import _vux


def test_version_matches_the_package():
    assert vux.__version__ == "0.10.1"
    assert _vux.__version__ == vux.__version__


def test_every_exported_name_is_the_compiled_modules_object():
    assert vux.__all__, "the compiled module exports nothing"
    for name in vux.__all__:
        assert getattr(vux, name) is getattr(_vux, name), name


def test_the_module_is_one_abi3_file_inside_the_package():
    module = pathlib.Path(_vux.__file__)
    assert module.name == "_vux.abi3.so"
    assert module.parent == pathlib.Path(vux.__file__).parent


@pytest.mark.skipif(shutil.which("nm") is None, reason="binutils not installed")
def test_the_module_exports_nothing_but_its_init_function():
    # Everything else inside (libstdc++, RE2, the grammars' scanner globals, our operator
    # new) must stay private to the module, or it would leak into the interpreter.
    out = subprocess.run(
        ["nm", "-D", "--defined-only", _vux.__file__], check=True, capture_output=True, text=True
    ).stdout
    assert [line.split()[-1] for line in out.splitlines()] == ["PyInit__vux"]


def test_the_interpreter_keeps_its_own_malloc_after_import():
    # mimalloc serves the module's operator new only: loading vux must not map a shared
    # mimalloc (which would interpose malloc) nor break allocation-heavy work in threads.
    code = """
import json, threading
import vux
assert "libmimalloc" not in open("/proc/self/maps").read()
def work():
    for _ in range(300):
        vux.languages()
        json.loads(json.dumps({str(k): list(range(40)) for k in range(40)}))
threads = [threading.Thread(target=work) for _ in range(4)]
for t in threads: t.start()
for t in threads: t.join()
print("ok")
"""
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "ok"
