foo() { bar; }
function foo2 { bar; }
function outer() {
  inner() {
    helper --quiet
  }
  inner
}
