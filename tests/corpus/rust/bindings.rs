fn setup(cfg: Config, state: State, url: &str, path: &str) {
    let c = Client::new(cfg);
    let s = Arc::new(Mutex::new(state));
    let db = Db::connect(url).await;
    let db2 = Db::open(path)?;
    let db3 = Db::connect(url).await?;
    let s2 = Arc::clone(&s);
    let s3 = s.clone();
    let d = <Foo as Default>::default();
    let x = build();
    let y: T = T::new();
    let (a, b) = f();
    let w = Box::new(Pool::open(url).unwrap());
    let handler = |req| {
        let inner = c.clone();
        let k = Key::new();
        let k2 = k.clone();
    };
    let after = k.clone();
}
