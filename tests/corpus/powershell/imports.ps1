. .\lib\tools.ps1
& .\run.ps1
Import-Module ActiveDirectory
import-module ActiveDirectory
Import-Module (Join-Path $PSScriptRoot -ChildPath 'Tools.psm1')
Import-Module "Quoted.Module"
USING Namespace System.Text
using module ./Tools.psm1
using assembly System.Drawing
using module
using Other Some.Target extra
Import-Module $ModulePath
Import-Module -Name "$PSScriptRoot/Mod.psm1"
