pub mod net {
    pub(crate) fn connect() {}
    pub fn open() {}
    fn hidden() {}
}

pub trait Greeter {
    fn greet(&self) -> String { helper() }
    fn name(&self) -> String;
}

struct S;

impl Greeter for S {
    fn name(&self) -> String { String::new() }
}

impl<T> Cache<T> {
    pub async fn get(&self) {
        fn nested() {}
    }
}

/// Documented.
#[test]
// a comment between
#[ignore]
fn checks() {}

#[tokio::test(flavor = "multi_thread")]
async fn async_check() {}

#[cfg(test)]
fn not_a_test() {}

#[inline]
struct Between;
fn after_item() {}

fn has_extern() { /* called through extern "C" */ }

extern "C" fn exported() {}

macro_rules! make {
    ($x:expr) => { inner_call($x) };
}

fn closures() {
    let f = |x| x + 1;
    let g = compute();
}
