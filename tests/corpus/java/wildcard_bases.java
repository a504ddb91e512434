abstract class Walker<T, R> {
    abstract int batchSize();
}
class CallerClassFinder extends Walker<Integer, Class<?>> {
    int batchSize() { return 8; }
}
class Bounded extends Walker<List<? extends Number>, Map<String, ? super Integer>> {
    int batchSize() { return 4; }
}
class Annotated implements Supplier<@Nullable String> {
    public String get() { return null; }
}
class Plain extends Walker<Integer, String> {
    int batchSize() { return 2; }
}
