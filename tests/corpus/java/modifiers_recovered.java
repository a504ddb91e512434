class Broken {
    public static void open( { }
    private /* c */ static native int spaced();
    protected static void body() { int x = ; Foo y = make(); }
    public void ok() {}
}
