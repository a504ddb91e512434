class Groups {
    static Func<int, int> F = Twice, G;
    Func<int, int> P => Thrice;

    void Wire(Data data) {
        var d = new Func<int, int>(Thrice);
        AppDomain.CurrentDomain.ProcessExit += OnExit;
        data.Select(this.Parse).Where(Filter<int>, name: Types.Check);
        string s = nameof(Named);
        data[Index] = Count + 1;
    }

    Func<int, int> Pick() {
        return Twice;
    }
}

class Hidden {
    int Length { get; }
    void Use(int[] items, Func<int, int> impl) {
        Run(Length, impl, items.Length, base.Check, Hidden.Length);
        foreach (var each in items) Run(each);
    }
}
