const std = @import("std");
const math = @import("util/math.zig");
const bad = @import(name);

fn add(a: i32, b: i32) i32 {
    return a + b;
}

pub fn main() void {
    _ = add(1, 2);
    list.append(x);
    std.debug.print("{}\n", .{1});
    const y: u32 = @intCast(compute(x));
    const z = @as(u32, f());
    a.b.c();
}

const S = struct {
    pub fn init() S {
        return .{};
    }
};

test "adds" {
    try std.testing.expect(add(1, 2) == 3);
}
