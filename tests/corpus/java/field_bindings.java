class Holder {
    private final Core core = new Core();
    Map<K, V> table;
    int count;
    var guess = new Guess();
    Foo a, b;

    void use() {
        core.size();
    }
}
