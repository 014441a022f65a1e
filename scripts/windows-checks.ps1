<#
.SYNOPSIS
  The checks of the README's list for a real Windows computer that a script
  can make. Run on Windows 10 or 11 in PowerShell 5.1 or later; nothing here
  runs under Wine or on Linux. Each line says "ok" or "FAILED" (or "note",
  which decides nothing); the script ends with 1 when any line says FAILED.

.EXAMPLE
  powershell -ExecutionPolicy Bypass -File scripts\windows-checks.ps1 -Check StartAtSignIn
  powershell -ExecutionPolicy Bypass -File scripts\windows-checks.ps1 -Check DoubleStart -Exe C:\path\pavrel.exe
  powershell -ExecutionPolicy Bypass -File scripts\windows-checks.ps1 -Check PowerRequests   # as administrator
  powershell -ExecutionPolicy Bypass -File scripts\windows-checks.ps1 -Check PowerRequests -Expect Absent
  powershell -ExecutionPolicy Bypass -File scripts\windows-checks.ps1 -Check PowerRequests -Reason StayAwake
  powershell -ExecutionPolicy Bypass -File scripts\windows-checks.ps1 -Check ProtectedStore
#>
param(
  [Parameter(Mandatory = $true)]
  [ValidateSet('StartAtSignIn', 'DoubleStart', 'PowerRequests', 'ProtectedStore')]
  [string]$Check,
  # The program, for the checks that start it.
  [string]$Exe = (Join-Path $PSScriptRoot '..\build\windows\app\pavrel.exe'),
  # PowerRequests: whose request, a shared window's stream (Portal) or the
  # "Stay awake" setting while sharing (StayAwake).
  [ValidateSet('Portal', 'StayAwake')]
  [string]$Reason = 'Portal',
  # PowerRequests: whether the request must be there (Present) or gone
  # (Absent: after the portal closed, or on battery).
  [ValidateSet('Present', 'Absent')]
  [string]$Expect = 'Present'
)

$ErrorActionPreference = 'Stop'
$failed = $false
function Pass([string]$what) { Write-Host "ok:     $what" }
function Fail([string]$what) { Write-Host "FAILED: $what"; $script:failed = $true }
function Note([string]$what) { Write-Host "note:   $what" }

# The program's reasons, as it gives them to Windows.
$reasons = @{
  'Portal'    = "One of this PC's windows is open on another computer."
  'StayAwake' = 'This PC is set to stay awake and unlocked while it shares its windows.'
}

# The lines of each request type in the output of "powercfg /requests": a
# line "DISPLAY:", "SYSTEM:" and so on opens a type; under it each request is
# a line naming its caller ("[PROCESS] \Device\...\pavrel.exe") followed by
# the line of its reason, or "None.".
function Get-PowerRequestLines([string[]]$output) {
  $types = @{}
  $current = $null
  foreach ($line in $output) {
    $text = "$line".Trim()
    if ($text -cmatch '^([A-Z]+):$') {
      $current = $Matches[1]
      $types[$current] = New-Object System.Collections.Generic.List[string]
    } elseif ($null -ne $current -and $text -ne '') {
      $types[$current].Add($text)
    }
  }
  return $types
}

# Whether the program holds a request of the type with the reason: its
# process line directly above the reason's line.
function Test-ProgramRequest($lines, [string]$reason) {
  if ($null -eq $lines) { return $false }
  for ($i = 1; $i -lt $lines.Count; $i++) {
    $caller = $lines[$i - 1]
    if ($lines[$i] -eq $reason -and $caller.StartsWith('[PROCESS]') -and
        $caller.EndsWith('\pavrel.exe', [StringComparison]::OrdinalIgnoreCase)) {
      return $true
    }
  }
  return $false
}

function Test-Administrator {
  $identity = [Security.Principal.WindowsIdentity]::GetCurrent()
  $principal = New-Object Security.Principal.WindowsPrincipal($identity)
  return $principal.IsInRole([Security.Principal.WindowsBuiltInRole]::Administrator)
}

# A file's bytes, read as the running program lets others read what it
# writes: it holds its log open for writing, so a reader must share reading
# and writing (File.ReadAllBytes shares reading alone and is refused), and
# deletion, as the log may be renamed at its rotation meanwhile. The unary
# comma keeps the array one value, else PowerShell would unroll it.
function Read-SharedBytes([string]$path) {
  $share = [System.IO.FileShare]([System.IO.FileShare]::ReadWrite -bor [System.IO.FileShare]::Delete)
  $stream = New-Object System.IO.FileStream($path, [System.IO.FileMode]::Open, [System.IO.FileAccess]::Read, $share)
  try {
    $memory = New-Object System.IO.MemoryStream
    $stream.CopyTo($memory)
    return ,($memory.ToArray())
  } finally {
    $stream.Dispose()
  }
}

