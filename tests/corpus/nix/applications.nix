{ stdenv, pkgs, lib, f, g, a, b }:
stdenv.mkDerivation {
  name = "demo";
  buildInputs = lib.optional true (pkgs.lib.optional a b);
  value = f a b;
  other = (g a) b;
  lam = (x: x) 1;
}
