async fn serve() {
    tokio::spawn(async move {
        handle().await;
    });
    other(async { 1 });
    handle.spawn(|| work());
}

fn threads() {
    std::thread::spawn(|| {
        thread::spawn(move || inner());
    });
    rayon::spawn_blocking(|| {});
    spawn(task_fn);
}
