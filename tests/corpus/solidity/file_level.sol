function helper(uint x) pure returns (uint) {
  return twice(x);
}

function twice(uint x) pure returns (uint) { return x * 2; }
