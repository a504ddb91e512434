class Rules {
    bool IsValid { get; set; }
    void Check(int[] items) {
        items.Where(IsValid);
    }
}

class Filter {
    static bool IsValid(int x) => x > 0;
    static bool Probe(int x) => x > 1;

    void Run(int[] items) {
        items.Where(IsValid);
        items.Select(x => Probe(x)).Where(Probe);
    }

    void Hide(int[] items, Func<int, bool> Probe) {
        items.Where(Probe);
        Action a = () => { int IsValid = 0; items.Where(IsValid); };
        items.Where(IsValid);
    }
}
