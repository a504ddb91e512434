use strict;
use warnings;
use warnings::register;
use Foo::Bar;
require Foo;
no Moose;
use parent 'Base';
use constant PI => 3;
use List::Util qw(sum max);
