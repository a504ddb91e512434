class V {
    private override fun a() {}
    internal fun b() {}
    fun c() {}
    protected open fun d() {}
    public fun e() {}
    @Suppress("x") private fun f() {}
    @Deprecated("gone") internal fun g() {}
}
