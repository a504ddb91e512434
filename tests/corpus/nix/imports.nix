let
  lib = import ./lib.nix;
  nixpkgs = import <nixpkgs> { };
  shared = import ./shared.nix { inherit lib; };
  quoted = import "${./dir}/x.nix";
  other = builtins.import ./x.nix;
in lib
