func helper() { run() }
