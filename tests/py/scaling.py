"""Timing checks that hold on a slow or busy machine: a run on a big input is compared with
the same run on a small one, never with a number of seconds."""
import time


def timed(fn):
    """(fn's result, the seconds it took)."""
    start = time.perf_counter()
    result = fn()
    return result, time.perf_counter() - start


def assert_grows_linearly(run, small, big, slack=4.0):
    """run(n) does the work for an input of size n. The big run may take at most `slack`
    times (big / small) the small run's time: a pass over every pair of the input takes
    (big / small) times longer than that again. Each size counts at its fastest of two runs,
    and the small run at no less than 5 ms, so that a run slowed by the machine's other work
    or a run too short to time does not decide. Returns the big run's result."""
    fastest = min(timed(lambda: run(small))[1] for _ in range(2))
    (result, seconds), (_, again) = timed(lambda: run(big)), timed(lambda: run(big))
    seconds = min(seconds, again)
    factor = big / small
    assert seconds <= slack * factor * max(fastest, 0.005), (
        f"size {big} took {seconds:.3f} s, size {small} {fastest:.3f} s: "
        f"{seconds / max(fastest, 0.005):.1f} times for {factor:.0f} times the input")
    return result
