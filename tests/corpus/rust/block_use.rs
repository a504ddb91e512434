mod codec {
    pub struct Frame;
    impl Frame {
        pub fn parse(&self) -> u8 {
            use super::wire::{read as fetch, *};
            use self::helpers::check;
            use crate::util::log;
            check(fetch(1)) + log(2)
        }
    }
    fn top() -> u8 {
        use std::mem::swap;
        swap(&mut 1, &mut 2);
        assert_eq!(make(Group::WIDTH).len(), 3);
        assert!(open(path)?.close().is_ok());
        debug_assert!((0..3).count() > [1, 2].len());
        0
    }
}
use crate::util::format;
