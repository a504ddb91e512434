contract Wallet {
  function pay(address to, uint amount) public {
    token.transfer(to, amount);
    a.b.c();
    foo(bar(amount));
    Vault v = new Vault(1);
    super.pay(to, amount);
    this.send{value: amount}(to);
  }
}
