<?php
interface Runnable {
    public function run();
}

abstract class Base {
    abstract protected function prepare();
    public static function make() {}
}

trait Audited {
    public function audit() {}
}

#[Entity]
class Job extends Base implements Runnable {
    #[Route('/run')]
    public function run() {
        function helper() {}
        helper();
    }
}
