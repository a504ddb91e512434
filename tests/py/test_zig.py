"""The zig plugin through vux.analyze: functions by their bare names and the calls
between them, also from inside the arguments of a builtin call."""
from graph_rows import analyze, calls, kinds


def test_functions_and_calls_also_inside_builtin_arguments(tmp_path):
    g = analyze(tmp_path, {"m.zig": """\
        const std = @import("std");
        fn add(a: i32, b: i32) i32 { return a + b; }
        fn wide() u64 { return 1; }
        pub fn main() void {
            _ = add(1, 2);
        }
        pub fn cast() void {
            _ = @intCast(add(1, 2));
            _ = @as(u64, wide());
        }
        """})
    assert kinds(g) == {
        "add": "function", "wide": "function", "main": "function", "cast": "function",
    }
    assert {("main", "add"), ("cast", "add"), ("cast", "wide")} <= calls(g)
