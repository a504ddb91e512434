<?php
namespace App\Web;

use App\Models\User;
use App\Models\User as U;
use A\B, C\D as E;
use function App\util\fmt;
use const App\LIMIT;
use App\Models\{Post, Comment as C};

function render() {}

class Job {
    public function run() {}
}
