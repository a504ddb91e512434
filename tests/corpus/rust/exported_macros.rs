// Only `#[macro_export]` puts a macro at the crate's root for other crates.
#[macro_export]
#[doc(hidden)]
macro_rules! shared {
    () => {};
}

#[macro_export(local_inner_macros)]
// a comment between the attribute and the macro
macro_rules! inner {
    () => {};
}

#[doc(hidden)]
macro_rules! kept {
    () => {};
}

mod nested {
    #[macro_export]
    macro_rules! deep {
        () => {};
    }
}
