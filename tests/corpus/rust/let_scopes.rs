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
}

fn shadows(c: bool) {
    let h = Hash::from_bytes(b);
    let h = h.as_bytes();
    let k = Key::new();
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
