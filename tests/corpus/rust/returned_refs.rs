fn handler() {}

fn pick(flag: bool) -> fn() {
    if flag {
        return handler;
    }
    return crate::other::fallback;
}

fn value(x: u32) -> Option<u32> {
    if x == 0 {
        return None;
    }
    return Some(x);
}
