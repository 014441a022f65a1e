// The Help page's topics, in the order the list shows them. The ids are the
// same on every platform, so that a "?" beside a setting opens the same topic
// everywhere. A topic or block with `only` is for that system alone; the page
// drops the others. A run between two "**" marks shows in bold: it names a
// button, setting or menu entry exactly as the program shows it.
const HELP_TOPICS = [
  {
    id: 'getting-started',
    title: 'Getting Started',
    blocks: [
      { paragraph: 'Pavrel lets you use a window of one of your computers on another: click and type in it, hear its sound, copy and paste between the two, and drop files onto it.' },
      { heading: 'Set It Up' },
      {
        steps: [
          'Install Pavrel on each computer and open it. Settings opens.',
          'Under **Account**, type your email address and choose **Send a Code**. Type the code you receive and choose **Sign In**. The first computer starts your account; each later one is allowed by a computer that is already on it.',
          '**Share This Computer** is on from the start, so your other computers can open this computer\'s windows.',
          'To open a window of another computer, choose **Show Windows…** from the menu of Pavrel\'s icon in the notification area.',
        ],
      },
      { heading: 'Where Pavrel Waits', only: 'windows' },
      { paragraph: 'Pavrel\'s icon is in the notification area, at the right end of the taskbar. When you don\'t see it, click the arrow beside the notification area that shows the hidden icons. Clicking the icon, or starting Pavrel again, opens Settings.', only: 'windows' },
      { heading: 'Where Pavrel Waits', only: 'linux' },
      { paragraph: 'Pavrel\'s icon is in your desktop\'s system tray. Clicking it, or starting Pavrel again, opens Settings.', only: 'linux' },
      { heading: 'How Your Computers Find Each Other' },
      { paragraph: 'On the same network your computers find each other by themselves. Elsewhere, each sharing computer reports the address at which it can be reached, and your other computers connect to it there. That needs a way through to it, such as a private overlay network, IPv6 or a forwarded port.' },
      { heading: 'Opening at Sign-In' },
      { paragraph: 'Pavrel opens when you sign in to Windows. To stop that, turn off **Open at sign-in** under **Startup** in Settings.' },
      { note: 'Use the same version of Pavrel on every computer.' },
    ],
  },
  {
    id: 'sharing',
    title: 'Sharing This Computer',
    blocks: [
      { paragraph: 'While **Share This Computer** is on, your other computers can open this computer\'s windows. You find it in Settings and in the menu of Pavrel\'s icon.' },
      { heading: 'Which Windows Are Offered' },
      { paragraph: 'Your other computers are offered the windows that Alt+Tab switches between. A minimized window is restored when another computer opens it.' },
      { heading: 'Who Is Connected' },
      {
        bullets: [
          'A green dot on Pavrel\'s icon means that one of this computer\'s windows is open on another computer.',
          'A grey icon means that this computer is not sharing: you are signed out, sharing is off, or it couldn\'t start.',
          '**Connected Now** in the icon\'s menu lists the computers that have one of this computer\'s windows open.',
        ],
      },
      { heading: 'While a Window Is Open Elsewhere' },
      {
        bullets: [
          'The display stays on: with the display off, Windows stops drawing windows, and the other computer would see a still picture.',
          'The computer does not lock or go to sleep.',
          'An app run as administrator can be watched but not clicked or typed in: Windows keeps other programs from controlling it.',
          'Windows 10 draws a border around a window that is being shared.',
          'Nothing is shown while this computer is locked.',
        ],
      },
      { heading: 'From a Web Browser' },
      { paragraph: '**Allow from the Web** lets a web browser that is signed in to your account open this computer\'s windows. It stays off until you turn it on at this computer. The browser reaches this computer through a relay, which passes the encrypted traffic along and cannot read it.' },
      { paragraph: 'A browser signed in to your account asks to be allowed, as a new computer does, and one of your computers allows it. It can then open a window of each computer that allows the web.' },
      { heading: 'Staying Awake' },
      { paragraph: 'With **Stay Awake and Unlocked While Sharing** on, this computer\'s screen doesn\'t lock by itself for as long as sharing is on, not only while a window is open elsewhere. Anyone who walks up to it can use it. A laptop does this only while it\'s plugged in.' },
      { heading: 'Keyboard' },
      { paragraph: 'With **⌘ on a Mac is Ctrl here** on, under **Keyboard**, ⌘C copies and ⌘V pastes in this computer\'s windows when you use them from a Mac.' },
      { heading: 'Stopping' },
      { paragraph: 'Turn off **Share This Computer** to stop sharing. Every window open elsewhere closes, and each connected computer is told why.' },
    ],
  },
  {
    id: 'account',
    title: 'Your Account',
    blocks: [
      { paragraph: 'Your account is the list of your computers\' keys. Each computer makes its own key, and the key never leaves it: only computers on the list can connect to each other.' },
      { heading: 'Signing In' },
      { paragraph: 'Under **Account** in Settings, type your email address and choose **Send a Code**. The code works for 10 minutes; type it and choose **Sign In**.' },
      { heading: 'Adding a Computer' },
      {
        steps: [
          'Sign in on the new computer. It shows a code for each computer on your account.',
          'On each of your computers a window of its own opens, showing the newcomer\'s name and the code, and the menu of Pavrel\'s icon starts with the newcomer\'s name and **Wants to Join…**.',
          'Check that the codes match, choose **Allow** on a computer of yours and **They match** on the newcomer. Both are needed.',
        ],
      },
      { paragraph: 'If you don\'t know the computer that asks, choose **Don\'t allow**.' },
      { heading: 'A Computer You No Longer Use' },
      { paragraph: 'Settings lists the computers on your account, with when each was added and last seen. Choose **Remove** beside one to take it off your account. On the computer itself, **Sign Out** does the same.' },
      { heading: 'When No Computer Can Allow a New One' },
      { paragraph: 'If none of your computers can allow the new one, choose **No other computer can allow this one** on it. Your email is told at once. In 24 hours every other computer is off your account and this one starts it again, unless one of them chooses **Cancel It** in Settings first.' },
      { heading: 'Computers Somewhere Else' },
      { paragraph: 'A computer of yours on another network is reached directly at the address it reports, not through the account service.' },
      { note: 'When the account service can\'t be reached, Settings says so. Computers that are already set up keep working with each other.' },
    ],
  },
  {
    id: 'windows',
    title: 'Windows From Another Computer',
    blocks: [
      { heading: 'Opening a Window' },
      { paragraph: 'Choose **Show Windows…** from the menu of Pavrel\'s icon. The window that opens lists your other computers with their windows; click one to open it here.' },
      { heading: 'Using It' },
      {
        bullets: [
          'Click, type and scroll in it as in any window.',
          'Its title bar is the real one: move or resize the window and the other computer\'s window follows, unless that computer runs Linux.',
          'Right-click the title bar, or press Alt+Space, for the window menu with **Mute Sound**.',
          'Keys are typed in the other computer\'s keyboard layout. In a Mac\'s window, Ctrl acts as ⌘.',
          'While the connection is down or the other computer is locked, the window says so over its last picture.',
          'A strip along the bottom shows files on their way, with **Stop**, and clicks that the other computer refused.',
          'A Mac\'s window on another of its Spaces says so; clicking or typing in it switches the Mac to that Space.',
          'Whole screens, and moving windows from one computer to another, work only between two Macs.',
        ],
      },
      { note: 'The buttons in the title bar are the other window\'s own. Alt+F4 closes the window only here; it stays open on the other computer.' },
    ],
  },
  {
    id: 'sound',
    title: 'Sound',
    blocks: [
      { paragraph: 'An app\'s sound plays here with its window. When two windows of one app are open here, the newer one plays it. It plays through Windows\' default output, and moves along when you choose another one.' },
      { paragraph: 'To silence a window, choose **Mute Sound** from its window menu.' },
      { heading: 'From a Mac' },
      { paragraph: 'A Mac stays silent unless its own setting says otherwise. The first time, it asks you to allow System Audio Recording.' },
      { heading: 'From This PC' },
      { paragraph: 'This PC keeps playing the sound of its windows that are open elsewhere. Muting the app here silences it on the other computer too. Sending a window\'s sound needs Windows 10 version 2004 or later.' },
      { note: 'On Wi-Fi, sound can drop out for a moment as a window opens.' },
    ],
  },
  {
    id: 'files',
    title: 'Files and Clipboard',
    blocks: [
      { heading: 'Dragging Files' },
      { paragraph: 'Drag files onto a window to send them to that computer\'s Downloads folder. Drag files out of a window to bring them here, up to 1 GB at a time.' },
      { heading: 'Copy and Paste' },
      { paragraph: 'Copy and paste work both ways: text, formatted text, pictures, and files up to 1 GB. Ctrl+V or Shift+Insert in a window sends this computer\'s clipboard first.' },
      { heading: 'Limits' },
      {
        bullets: [
          'One drop or paste per computer at a time, and no folders.',
          'Up to 1 MB of text, 4 MB of formatted text and 10 MB of picture.',
          'A received file never replaces one that exists: a number is added to its name.',
          'A copy that a password manager marks private stays on its computer.',
          'Every received file is marked as downloaded from the Internet.',
        ],
      },
      { note: 'Only Ctrl+V and Shift+Insert send this computer\'s clipboard to the other computer.' },
    ],
  },
  {
    id: 'privacy',
    title: 'Privacy and Permissions',
    blocks: [
      { paragraph: 'Only your account\'s computers connect to each other, and everything between them is encrypted. The account service can\'t read your windows, sound or input.' },
      { paragraph: 'The account service keeps your email address, the list of your computers and, while each runs, where it can be reached. See the **Privacy policy** in Settings.' },
      { heading: 'What Windows asks' },
      {
        bullets: [
          'The installer asks for an administrator\'s permission.',
          'It adds a firewall rule that lets your other computers connect on private networks.',
          'Uninstalling removes the program but keeps its folder in your local application data (AppData\\Local\\Pavrel): your settings, this computer\'s key and the log.',
          'This computer\'s key and the list of your computers are kept encrypted by Windows, for your Windows account only.',
        ],
      },
      { heading: 'What Pavrel Doesn\'t Do' },
      {
        bullets: [
          'Nothing is used while this computer is locked.',
          'Copies marked private stay on their computer.',
          'The log records connections and refusals, never what was copied.',
        ],
      },
    ],
  },
  {
    id: 'troubleshooting',
    title: 'Troubleshooting',
    blocks: [
      { heading: 'Another computer doesn\'t appear' },
      { paragraph: 'Check that it is on, signed in to the same account and sharing. A computer on another network needs a way through to it (see Getting Started).' },
      { heading: 'My other computers can\'t reach this PC' },
      { paragraph: 'Windows Firewall lets them in on private networks only. Mark your network as private in Windows\' network settings.' },
      { heading: 'No windows are offered' },
      { paragraph: 'Check that **Share This Computer** is on and that the computer has windows open that Alt+Tab switches between.' },
      { heading: 'A click didn\'t go through' },
      { paragraph: 'An app run as administrator can be watched from another computer but not clicked or typed in.' },
      { heading: 'The other computer has a newer or older version' },
      { paragraph: 'Install the same version of Pavrel on both computers.' },
      { heading: 'Settings says Pavrel can\'t read this computer\'s key' },
      { paragraph: 'Quit Pavrel and open it again.' },
      { heading: 'Sound drops out' },
      { paragraph: 'Wi-Fi can drop sound now and then; Ethernet helps.' },
      { heading: 'The picture looks soft' },
      { paragraph: 'A slow connection gets fewer and softer pictures. A faster connection, or Ethernet, makes them sharp again.' },
      { heading: 'Sharing doesn\'t start', only: 'linux' },
      { paragraph: 'Your desktop must allow Pavrel to capture windows.', only: 'linux' },
    ],
  },
];
