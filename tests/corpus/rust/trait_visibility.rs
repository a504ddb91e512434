pub trait Shape {
    fn area(&self) -> f64;
    fn sides(&self) -> u32 { 0 }
}

pub(crate) trait Crated {
    fn inside(&self);
}

trait Hidden {
    fn secret(&self);
}

struct Circle;

impl Shape for Circle {
    fn area(&self) -> f64 { 1.0 }
}

impl fst::Automaton for Circle {
    fn is_match(&self) -> bool { true }
}
