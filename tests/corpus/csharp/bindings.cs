class Bindings {
    void M() {
        StringBuilder sb = new StringBuilder();
        var viaVar = new StringBuilder();
        System.Text.StringBuilder qualified = null;
        List<int> xs = new();
        int n = 0;
        var s = Make();
        var p = new foo();
        var client = new WebClient();
        Foo first = a, second = b;
    }
}
