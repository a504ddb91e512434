<?php
require 'util.php';
include_once __DIR__ . '/lib.php';
require_once('helpers.php');
include ("views/page.php");
require(build_path());
include('');
