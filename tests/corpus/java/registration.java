class Routes {
    void setup(Router router) {
        router.register("/users", this::list);
        register("/items", handler);
        other("/no", handler);
    }
}
