class Store {
  public run = (x: number): number => helper(x);
  private readonly save = function (y: number) { return helper(y); };
  static make = (): Store => new Store();
  #hidden = () => 0;
  @Input() handler = () => this.run(1);
  count: number = 3;
  declare typed: () => void;
  abstract other: () => void;
}
