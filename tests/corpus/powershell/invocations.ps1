$list.Add($item)
[System.IO.Path]::Combine($a, $b)
$this.Items.Add(1)
[Math]::Abs($v)
