class Bindings {
    void m() {
        Foo f = make();
        Map<K, V> m = null;
        var x = new ArrayList<String>();
        int n = new Foo().size();
        Foo a = x, b = y;
        var s = "text";
        int[] arr = new int[3];
        java.util.List<String> q = new LinkedList<>();
        final Bar bar = new Baz();
        lower l = new Upper();
    }
}
