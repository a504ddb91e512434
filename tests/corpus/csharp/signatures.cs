namespace Shapes {
    public static class Ext<TOuter> where TOuter : class {
        public static int Area<T, U>(this Shape s, int scale = 2, params string[] tags)
            where T : IComparable<T>, new() where U : struct {
            int Local(int q) => q;
            return 0;
        }
        public Ext(ref int a, out int b) { b = a; }
        public int Size { get; set; }
    }

    interface IShape { double Area(int k); }
}
