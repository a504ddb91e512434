{ pkgs, ... }:
let
  helper = x: x + 1;
  name = "value";
  count = 3;
in {
  mkShell = args: pkgs.mkShell args;
  a.b.c = x: x;
  commented = # the doubler
    y: y * 2;
  nested = { inner = { z }: z; };
}
