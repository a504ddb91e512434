export interface Cache<K> extends Iterable<K> { readonly lookup: (key: K) => number }
type Annotation = { make_(key: string): unknown }
interface Plain { size: number }
namespace Inner { export type Handler = (n: number) => void }
class Store { size(): number { return 0 } }
