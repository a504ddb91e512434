fn run(server: Server, port: u16) {
    server.start(port);
    net::tcp::connect(a);
    Self::new();
    Ok(x);
    Err(e);
    Some(v);
    foo(None);
    foo(Option::None);
    spawn(worker);
    register(&handler, &mut state, crate::jobs::nightly);
    parse::<u32>(text);
    (make())(arg);
}
