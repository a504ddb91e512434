class Access {
    static int Two() => 2;
    internal void Reset() { }
    protected internal void Hook() { }
    private protected void Guard() { }
    private void Hidden() { }
    [Route("path")] public void Get() { }
    [Obsolete("x")]
    [Route(nameof(Get))]
    public static void Both() { }
    void Outer() {
        int Local() => 1;
    }
}
interface IShape { double Area(); }
class Disk : IShape {
    double IShape.Area() => 3;
    void Spin() { }
}
interface IDefault { private int Helper() => 1; }
