<?php
$this->save();
Route::get('/jobs', [JobController::class, 'index']);
parent::__construct();
$obj?->save(inner());
new Job(build());
\App\fmt(1);
$handler($x);
$this->repo->find(1);
