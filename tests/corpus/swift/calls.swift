import Foundation
import UIKit.UIView

func run(view: View) {
    print(x)
    view.layer.draw()
    make()()
    items.map { $0 }.filter(isOk)
    let c = Counter(start: 1)
    c.count += 1
}
