// Holds statements that no path reaches, after a return and after a throw.
int f(int x) {
  if (x) {
    return 1;
    x++;
  }
  throw x;
  return 2;
}
