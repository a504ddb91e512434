function Get-Widget {
    param($Id)
    Get-Item $Id
}
function Outer {
    function Inner { Write-Output 'done' }
    Inner
}
