class Startup {
    void Configure(App app) {
        app.MapGet("/orders", ListOrders);
    }
}
