pragma solidity ^0.8.0;

contract Token is ERC20 {
  event Moved(address to);
  struct Slot { uint a; }
  enum State { On, Off }
  uint public total;

  modifier onlyOwner() { _; }

  constructor(uint supply) ERC20("T") { _mint(msg.sender, supply); }

  function transfer(address to, uint amount) external onlyOwner returns (bool) {
    return true;
  }
  function mint() public {}
  function burn() internal {}
  function secret() private {}
  fallback() external {}
  receive() external payable {}
}

interface IToken {
  function transfer(address to, uint amount) external returns (bool);
}

library Maths {
  function add(uint a, uint b) internal pure returns (uint) { return a + b; }
}
