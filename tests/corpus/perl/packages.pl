sub early { 1 }
package Shop::Cart;
sub total { 1 }
package Shop::Order;
sub place { total() }
package Foo {
    sub a {}
}
sub b {}
