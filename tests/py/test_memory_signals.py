"""Address-space limits never end a process by a signal.

Wherever an allocation is refused, under `ulimit -v`, `prlimit --as` or a limit the
process sets itself, the call fails with a `VuxError` naming the limit (or, below what
the libraries themselves need to be mapped, the loader's `ImportError`); the child
never dies by SIGABRT, SIGSEGV or SIGKILL. Each case runs in a child so that a
regression fails the case instead of the test run.
"""
import json
import re
import subprocess
import sys
import textwrap

MiB = 1 << 20

# One fork per cap, from a child that has not loaded the module: every fork maps the
# same before it sets its cap, so the caps step over the whole range in which the
# loader maps the libraries and the module's first allocations are refused.
IMPORT_UNDER_CAPS = """
    import json, os, resource, signal, sys, time
    mapped = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
    outcomes = []
    for room in range(0, int(sys.argv[1]) << 20, 4 << 20):
        cap = mapped + room
        read, write = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(read)
            resource.setrlimit(resource.RLIMIT_AS, (cap, resource.RLIM_INFINITY))
            try:
                import vux
                text = "imported"
            except BaseException as e:
                text = type(e).__name__ + ": " + str(e)
            os.write(write, text.encode()[:4000])
            os._exit(0)
        os.close(write)
        # The way out of a child that never ends: a minute, then it is killed.
        deadline = time.monotonic() + 60
        while True:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                break
            if time.monotonic() > deadline:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
                status = None
                break
            time.sleep(0.01)
        with os.fdopen(read) as f:
            text = f.read()
        outcomes.append({"room": room >> 20, "cap": cap, "hung": status is None,
                         "code": None if status is None else os.waitstatus_to_exitcode(status), "text": text})
    print(json.dumps(outcomes))
"""


# The docstring of `analyze` was built by a static initialiser of the module: a refusal
# there had nothing to unwind to and aborted the process ("terminate called after
# throwing an instance of 'std::bad_alloc'"), in a band of about 30 MiB of caps just
# above what the loader needs.
def test_loading_the_module_under_any_cap_is_an_import_error_never_a_signal():
    out = subprocess.run([sys.executable, "-c", textwrap.dedent(IMPORT_UNDER_CAPS), "320"], capture_output=True,
                         text=True, timeout=600)
    assert out.returncode == 0, out.stderr[-2000:]
    outcomes = json.loads(out.stdout)
    for o in outcomes:
        assert not o["hung"] and o["code"] == 0, o
        vux_error = re.fullmatch(rf"VuxError: out of memory under the address-space limit of {o['cap']} bytes",
                                 o["text"])
        # Below what the loader needs, the loader's own refusal, or the interpreter's
        # before it reaches the loader.
        assert o["text"] == "imported" or vux_error or re.fullmatch(
            r"ImportError: .*failed to map segment from shared object|MemoryError: .*", o["text"]), o
    # The band where the libraries are mapped and the module's first allocation is
    # refused is met, and from some cap on the module loads.
    assert any(o["text"].startswith("VuxError: ") for o in outcomes), outcomes
    assert outcomes[-1]["text"] == "imported", outcomes[-1]
