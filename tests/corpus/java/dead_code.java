class Loader {
    Object load(String name) throws Exception {
        Class<?> c = Class.forName("com.acme.Plugin");
        return c.getMethod("start").invoke(null);
        cleanup();
    }
}
