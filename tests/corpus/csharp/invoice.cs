namespace Acme.Billing {
    [Serializable]
    public class Invoice : Document, IPrintable {
        public void Print() { Log("x"); }
        ~Invoice() { }
        public int Total { get; private set; }
        protected internal Invoice() : base() { }
        public event EventHandler Changed { add { } remove { } }

        public class Line {
            public void Run() { }
        }
    }
}
