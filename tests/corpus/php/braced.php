<?php
namespace App {
    function boot() {}
}
