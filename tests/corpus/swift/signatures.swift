class Box<T: Equatable>: Base where T: Hashable {
    func put<U: Codable>(_ item: T, at index: Int = 0, _ rest: String...) -> Bool where U: Sendable { return true }
    init(value v: T) {}
    deinit {}
}

extension Array where Element: Equatable {
    func uniq(f: @escaping (Int) -> Void) -> [Element] { return self }
}

protocol Shape {
    func area() -> Double
}

func top(x: Int) {}
