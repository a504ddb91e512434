func main() {
    print("hi")
}

struct Shape {
    func area() -> Int { return helper() }
    static func make() -> Shape { return Shape() }
}

enum Store {
    class Cache {
        init(size: Int) { reset() }
        deinit { flush() }
        class func shared() -> Cache { return Cache(size: 1) }
    }
}

protocol Drawable {
    func draw()
}

extension Shape {
    func grow() {}
}

func helper() -> Int { return 1 }
