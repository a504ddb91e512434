class A extends State<CounterPage> with Ticker implements Listenable, Other {
  void build() {}
}
