fn emit(client: Client, msg: Msg) {
    println!("{} {}", compute(x), 1);
    info!("sending {}", client.send(msg));
    assert!(net::tcp::connect(a).is_ok());
    my_macro!(a, b);
    log::info!("x");
    vec![Foo(1), bar::baz(2), self::helper(3), <T>::make(4)];
    m!(.x());
    m!(::y());
    m!(a.b::c());
    m!(outer(inner(1), nested!(deep(2))));
}
