<?php
use Very\Long\Name\Space00, Very\Long\Name\Space01, Very\Long\Name\Space02, Very\Long\Name\Space03, Very\Long\Name\Space04, Very\Long\Name\Space05, Very\Long\Name\Space06, Very\Long\Name\Space07, Very\Long\Name\Space08, Very\Long\Name\Space09, Very\Long\Name\Space10, Very\Long\Name\Space11, Very\Long\Name\Space12, Very\Long\Name\Space13, Very\Long\Name\Space14, Very\Long\Name\Space15, Very\Long\Name\Space16, Very\Long\Name\Space17, Very\Long\Name\Space18, Very\Long\Name\Space19;
function after() {}
