package refs;

class Names {
    static IntUnaryOperator twice = Names::twice;

    Object all(Stream<String> s) {
        s.map(this::trim).forEach(super::close);
        Supplier<Names> made = Names::new;
        Function<String, Sink> sink = FindSink.OfRef::new;
        Supplier<List<String>> list = ArrayList<String>::new;
        IntFunction<String[]> arrays = String[]::new;
        return Names::<String>pick;
    }
}
