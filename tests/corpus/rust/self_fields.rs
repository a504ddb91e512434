struct Server<'a> {
    pool: Arc<Pool>,
    cache: &'a mut Cache<Key>,
    handler: Option<Box<dyn Handler>>,
    names: Vec<String>,
    lock: Arc<Mutex<Bar>>,
}

struct Tuple(u32, Pool);

impl Server<'_> {
    fn run(&self) { self.pool.get(); }
    async fn later(&self) {}
}

impl Display for Server {
    fn fmt(&self) {}
}

impl Tuple {
    fn first(&self) {}
}

mod a { struct Dup { x: One } }
mod b { struct Dup { y: Two } }
impl Dup { fn m(&self) {} }
