public final class Box {
    @objc public func open() {}
    private static func seal() {}
    @available(iOS 13, *)
    func wrap() {}
}
