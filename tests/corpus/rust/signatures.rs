pub trait Merge<X: Clone> {
    fn right(&self, x: u8) -> u8;
}

pub struct Holder<M>(M);

impl<M: Merge<u8>, 'a> Holder<M> where M: Send {
    pub fn run<T: ?Sized + Into<u8>, const N: usize>(&mut self, t: &T, (a, b): (u8, u8)) -> Option<T>
    where
        T: Clone,
        Vec<T>: Default,
    {
        let f = |x, y: u8| -> u8 { x + y };
        None
    }

    fn boxed(self: Box<Self>, _: u8) {}
}

pub mod inner {
    pub fn free(mut v: Vec<u8>) {
        fn nested() {}
    }
}

extern "C" {
    fn printf(fmt: *const u8, ...) -> i32;
}
