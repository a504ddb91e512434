fn paths() {
    let h = crate::Hash::from_bytes(b);
    let t = crate::m::Tuple(1);
    let p = super::super::m::Parser::new();
    let s = self::Store::open()?;
    let e = other::Hash::from_bytes(b);
    let q = crate::m::make();
    let a: &'a mut crate::Other<T> = make();
    let v: Vec<Other> = make();
    let r = Spans { by_line: vec![] };
    let g = crate::m::Grid::<u8> { w: 1 };
    let x: io::Error = make();
    let y: Self::Item = make();
    let s = Shape::Circle { r: 1 };
}

fn generic<T: Seal>(t: T) {
    let a: T = t;
    let n = crate::Hash::new();
    let n = Hash::new();
}

fn shadows(c: bool) {
    let h = crate::Hash::from_bytes(b);
    let h = h.as_bytes();
    let k = crate::Key::new();
    let c = crate::Key::new().clone();
    let d = k.clone();
    if c {
        let k = untyped();
        k.len();
    }
    k.get();
}

fn elsewhere(other: &Other) {
    let h = &other.h;
    let k = untyped();
    let z = &other.z;
}
