<#
.SYNOPSIS
  The checks of the README's list for a real Windows computer that a script
  can make. Run on Windows 10 or 11 in PowerShell 5.1 or later; nothing here
  runs under Wine or on Linux.

.EXAMPLE
  powershell -ExecutionPolicy Bypass -File scripts\windows-checks.ps1 -Check StartAtSignIn
  powershell -ExecutionPolicy Bypass -File scripts\windows-checks.ps1 -Check DoubleStart -Exe C:\path\pavrel.exe
  powershell -ExecutionPolicy Bypass -File scripts\windows-checks.ps1 -Check PowerRequests   # as administrator
  powershell -ExecutionPolicy Bypass -File scripts\windows-checks.ps1 -Check ProtectedStore
#>
param(
  [Parameter(Mandatory = $true)]
  [ValidateSet('StartAtSignIn', 'DoubleStart', 'PowerRequests', 'ProtectedStore')]
  [string]$Check,
  # The program, for the checks that start it.
  [string]$Exe = (Join-Path $PSScriptRoot '..\build\windows\app\pavrel.exe')
)

$ErrorActionPreference = 'Stop'
$failed = $false
function Pass([string]$what) { Write-Host "ok:     $what" }
function Fail([string]$what) { Write-Host "FAILED: $what"; $script:failed = $true }

switch ($Check) {
  'StartAtSignIn' {
    # With "Open at sign-in" on in Settings: the Run value names the program
    # with --background, and Windows' own switch (Task Manager's start-up
    # list) is not off.
    $run = 'HKCU:\Software\Microsoft\Windows\CurrentVersion\Run'
    $approved = 'HKCU:\Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run'
    $value = (Get-ItemProperty -Path $run -Name 'Pavrel' -ErrorAction SilentlyContinue).Pavrel
    if ($null -eq $value) {
      Fail 'no "Pavrel" value under the Run key (is "Open at sign-in" on?)'
    } elseif ($value -match '^"[^"]+\\pavrel\.exe" --background$') {
      Pass "Run value: $value"
      $path = $value.Substring(1, $value.IndexOf('"', 1) - 1)
      if (Test-Path -LiteralPath $path) { Pass "the program is there: $path" } else { Fail "no program at $path" }
    } else {
      Fail "Run value not as written by the program: $value"
    }
    $mark = (Get-ItemProperty -Path $approved -Name 'Pavrel' -ErrorAction SilentlyContinue).Pavrel
    if ($null -eq $mark -or $mark.Length -eq 0) {
      Pass 'no StartupApproved mark: Windows starts it'
    } elseif (($mark[0] -band 1) -eq 0) {
      Pass 'StartupApproved mark says on'
    } else {
      Write-Host 'note:   StartupApproved mark says off (switched off in Task Manager); the Settings switch must show off'
    }
  }
  'DoubleStart' {
    # Two starts at once leave one running program; the second hands over to
    # the first (its Settings window comes forward) and ends.
    if (-not (Test-Path -LiteralPath $Exe)) { throw "no program at $Exe (give -Exe)" }
    if (Get-Process -Name 'pavrel' -ErrorAction SilentlyContinue) { throw 'quit the running program first' }
    $first = Start-Process -FilePath $Exe -PassThru
    $second = Start-Process -FilePath $Exe -PassThru
    # Bounded: the second start ends within seconds once it has handed over.
    if (-not $second.WaitForExit(10000) -and -not $first.WaitForExit(0)) { Fail 'neither start ended within 10 s' }
    Start-Sleep -Seconds 2
    $running = @(Get-Process -Name 'pavrel' -ErrorAction SilentlyContinue)
    if ($running.Count -eq 1) { Pass 'one program runs' } else { Fail "$($running.Count) programs run" }
    Write-Host 'Quit it from its tray menu when done.'
  }
  'PowerRequests' {
    # While a window of this computer is open on another one (and with
    # "Stay awake" on while sharing, on mains power), Windows lists the
    # program's requests with their reasons. Needs an administrator.
    $requests = (powercfg /requests) -join "`n"
    foreach ($reason in @("One of this PC's windows is open on another computer.",
                          'This PC is set to stay awake and unlocked while it shares its windows.')) {
      if ($requests.Contains($reason)) { Pass "requested: $reason" } else { Write-Host "absent: $reason" }
    }
    Write-Host $requests
  }
  'ProtectedStore' {
    # After signing in: the account's secrets are files of DPAPI output in the
    # data folder, never plain text; copied to another user they can't be read
    # (check that by hand).
    $folder = Join-Path $env:LOCALAPPDATA 'Pavrel'
    $files = @(Get-ChildItem -LiteralPath $folder -Filter '*.dpapi' -ErrorAction SilentlyContinue)
    if ($files.Count -eq 0) { Fail "no .dpapi files in $folder (signed in?)" }
    foreach ($file in $files) {
      $bytes = [System.IO.File]::ReadAllBytes($file.FullName)
      # DPAPI output starts with its blob's version 1 and the provider's GUID
      # {df9d8cd0-1501-11d1-8c7a-00c04fc297eb}.
      $head = [BitConverter]::ToString($bytes, 0, [Math]::Min(20, $bytes.Length))
      if ($head.StartsWith('01-00-00-00-D0-8C-9D-DF-01-15-D1-11-8C-7A-00-C0-4F-C2-97-EB')) {
        Pass "$($file.Name): DPAPI output, $($bytes.Length) bytes"
      } else {
        Fail "$($file.Name): not DPAPI output ($head)"
      }
    }
  }
}

if ($failed) { exit 1 }
