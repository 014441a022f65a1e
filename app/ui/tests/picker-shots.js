// The picker's entries for screenshots.mjs: no other computer, one, six (and
// one without a tray icon, to see the footer), at the window's size and at
// its smallest, with pictures drawn here as small PNGs.
import zlib from 'node:zlib';

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// An RGBA picture of width × height whose pixel colour is paint(x, y) as
// [r, g, b, a], as a PNG data URL.
function png(width, height, paint) {
  const rows = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) {
    const start = y * (width * 4 + 1);
    for (let x = 0; x < width; x++) rows.set(paint(x, y), start + 1 + x * 4);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const bytes = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
  return `data:image/png;base64,${bytes.toString('base64')}`;
}

const inside = (x, y, [left, top, w, h]) => x >= left && x < left + w && y >= top && y < top + h;

// A window as a host would picture it: a title bar, a side bar and lines of
// text in the app's colour.
function thumbnail(accent, width = 320, height = 200, dark = false) {
  const page = dark ? [40, 40, 46, 255] : [250, 250, 250, 255];
  const ink = dark ? [170, 170, 180, 255] : [120, 120, 130, 255];
  return png(width, height, (x, y) => {
    if (y < 18) return [...accent, 255];
    if (x < width / 4) return dark ? [30, 30, 34, 255] : [232, 234, 238, 255];
    const line = Math.floor((y - 30) / 14);
    if (y >= 30 && (y - 30) % 14 < 6 && x >= width / 4 + 12 && x < width - 16 - ((line * 37) % 90)) return ink;
    return page;
  });
}

// An app's icon: a rounded square in its colour with a light mark.
function icon(accent) {
  return png(32, 32, (x, y) => {
    const cx = Math.max(0, Math.abs(x - 15.5) - 10);
    const cy = Math.max(0, Math.abs(y - 15.5) - 10);
    if (cx * cx + cy * cy > 36) return [0, 0, 0, 0];
    if (inside(x, y, [9, 9, 14, 14])) return [255, 255, 255, 230];
    return [...accent, 255];
  });
}

const blue = [0, 95, 184];
const green = [16, 124, 16];
const orange = [202, 80, 16];
const purple = [110, 60, 190];

const apps = {
  notes: { app: 'Notes', icon: icon(orange), picture: thumbnail(orange) },
  mail: { app: 'Mail', icon: icon(blue), picture: thumbnail(blue) },
  code: { app: 'Code Editor', icon: icon(purple), picture: thumbnail(purple, 320, 200, true) },
  sheet: { app: 'Spreadsheets', icon: icon(green), picture: thumbnail(green) },
  phone: { app: 'Messages', icon: icon(green), picture: thumbnail(green, 120, 220) },
};

function win(id, which, title, { open = false, picture = true, withIcon = true } = {}) {
  const a = apps[which];
  return {
    id,
    app: a.app,
    title,
    thumbnail: picture ? a.picture : null,
    icon: withIcon ? a.icon : null,
    open,
  };
}

function host(key, name, status, note, windows) {
  return { key, name, status, note, windows };
}

const noHost = {
  hosts: [],
  message: 'No other computers yet. Your other computers appear here when they\'re sharing, wherever they are.',
};

const oneHost = {
  hosts: [
    host('id:m1', 'MacBook', '3 windows', null, [
      win(11, 'notes', 'Shopping list', { open: true }),
      win(12, 'mail', 'Inbox \u2014 me@example.com'),
      win(13, 'code', 'picker.css \u2014 a project with a rather long name that does not fit'),
    ]),
  ],
  message: null,
};

const sixHosts = {
  hosts: [
    host('id:m1', 'MacBook', '3 windows', null, [
      win(11, 'notes', 'Shopping list', { open: true }),
      win(12, 'mail', 'Inbox \u2014 me@example.com'),
      win(13, 'code', 'picker.css \u2014 a project with a rather long name that does not fit'),
    ]),
    host('key:k2', 'Kitchen', '0 windows', 'No windows to share. Sharing may be off on Kitchen.', []),
    host('key:k3', 'Living room', 'Connecting\u2026', null, []),
    host('key:k4', 'Office PC', '2 windows', null, [
      win(41, 'sheet', 'Budget 2025.xlsx'),
      win(42, 'phone', 'Messages', { withIcon: false }),
    ]),
    host('key:k5', 'Studio', 'Locked', 'Studio is locked. Its windows will come back when it\'s unlocked.', []),
    host('key:k6', 'Travel laptop', 'The computer refused the connection.', null, []),
  ],
  message: null,
};

// Six hosts with a window still waiting for its picture, for the last state.
sixHosts.hosts[3].windows.push(win(43, 'mail', 'Draft', { picture: false }));
sixHosts.hosts[3].status = '3 windows';

// The pictures decoded before the shot.
const decoded = (page) => page.evaluate(() =>
  Promise.all([...document.images].map((image) => image.decode().catch(() => {}))));

const states = [
  { name: 'no-host', answers: { picker_state: noHost, has_tray: true } },
  { name: 'one-host', answers: { picker_state: oneHost, has_tray: true }, prepare: decoded },
  { name: 'six-hosts', answers: { picker_state: sixHosts, has_tray: true }, prepare: decoded },
  { name: 'one-host-no-tray', answers: { picker_state: oneHost, has_tray: false }, prepare: decoded },
];

export const pickerShots = [
  { name: 'picker', page: 'picker.html', size: { width: 760, height: 560 }, states },
  { name: 'picker', page: 'picker.html', size: { width: 420, height: 320 }, states },
];
