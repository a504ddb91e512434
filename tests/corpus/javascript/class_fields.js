class Store extends Base {
  run = (x) => helper(x);
  #save = function (y) { return helper(y); };
  static make = () => new Store();
  named = function inner() {};
  *gen() {}
  lazy = function* () {};
  count = 3;
  label = 'x';
  wrapped = debounce(() => helper(1));
  bare;
}
const Anon = class { go = () => 1; };
