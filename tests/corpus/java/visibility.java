package v;

class Modifiers {
    void plain() {}
    public static void both() {}
    protected void guarded() {}
    private void hidden() {}
    @SuppressWarnings("x") public void annotated() {}
    @Deprecated @staticFactory Modifiers make() { return this; }
    @Override public native int hash();
    /* static */ void commented() {}
}
interface Service { void serve(); }
interface Quiet { private int helper() { return 1; } default int twice() { return 2 * helper(); } }
