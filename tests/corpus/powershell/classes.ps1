class Widget {
    Widget() {}
    [void] Render() { Write-Host 'x' }
    static [Widget] Create() { return [Widget]::new() }
    widget() {}
}
