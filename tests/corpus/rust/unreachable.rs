fn early(x: u32) -> u32 {
    if x > 1 {
        return 1;
        println!("never");
    }
    loop {
        break;
        let y = 2;
    }
    return 0;
    fn hoisted() {}
    unreachable_call();
}
