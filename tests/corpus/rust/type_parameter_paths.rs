pub trait Pick { fn right(x: u8) -> u8; }
pub struct M<F>(F);
impl<F: Pick> M<F> {
    fn go(&self) -> u8 { F::right(1) + Self::new() + Pick::right(2) + M::<F>::make() }
}
pub fn run<T: Default, 'a>(s: &'a str) -> T { T::default() }
pub fn other() -> u8 { T::right(1) + a::f() }
impl<F: Fn(u8) -> u8> Pick for F {
    fn right(x: u8) -> u8 { F::helper(x) }
}