# The bytes as a text of one character per byte, so that a byte sequence is
# found with a plain ordinal search.
function ConvertTo-ByteText([byte[]]$bytes) {
  return [System.Text.Encoding]::GetEncoding(28591).GetString($bytes)
}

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
    } elseif ($value -isnot [string]) {
      Fail "the Run value is not text: $($value.GetType().Name)"
    } elseif ($value -match '^"[^"]+\\pavrel\.exe" --background$') {
      Pass "Run value: $value"
      $path = $value.Substring(1, $value.IndexOf('"', 1) - 1)
      if (Test-Path -LiteralPath $path) { Pass "the program is there: $path" } else { Fail "no program at $path" }
    } else {
      Fail "Run value not as written by the program: $value"
    }
    # Windows' mark: binary, the lowest bit of its first byte set when the
    # user switched the start off; missing, empty or of another type, on.
    $mark = (Get-ItemProperty -Path $approved -Name 'Pavrel' -ErrorAction SilentlyContinue).Pavrel
    if ($null -eq $mark -or $mark -isnot [byte[]] -or $mark.Length -eq 0 -or $mark.Length -gt 12) {
      Pass 'no StartupApproved mark that says off: Windows starts it'
    } elseif (($mark[0] -band 1) -eq 0) {
      Pass 'StartupApproved mark says on'
    } else {
      Fail 'StartupApproved mark says off (switched off in Task Manager''s start-up list): Windows won''t start it, and the Settings switch must show off'
    }
  }
  'DoubleStart' {
    # Two starts at once leave one running program: the second hands over to
    # the first and ends with 0. That the first one's Settings window comes
    # forward is for the eye (the README says so).
    if (-not (Test-Path -LiteralPath $Exe)) {
      Fail "no program at $Exe (give -Exe)"
      break
    }
    if (Get-Process -Name 'pavrel' -ErrorAction SilentlyContinue) {
      Fail 'a program already runs: quit it from its tray menu first'
      break
    }
    $first = Start-Process -FilePath $Exe -PassThru
    $second = Start-Process -FilePath $Exe -PassThru
    # Touching the handles now keeps the exit codes readable later.
    $null = $first.Handle
    $null = $second.Handle
    # Bounded: the start that hands over ends within seconds.
    $deadline = (Get-Date).AddSeconds(10)
    while (-not $first.HasExited -and -not $second.HasExited -and (Get-Date) -lt $deadline) {
      Start-Sleep -Milliseconds 200
    }
    $ended = @(@($first, $second) | Where-Object { $_.HasExited })
    if ($ended.Count -eq 0) {
      Fail 'neither start ended within 10 s'
    } elseif ($ended.Count -eq 2) {
      Fail "both starts ended (with $($first.ExitCode) and $($second.ExitCode))"
    } elseif ($ended[0].ExitCode -eq 0) {
      Pass 'one start handed over and ended with 0'
    } else {
      Fail "the start that handed over ended with $($ended[0].ExitCode)"
    }
    Start-Sleep -Seconds 2
    $running = @(Get-Process -Name 'pavrel' -ErrorAction SilentlyContinue)
    if ($running.Count -eq 1) { Pass 'one program runs' } else { Fail "$($running.Count) programs run" }
    Note 'by eye: the running program''s Settings window came forward. Quit it from its tray menu when done.'
  }
  'PowerRequests' {
    # While a window of this computer is open on another one (Portal), or
    # with "Stay awake" on while sharing on mains power (StayAwake), Windows
    # lists the program's display request and its system request with the
    # reason; -Expect Absent checks that both are gone (a moment after the
    # portal closed, or on battery) while the program still runs. Windows
    # lists requests to administrators only.
    if (-not (Test-Administrator)) {
      Fail 'needs administrator rights: run PowerShell as administrator (powercfg /requests lists nothing otherwise)'
      break
    }
    # Without the program no request of its is listed either way: an absent
    # one then says nothing of whether it lets its requests go.
    if (-not (Get-Process -Name 'pavrel' -ErrorAction SilentlyContinue)) {
      Fail 'pavrel.exe is not running: start it (and open the portal, or turn sharing on) first'
      break
    }
    $text = $reasons[$Reason]
    # Its error output goes to the console as it is: redirected, Windows
    # PowerShell would stop at its first line as at an error of its own.
    $output = @(& powercfg.exe /requests)
    if ($LASTEXITCODE -ne 0) {
      Fail "powercfg /requests ended with $LASTEXITCODE"
      break
    }
    $types = Get-PowerRequestLines $output
    foreach ($type in @('DISPLAY', 'SYSTEM')) {
      if (-not $types.ContainsKey($type)) {
        Fail "powercfg /requests lists no $type requests at all"
        continue
      }
      $held = Test-ProgramRequest $types[$type] $text
      if ($Expect -eq 'Present') {
        if ($held) { Pass "$type request by pavrel.exe: $text" } else { Fail "no $type request by pavrel.exe with the reason: $text" }
      } else {
        if ($held) { Fail "the $type request by pavrel.exe is still there: $text" } else { Pass "no $type request by pavrel.exe with the reason: $text" }
      }
    }
    Write-Host ($output -join "`n")
  }
  'ProtectedStore' {
    # After signing in: the account's secrets are files of DPAPI output in the
    # data folder, never plain text, neither as files of their own nor inside
    # another file of the folder. That a copy can't be read by another user
    # is checked by hand.
    $folder = Join-Path $env:LOCALAPPDATA 'Pavrel'
    if (-not (Test-Path -LiteralPath $folder)) {
      Fail "no data folder at $folder"
      break
    }
    $keys = @('device-key', 'device-log', 'service-session', 'service-head', 'service-under-way')
    # The program's fixed entropy (21 bytes of ASCII).
    $entropy = [System.Text.Encoding]::ASCII.GetBytes('pavrel device secrets')
    try { Add-Type -AssemblyName System.Security } catch { }
    $protectedData = 'System.Security.Cryptography.ProtectedData' -as [type]
    $all = @(Get-ChildItem -LiteralPath $folder -Recurse -File)
    $stored = @($all | Where-Object { $_.Name.EndsWith('.dpapi') })
    if ($stored.Count -eq 0) { Fail "no .dpapi files in $folder (signed in?)" }
    # The secrets as Windows gives them back, to be looked for elsewhere.
    $secrets = @{}
    foreach ($file in $stored) {
      try {
        $bytes = Read-SharedBytes $file.FullName
      } catch {
        Fail "$($file.FullName) couldn't be read: $($_.Exception.Message)"
        continue
      }
      # DPAPI output starts with its blob's version 1 and the provider's GUID
      # {df9d8cd0-1501-11d1-8c7a-00c04fc297eb}.
      $head = [BitConverter]::ToString($bytes, 0, [Math]::Min(20, $bytes.Length))
      if ($head.StartsWith('01-00-00-00-D0-8C-9D-DF-01-15-D1-11-8C-7A-00-C0-4F-C2-97-EB')) {
        Pass "$($file.Name): DPAPI output, $($bytes.Length) bytes"
      } else {
        Fail "$($file.Name): not DPAPI output ($head)"
        continue
      }
      if ($null -eq $protectedData) { continue }
      try {
        $plain = $protectedData::Unprotect($bytes, $entropy, [System.Security.Cryptography.DataProtectionScope]::CurrentUser)
        $secrets[$file.Name] = $plain
      } catch {
        Fail "$($file.Name): Windows couldn't read it back for this user: $($_.Exception.Message)"
      }
    }
    if ($null -eq $protectedData) { Note 'this PowerShell has no DPAPI class: the secrets were not looked for in the other files' }
    # A secret's own name with anything but ".dpapi" (and the ".partial" of an
    # interrupted write of it, which holds DPAPI output too) stands as plain
    # text.
    foreach ($file in $all) {
      foreach ($key in $keys) {
        if ($file.Name.StartsWith($key) -and -not $file.Name.StartsWith("$key.dpapi")) {
          Fail "$($file.FullName): a secret's name outside the protected store"
        }
      }
    }
    # The device key (32 raw bytes, also as base64, base64url or hex) and the
    # service's session token (text) found in another file of the folder.
    $needles = New-Object System.Collections.Generic.List[object]
    if ($secrets.ContainsKey('device-key.dpapi') -and $secrets['device-key.dpapi'].Length -ge 16) {
      $seed = $secrets['device-key.dpapi']
      $base64 = [Convert]::ToBase64String($seed)
      $needles.Add(@('the device key', (ConvertTo-ByteText $seed)))
      $needles.Add(@('the device key in base64', $base64.TrimEnd('=')))
      $needles.Add(@('the device key in base64url', $base64.TrimEnd('=').Replace('+', '-').Replace('/', '_')))
      $needles.Add(@('the device key in hex', ([BitConverter]::ToString($seed) -replace '-', '').ToLowerInvariant()))
      $needles.Add(@('the device key in hex', ([BitConverter]::ToString($seed) -replace '-', '')))
    }
    if ($secrets.ContainsKey('service-session.dpapi') -and $secrets['service-session.dpapi'].Length -ge 16) {
      $needles.Add(@('the service session', (ConvertTo-ByteText $secrets['service-session.dpapi'])))
    }
    foreach ($file in ($all | Where-Object { -not $_.Name.Contains('.dpapi') })) {
      try {
        $haystack = ConvertTo-ByteText (Read-SharedBytes $file.FullName)
      } catch {
        # Held by a process that lets nobody read it (the web view's own
        # files while a window is open, say): unread, it can't be said clean.
        Fail "$($file.FullName) couldn't be read to look for the secrets (close the program's windows, or quit it, and run again): $($_.Exception.Message)"
        continue
      }
      foreach ($needle in $needles) {
        if ($haystack.IndexOf($needle[1], [StringComparison]::Ordinal) -ge 0) {
          Fail "$($file.FullName) holds $($needle[0]) as plain text"
        }
      }
    }
    if ($needles.Count -gt 0) { Pass "looked for the secrets in $(@($all | Where-Object { -not $_.Name.Contains('.dpapi') }).Count) other files" }
  }
}

if ($failed) { exit 1 }
exit 0
